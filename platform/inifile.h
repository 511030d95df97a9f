#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// Reads and writes INI files the way the old private-profile functions do:
// section and key names are matched without regard to letter case, the first
// match wins, blanks around names and values are ignored, a missing or
// non-numeric value gives the caller's default, and everything the program
// does not know about (other sections, other keys, comments) survives a
// rewrite in its place. Files are UTF-8 and are replaced atomically on save.
// Values are written with quoteLineValue, so no value can break its line.
// A settings file is a few kilobytes and a few dozen lines. Past these bounds
// a file is damaged or hostile: longer lines are left out, and reading stops
// at the size or line limit (what was left unread is gone after a rewrite).
inline constexpr qsizetype IniMaxFileBytes = qsizetype(1) << 20;
inline constexpr qsizetype IniMaxLineBytes = qsizetype(64) << 10;
inline constexpr qsizetype IniMaxLines = 65536;

class IniFile
{
public:
    IniFile() = default;
    explicit IniFile(const QString &fileName);

    // Loads the file; a missing file gives an empty profile and returns true.
    // Returns false only when the file exists but cannot be read.
    bool load(QString *error = nullptr);
    // Writes the whole profile; on failure nothing on disk is changed and
    // the system's reason is put into *error.
    bool save(QString *error = nullptr) const;

    void parse(const QByteArray &data);
    QByteArray serialize() const;

    QString fileName() const { return m_fileName; }
    void setFileName(const QString &fileName) { m_fileName = fileName; }

    bool hasSection(const QString &section) const;
    bool hasKey(const QString &section, const QString &key) const;
    QStringList sections() const;
    QStringList keys(const QString &section) const;

    std::optional<QString> value(const QString &section, const QString &key) const;
    QString readString(const QString &section, const QString &key, const QString &def) const;
    int readInteger(const QString &section, const QString &key, int def) const;
    bool readBool(const QString &section, const QString &key, bool def) const;

    void writeString(const QString &section, const QString &key, const QString &value);
    void writeInteger(const QString &section, const QString &key, int value);
    void writeBool(const QString &section, const QString &key, bool value);

    void eraseSection(const QString &section);
    void deleteKey(const QString &section, const QString &key);

private:
    struct Line
    {
        QString raw; // the line as read, kept for comments and blank lines
        QString key; // empty for lines that hold no key
        QString value;
    };
    struct Section
    {
        QString name;
        QString header;
        std::vector<Line> lines;
    };

    const Section *findSection(const QString &name) const;
    Section *findSection(const QString &name);
    static const Line *findKey(const Section &s, const QString &key);

    QString m_fileName;
    std::vector<Line> m_preamble; // lines before the first section
    std::vector<Section> m_sections;
    bool m_crlf = false;
};

// Converts an INI value to an integer the way the old profile reader did:
// optional blanks and sign, then decimal digits, or hexadecimal with a "0x"
// or "$" prefix; anything else (including trailing rubbish or an overflow)
// is not a number. Hexadecimal values are 32-bit patterns (0xFFFFFFFF is -1,
// as colours need); a negative one must still fit ("-0x80000000" at most).
std::optional<int> parseIniInteger(const QString &text);

// Settings and history files hold one value per line, and their readers trim
// blanks and drop a pair of quotes around a value. A value that would not
// survive that as it is (a line break or another control character, blanks
// at either end, quotes around it) is written in double quotes with the
// escapes \\, \n, \r, \t and \xHH; every other value, and so every ordinary
// path, is written unchanged, byte for byte.
QString quoteLineValue(const QString &value);
// Reverses quoteLineValue: the value held by text when text is in double
// quotes, otherwise nothing (text is then the value itself). Backslashes that
// start no escape are kept as they are.
std::optional<QString> unquoteLineValue(const QString &text);
