#include "inifile.h"

#include <QFile>
#include <QSaveFile>

#include <limits>

namespace {

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Values may be wrapped in a matching pair of quotes, which the reader drops.
QString unquote(const QString &v)
{
    if (v.size() >= 2) {
        const QChar f = v.front();
        if ((f == u'"' || f == u'\'') && v.back() == f)
            return v.mid(1, v.size() - 2);
    }
    return v;
}

} // namespace

std::optional<int> ParseIniInteger(const QString &text)
{
    const QString s = text.trimmed();
    if (s.isEmpty())
        return std::nullopt;
    int pos = 0;
    bool negative = false;
    if (s[pos] == u'-' || s[pos] == u'+') {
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
    qint64 v = 0;
    for (; pos < s.size(); ++pos) {
        const int d = QChar(s[pos]).isDigit() && s[pos].unicode() < 128 ? s[pos].unicode() - '0'
                      : base == 16 && s[pos].toLower() >= u'a' && s[pos].toLower() <= u'f'
                          ? s[pos].toLower().unicode() - 'a' + 10
                          : -1;
        if (d < 0)
            return std::nullopt;
        v = v * base + d;
        // Hex values are bit patterns: 0xFFFFFFFF reads as -1, as colours need.
        const qint64 limit = base == 16 ? qint64(0xFFFFFFFF) : qint64(std::numeric_limits<int>::max()) + 1;
        if (v > limit)
            return std::nullopt;
    }
    if (base == 16) {
        const int bits = int(quint32(v));
        return negative ? -bits : bits;
    }
    if (negative)
        return int(-v);
    if (v > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(v);
}

IniFile::IniFile(const QString &fileName) : m_fileName(fileName) {}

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
    parse(f.readAll());
    return true;
}

void IniFile::parse(const QByteArray &data)
{
    m_preamble.clear();
    m_sections.clear();
    m_crlf = data.contains("\r\n");
    QString text = QString::fromUtf8(data);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    text.replace(u"\r\n"_qs, u"\n"_qs);
    text.replace(u'\r', u'\n');
    QStringList lines = text.split(u'\n');
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();

    for (const QString &raw : lines) {
        const QString t = raw.trimmed();
        if (t.startsWith(u'[')) {
            const int close = t.indexOf(u']');
            Section s;
            s.name = (close < 0 ? t.mid(1) : t.mid(1, close - 1)).trimmed();
            s.header = raw;
            m_sections.push_back(std::move(s));
            continue;
        }
        Line line;
        line.raw = raw;
        const int eq = t.indexOf(u'=');
        if (eq > 0 && !t.startsWith(u';')) {
            line.key = t.left(eq).trimmed();
            line.value = unquote(t.mid(eq + 1).trimmed());
        }
        if (m_sections.empty())
            m_preamble.push_back(std::move(line));
        else
            m_sections.back().lines.push_back(std::move(line));
    }
}

QByteArray IniFile::serialize() const
{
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
    QSaveFile f(m_fileName);
    if (!f.open(QIODevice::WriteOnly)) {
        if (error)
            *error = f.errorString();
        return false;
    }
    const QByteArray data = serialize();
    if (f.write(data) != data.size() || !f.commit()) {
        if (error)
            *error = f.errorString();
        f.cancelWriting();
        return false;
    }
    return true;
}

const IniFile::Section *IniFile::findSection(const QString &name) const
{
    for (const Section &s : m_sections)
        if (sameName(s.name, name.trimmed()))
            return &s;
    return nullptr;
}

IniFile::Section *IniFile::findSection(const QString &name)
{
    return const_cast<Section *>(std::as_const(*this).findSection(name));
}

const IniFile::Line *IniFile::findKey(const Section &s, const QString &key)
{
    for (const Line &l : s.lines)
        if (!l.key.isEmpty() && sameName(l.key, key.trimmed()))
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
    return ParseIniInteger(*v).value_or(def);
}

bool IniFile::readBool(const QString &section, const QString &key, bool def) const
{
    return readInteger(section, key, def ? 1 : 0) != 0;
}

void IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    Section *s = findSection(section);
    if (!s) {
        m_sections.push_back(Section{section, u'[' + section + u']', {}});
        s = &m_sections.back();
    }
    Line *l = const_cast<Line *>(findKey(*s, key));
    if (!l) {
        // New keys go after the last key of the section, before trailing blank lines.
        auto at = s->lines.end();
        while (at != s->lines.begin() && std::prev(at)->raw.trimmed().isEmpty())
            --at;
        l = &*s->lines.insert(at, Line{QString(), key, QString()});
    }
    l->value = value;
    l->raw = l->key + u'=' + value;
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
    std::erase_if(m_sections, [&](const Section &s) { return sameName(s.name, section.trimmed()); });
}

void IniFile::deleteKey(const QString &section, const QString &key)
{
    if (Section *s = findSection(section))
        std::erase_if(s->lines, [&](const Line &l) { return !l.key.isEmpty() && sameName(l.key, key.trimmed()); });
}
