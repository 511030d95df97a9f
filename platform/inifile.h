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
        QString raw;  // the line as read, kept for comments and blank lines
        QString key;  // empty for lines that hold no key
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
// is not a number.
std::optional<int> ParseIniInteger(const QString &text);
