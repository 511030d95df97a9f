/*
 * Reads and writes INI text while keeping each line's original text, so a save returns untouched
 * lines as they were and rewrites only lines set through writeString. parse puts lines before the
 * first header in a preamble and the rest into sections. Section and key names match
 * case-insensitively after trimming, and the first match wins. Values written with quoteLineValue
 * decode again through unquoteLineValue, integers go through parseIniInteger, and save writes the
 * whole text with writeFileAtomically.
 */
#include "inifile.h"

#include "safesave.h"

#include <QFile>

#include <algorithm>
#include <iterator>
#include <limits>

namespace {

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool isQuotePair(const QString &v, QChar quote)
{
    // At least two characters, so a lone quote is not a pair.
    return v.size() >= 2 && v.front() == quote && v.back() == quote;
}

// Decimal parsing uses it too and rejects digits at or above the base.
int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// What a value line holds once the reader has trimmed it: the quoted form
// decoded, or (as the old reader did) the text inside single quotes.
QString valueOf(const QString &trimmed)
{
    if (auto v = unquoteLineValue(trimmed))
        return *v;
    if (isQuotePair(trimmed, u'\''))
        return trimmed.mid(1, trimmed.size() - 2);
    return trimmed;
}

} // namespace

// Takes an optional sign, then "$" or "0x" for hexadecimal, then at least one digit. "", "+" and
// "0x" give nothing. Decimal allows up to 2147483647, or 2147483648 when negative, so
// "-2147483648" parses and "2147483648" does not. Hexadecimal allows up to 0xFFFFFFFF, and
// "0xFFFFFFFF" reads as -1.
std::optional<int> parseIniInteger(const QString &text)
{
    const QString s = text.trimmed();
    qsizetype pos = 0;
    bool negative = false;
    if (pos < s.size() && (s[pos] == u'-' || s[pos] == u'+')) {
        negative = s[pos] == u'-';
        ++pos;
    }
    int base = 10;
    if (pos < s.size() && s[pos] == u'$') {
        base = 16;
        ++pos;
    } else if (pos + 1 < s.size() && s[pos] == u'0' && (s[pos + 1] == u'x' || s[pos + 1] == u'X')) {
        base = 16;
        pos += 2;
    }
    if (pos >= s.size())
        return std::nullopt;
    // The magnitude stays at most 2^32 - 1, so every step below is exact.
    const qint64 hexLimit = 0xFFFFFFFF;
    const qint64 decLimit = qint64(std::numeric_limits<int>::max()) + (negative ? 1 : 0);
    const qint64 limit = base == 16 ? (negative ? qint64(1) << 31 : hexLimit) : decLimit;
    qint64 v = 0;
    for (; pos < s.size(); ++pos) {
        const int d = hexDigit(s[pos]);
        if (d < 0 || d >= base)
            return std::nullopt;
        v = v * base + d;
        // Checked after each digit, so v never grows past limit times 16 plus 15, which fits in
        // qint64.
        if (v > limit)
            return std::nullopt;
    }
    if (negative)
        return int(-v);     // -v is at least -2^31 here
    return int(quint32(v)); // hexadecimal above 0x7FFFFFFF is a bit pattern
}

QString quoteLineValue(const QString &value)
{
    // Quotes only where the plain text would read back differently. A value wrapped in matching
    // quotes would lose them, edge spaces would be trimmed, and a control character such as a
    // newline would break the line. For example, " a" is written as "\" a\"".
    bool quote = isQuotePair(value, u'"') || isQuotePair(value, u'\'') ||
                 (!value.isEmpty() && (value.front().isSpace() || value.back().isSpace()));
    for (qsizetype i = 0; !quote && i < value.size(); ++i)
        quote = value[i].unicode() < 0x20;
    if (!quote)
        return value;
    QString out;
    out.reserve(value.size() + 2);
    out += u'"';
    for (const QChar c : value) {
        switch (c.unicode()) {
        case u'\\':
            out += u"\\\\";
            break;
        case u'\n':
            out += u"\\n";
            break;
        case u'\r':
            out += u"\\r";
            break;
        case u'\t':
            out += u"\\t";
            break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += u'"';
    return out;
}

// Decodes only text wrapped in double quotes. Without a backslash the inner text is returned as
// is. A backslash at the very end stays as written.
std::optional<QString> unquoteLineValue(const QString &text)
{
    if (!isQuotePair(text, u'"'))
        return std::nullopt;
    const QStringView inner = QStringView(text).mid(1, text.size() - 2);
    if (!inner.contains(u'\\'))
        return inner.toString();
    QString out;
    out.reserve(inner.size());
    for (qsizetype i = 0; i < inner.size(); ++i) {
        const QChar c = inner[i];
        const QChar next = i + 1 < inner.size() ? inner[i + 1] : QChar();
        if (c != u'\\' || next.isNull()) {
            out += c;
            continue;
        }
        static constexpr std::pair<char16_t, char16_t> simple[] = {
            {u'\\', u'\\'}, {u'n', u'\n'}, {u'r', u'\r'}, {u't', u'\t'}};
        const auto *plain = std::find_if(std::begin(simple), std::end(simple),
                                         [&](const auto &e) { return e.first == next; });
        if (plain != std::end(simple)) {
            out += QChar(plain->second);
            ++i;
            continue;
        }
        // \x needs two hex digits after it; "\x4" keeps its backslash and carries on with "x4" as
        // plain text.
        const int hi = next == u'x' && i + 2 < inner.size() ? hexDigit(inner[i + 2]) : -1;
        const int lo = hi >= 0 && i + 3 < inner.size() ? hexDigit(inner[i + 3]) : -1;
        if (lo >= 0) {
            out += QChar(char16_t(hi * 16 + lo));
            i += 3;
        } else {
            out += c; // not an escape: a Windows path in quotes, say
        }
    }
    return out;
}

IniFile::IniFile(const QString &fileName) : m_fileName(fileName) {}

// A missing file is no error: the document stays empty and true is returned. One byte past the
// limit is read so that parse can tell the file was too long.
bool IniFile::load(QString *error)
{
    m_preamble.clear();
    m_sections.clear();
    QFile f(m_fileName);
    if (!f.exists())
        return true;
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = f.errorString();
        return false;
    }
    // Never more than the size limit, whatever the file's size: a damaged
    // file of gigabytes must not fill the memory.
    parse(f.read(IniMaxFileBytes + 1));
    return true;
}

// Input past IniMaxFileBytes is cut back to the last line ending inside the limit. A UTF-8 byte
// order mark is dropped. Any CR LF makes every saved line end in CR LF.
void IniFile::parse(const QByteArray &input)
{
    m_preamble.clear();
    m_sections.clear();
    QByteArrayView data(input);
    if (data.size() > IniMaxFileBytes) {
        // Only whole lines count; the cut one goes with the rest.
        data = data.first(IniMaxFileBytes);
        qsizetype end = data.size();
        while (end > 0 && data[end - 1] != '\n' && data[end - 1] != '\r')
            --end;
        data = data.first(end);
    }
    if (data.startsWith("\xEF\xBB\xBF"))
        data = data.sliced(3);
    m_crlf = data.contains("\r\n");

    qsizetype pos = 0;
    qsizetype lines = 0;
    while (pos < data.size() && lines < IniMaxLines) {
        // CR, LF and CR LF all end a line.
        qsizetype end = pos;
        while (end < data.size() && data[end] != '\n' && data[end] != '\r')
            ++end;
        const QByteArrayView bytes = data.sliced(pos, end - pos);
        pos = end;
        if (pos < data.size())
            pos += data[pos] == '\r' && pos + 1 < data.size() && data[pos + 1] == '\n' ? 2 : 1;
        if (bytes.size() > IniMaxLineBytes)
            continue; // no setting is that long: the line is damaged, and left out
        // Skipped lines do not count toward IniMaxLines; lines after that many kept ones are
        // dropped.
        ++lines;

        const QString raw = QString::fromUtf8(bytes);
        const QString t = raw.trimmed();
        if (t.startsWith(u'[')) {
            const qsizetype close = t.indexOf(u']');
            Section s;
            // The name runs to the first "]", or to the end without one. A repeated section name
            // makes a second section, but lookups only ever find the first.
            s.name = (close < 0 ? t.mid(1) : t.mid(1, close - 1)).trimmed();
            s.header = raw;
            m_sections.push_back(std::move(s));
            continue;
        }
        Line line;
        line.raw = raw;
        const qsizetype eq = t.indexOf(u'=');
        // A line is a key only when "=" is not its first character and it is not a ";" comment.
        // Blank, comment and other lines keep an empty key and only their raw text.
        if (eq > 0 && !t.startsWith(u';')) {
            line.key = t.left(eq).trimmed();
            line.value = valueOf(t.mid(eq + 1).trimmed());
        }
        if (m_sections.empty())
            m_preamble.push_back(std::move(line));
        else
            m_sections.back().lines.push_back(std::move(line));
    }
}

QByteArray IniFile::serialize() const
{
    // Every line, the last too, gets an ending; no byte order mark is written back.
    const QString eol = m_crlf ? u"\r\n"_qs : u"\n"_qs;
    QString out;
    for (const Line &l : m_preamble)
        out += l.raw + eol;
    for (const Section &s : m_sections) {
        out += s.header + eol;
        for (const Line &l : s.lines)
            out += l.raw + eol;
    }
    return out.toUtf8();
}

bool IniFile::save(QString *error) const
{
    return writeFileAtomically(m_fileName, serialize(), error);
}

const IniFile::Section *IniFile::findSection(const QString &name) const
{
    const QString wanted = name.trimmed();
    for (const Section &s : m_sections)
        if (sameName(s.name, wanted))
            return &s;
    return nullptr;
}

IniFile::Section *IniFile::findSection(const QString &name)
{
    // Shares the const search.
    return const_cast<Section *>(std::as_const(*this).findSection(name));
}

const IniFile::Line *IniFile::findKey(const Section &s, const QString &key)
{
    const QString wanted = key.trimmed();
    // Comment and blank lines have empty keys and never match.
    for (const Line &l : s.lines)
        if (!l.key.isEmpty() && sameName(l.key, wanted))
            return &l;
    return nullptr;
}

bool IniFile::hasSection(const QString &section) const
{
    return findSection(section) != nullptr;
}

bool IniFile::hasKey(const QString &section, const QString &key) const
{
    return value(section, key).has_value();
}

QStringList IniFile::sections() const
{
    QStringList out;
    for (const Section &s : m_sections)
        out << s.name;
    return out;
}

QStringList IniFile::keys(const QString &section) const
{
    QStringList out;
    if (const Section *s = findSection(section))
        for (const Line &l : s->lines)
            if (!l.key.isEmpty())
                out << l.key;
    return out;
}

std::optional<QString> IniFile::value(const QString &section, const QString &key) const
{
    const Section *s = findSection(section);
    if (!s)
        return std::nullopt;
    const Line *l = findKey(*s, key);
    if (!l)
        return std::nullopt;
    return l->value;
}

QString IniFile::readString(const QString &section, const QString &key, const QString &def) const
{
    return value(section, key).value_or(def);
}

int IniFile::readInteger(const QString &section, const QString &key, int def) const
{
    const auto v = value(section, key);
    if (!v)
        return def;
    return parseIniInteger(*v).value_or(def);
}

bool IniFile::readBool(const QString &section, const QString &key, bool def) const
{
    // Any non-zero integer is true; text that is not an integer gives the default.
    return readInteger(section, key, def ? 1 : 0) != 0;
}

void IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    // A missing section is appended at the end with the header "[section]".
    Section *s = findSection(section);
    if (!s) {
        m_sections.push_back(Section{section, u'[' + section + u']', {}});
        s = &m_sections.back();
    }
    Line *l = const_cast<Line *>(findKey(*s, key));
    if (!l) {
        // New keys go after the last key of the section, before trailing blank lines.
        auto at = s->lines.end();
        // Lines [a=1, b=2, "", ""] get the new key right after b=2.
        while (at != s->lines.begin() && std::prev(at)->raw.trimmed().isEmpty())
            --at;
        l = &*s->lines.insert(at, Line{QString(), key, QString()});
    }
    l->value = value;
    // The whole line is rebuilt from the stored key spelling, so spacing or a trailing comment on
    // that line is lost, and writing "KEY" over "key" keeps "key".
    l->raw = l->key + u'=' + quoteLineValue(value);
}

void IniFile::writeInteger(const QString &section, const QString &key, int value)
{
    writeString(section, key, QString::number(value));
}

void IniFile::writeBool(const QString &section, const QString &key, bool value)
{
    writeString(section, key, value ? u"1"_qs : u"0"_qs);
}

void IniFile::eraseSection(const QString &section)
{
    const QString wanted = section.trimmed();
    // Removes every section of that name, not only the first.
    std::erase_if(m_sections, [&](const Section &s) { return sameName(s.name, wanted); });
}

void IniFile::deleteKey(const QString &section, const QString &key)
{
    const QString wanted = key.trimmed();
    // Removes each line of that key, but only in the first section of that name.
    if (Section *s = findSection(section))
        std::erase_if(s->lines,
                      [&](const Line &l) { return !l.key.isEmpty() && sameName(l.key, wanted); });
}
