// The INI parser behind Rec.ini and the other settings files. The input up
// to its first NUL byte is the file; what follows the NUL (if anything) is a
// value the program writes into it, as it writes folder paths. Besides
// crashes this checks what a rewrite must keep: the file written back reads
// as the same sections and keys, and a written value reads back unchanged.

#include "fuzzsupport.h"

#include "inifile.h"

namespace {

// Sections and keys looked at per input.
constexpr int MaxSections = 32;
constexpr int MaxKeys = 32;

struct Shape
{
    QStringList sections;
    QList<QStringList> keys;
    bool operator==(const Shape &) const = default;
};

Shape shapeOf(const IniFile &ini)
{
    Shape s;
    s.sections = ini.sections();
    for (const QString &section : std::as_const(s.sections))
        s.keys.append(ini.keys(section));
    return s;
}

void readAll(const IniFile &ini)
{
    const QStringList sections = ini.sections();
    for (int i = 0; i < sections.size() && i < MaxSections; ++i) {
        const QStringList keys = ini.keys(sections.at(i));
        for (int k = 0; k < keys.size() && k < MaxKeys; ++k) {
            const QString &section = sections.at(i);
            const QString &key = keys.at(k);
            fuzz::use(unsigned(ini.hasKey(section, key)));
            fuzz::use(unsigned(ini.readString(section, key, {}).size()));
            fuzz::use(unsigned(ini.readInteger(section, key, -1)));
            fuzz::use(unsigned(ini.readBool(section, key, false)));
            fuzz::use(
                unsigned(parseIniInteger(ini.value(section, key).value_or(QString())).value_or(0)));
        }
    }
}

// The file written back reads as the same sections and keys.
void checkRewrite(const IniFile &ini, const char *what)
{
    const QByteArray file = ini.serialize();
    IniFile reread;
    reread.parse(file);
    if (shapeOf(ini) == shapeOf(reread))
        return;
    fprintf(stderr, "%s changed the sections or keys; the file written back:\n%s\n", what,
            file.constData());
    abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::initQt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz::rawBytes(data, size);
    const qsizetype nul = input.indexOf('\0');
    const QByteArray file = nul < 0 ? input : input.left(nul);
    const QString written = nul < 0 ? QStringLiteral("/home/user/Pictures/2024")
                                    : QString::fromUtf8(input.mid(nul + 1));

    IniFile ini;
    ini.parse(file);
    readAll(ini);

    checkRewrite(ini, "writing the file back");

    // A written value stays inside its line: no new section or key appears.
    const QStringList sections = ini.sections();
    const QString section = sections.isEmpty() ? QStringLiteral("Rec") : sections.first();
    const QString key = QStringLiteral("Path");
    const std::optional<QString> before = ini.value(section, key);
    ini.writeString(section, key, written);
    ini.writeInteger(section, QStringLiteral("Count"), int(size));
    checkRewrite(ini, "a written value");
    // ... and reads back as written (or, refused, as it was).
    IniFile reread;
    reread.parse(ini.serialize());
    const std::optional<QString> after = reread.value(section, key);
    if (after != written && after != before) {
        fprintf(stderr, "wrote \"%s\", read back \"%s\"\n", qPrintable(written),
                qPrintable(after.value_or(QStringLiteral("(nothing)"))));
        abort();
    }

    ini.deleteKey(section, QStringLiteral("Path"));
    ini.eraseSection(section);
    fuzz::use(unsigned(ini.serialize().size()));
    return 0;
}
