#include "filelistmodel.h"

#include <QAbstractFileIconProvider>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QLocale>
#include <QMimeData>
#include <QMimeDatabase>
#include <QMutex>
#include <QRegularExpression>
#include <QThread>
#include <QUrl>

#include "fileclipboard.h"
#include "naturalorder.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <vector>

NameMasks::NameMasks(const QStringList &masks) : m_all(masks.isEmpty())
{
    static const QRegularExpression plainSuffix(QStringLiteral("^\\*\\.([^*?\\[\\]]+)$"));
    for (const QString &m : masks) {
        const QRegularExpressionMatch match = plainSuffix.match(m);
        if (!match.hasMatch())
            m_patterns << QRegularExpression(QRegularExpression::wildcardToRegularExpression(m),
                                             QRegularExpression::CaseInsensitiveOption);
        else if (match.captured(1).contains(u'.'))
            m_longSuffixes << u'.' + match.captured(1);
        else
            m_suffixes.insert(match.captured(1).toLower());
    }
}

bool NameMasks::matches(const QString &name) const
{
    if (m_all)
        return true;
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot >= 0 && name.size() - dot - 1 <= 16) {
        char16_t lower[16];
        const qsizetype n = name.size() - dot - 1;
        for (qsizetype i = 0; i < n; ++i)
            lower[i] = name.at(dot + 1 + i).toLower().unicode();
        if (m_suffixes.contains(QString::fromRawData(reinterpret_cast<const QChar *>(lower), n)))
            return true;
    } else if (dot >= 0 && m_suffixes.contains(name.mid(dot + 1).toLower())) {
        return true;
    }
    for (const QString &suffix : m_longSuffixes)
        if (name.endsWith(suffix, Qt::CaseInsensitive))
            return true;
    return std::any_of(m_patterns.begin(), m_patterns.end(),
                       [&](const QRegularExpression &re) { return re.match(name).hasMatch(); });
}

// What a worker needs to list one folder.
struct FileListModel::Listing
{
    quint64 generation = 0;
    QString folder;
    NameMasks masks;
    bool showHidden = false;
    std::atomic<int> unread{0}; // chunks posted and not yet taken
};

FileListModel::FileListModel(QObject *parent)
    : QAbstractTableModel(parent), m_ownIcons(new QAbstractFileIconProvider), m_icons(m_ownIcons)
{
    // A listing overtaken by another stops early; two may overlap briefly.
    m_workers.setMaxThreadCount(2);
    // Changes on disk usually come in bursts (a copy of many files): fill
    // once the burst is over.
    m_refillTimer.setSingleShot(true);
    m_refillTimer.setInterval(250);
    connect(&m_refillTimer, &QTimer::timeout, this, &FileListModel::refill);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this,
            [this] { m_refillTimer.start(); });
}

FileListModel::~FileListModel()
{
    ++m_generation; // running listings stop at their next check
    m_workers.clear();
    m_workers.waitForDone();
    delete m_ownIcons;
}

void FileListModel::setIconProvider(QAbstractFileIconProvider *provider)
{
    beginResetModel();
    m_icons = provider ? provider : m_ownIcons;
    m_iconCache.clear();
    endResetModel();
}

int FileListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

int FileListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString FileListModel::columnCaption(int column)
{
    switch (column) {
    case NameColumn:
        return tr("Name");
    case SizeColumn:
        return tr("Size");
    case TypeColumn:
        return tr("Type");
    case ModifiedColumn:
        return tr("Date Modified");
    default:
        return QString();
    }
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return columnCaption(section);
    return QVariant();
}

QVariant FileListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_items.size())
        return QVariant();
    const ShellItem &it = m_items.at(index.row());
    if (role == Qt::DisplayRole) {
        if (!it.detailed && index.column() != NameColumn)
            requestDetails(index.row());
        switch (index.column()) {
        case NameColumn:
            return it.displayName;
        case SizeColumn:
            return it.sizeText;
        case TypeColumn:
            return it.typeText;
        case ModifiedColumn:
            return it.modifiedText;
        }
    } else if (role == Qt::DecorationRole && index.column() == NameColumn) {
        if (!it.isFileSystem)
            return QIcon::fromTheme(QStringLiteral("computer"),
                                    m_icons->icon(QAbstractFileIconProvider::Computer));
        // One icon for each kind of item: looking it up for every row drawn
        // would make each drawing of a big list slow.
        const qsizetype dot = it.displayName.lastIndexOf(u'.');
        const QString key = it.isFolder ? QStringLiteral("/")
                            : dot > 0   ? it.displayName.mid(dot + 1).toLower()
                                        : QString();
        if (!key.isEmpty())
            if (const auto hit = m_iconCache.constFind(key); hit != m_iconCache.constEnd())
                return *hit;
        QIcon icon;
        if (it.isFolder) {
            icon = QIcon::fromTheme(QStringLiteral("folder"),
                                    m_icons->icon(QAbstractFileIconProvider::Folder));
        } else {
            const QMimeType type =
                QMimeDatabase().mimeTypeForFile(it.path, QMimeDatabase::MatchExtension);
            icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
            if (icon.isNull())
                icon = m_icons->icon(QFileInfo(it.path));
        }
        if (!key.isEmpty())
            m_iconCache.insert(key, icon);
        return icon;
    } else if (role == Qt::TextAlignmentRole && index.column() == SizeColumn) {
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    } else if (role == Qt::ToolTipRole) {
        return it.path;
    }
    return QVariant();
}

Qt::ItemFlags FileListModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.isValid() && m_items.at(index.row()).isFileSystem)
        f |= Qt::ItemIsDragEnabled;
    return f;
}

QStringList FileListModel::mimeTypes() const
{
    return {QStringLiteral("text/uri-list")};
}

QMimeData *FileListModel::mimeData(const QModelIndexList &indexes) const
{
    QStringList paths;
    for (const QModelIndex &i : indexes)
        if (i.column() == NameColumn && !m_items.at(i.row()).path.isEmpty())
            paths << m_items.at(i.row()).path;
    return makeFileListMimeData(paths, true);
}

QString FileListModel::sizeColumnText(qint64 bytes)
{
    const qint64 kb = (bytes + 1023) / 1024;
    return QLocale::system().toString(kb) + QStringLiteral(" KB");
}

QString FileListModel::modifiedColumnFormat(const QLocale &locale)
{
    // Short formats often write two-digit years (American English 1/2/08),
    // which read back in the wrong century for old files.
    const QString format = locale.dateTimeFormat(QLocale::ShortFormat);
    QString out;
    out.reserve(format.size() + 2);
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format.at(i) != u'y') {
            out += format.at(i);
            continue;
        }
        while (i + 1 < format.size() && format.at(i + 1) == u'y')
            ++i;
        out += QLatin1String("yyyy");
    }
    return out;
}

QString FileListModel::modifiedColumnText(const QDateTime &t)
{
    const QLocale locale = QLocale::system();
    return locale.toString(t, modifiedColumnFormat(locale));
}

namespace {

// The type text by extension. Looking the type up for every file of a big
// folder costs more than everything else of the listing together.
QString typeTextFor(const QString &fileName)
{
    static QMutex mutex;
    static QHash<QString, QString> bySuffix;
    const qsizetype dot = fileName.lastIndexOf(u'.');
    const QString suffix = dot < 0 ? QString() : fileName.mid(dot + 1).toLower();
    QMutexLocker lock(&mutex);
    auto it = bySuffix.constFind(suffix);
    if (it != bySuffix.constEnd())
        return *it;
    static const QMimeDatabase mimes;
    const QString text = mimes.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension).comment();
    bySuffix.insert(suffix, text);
    return text;
}

// Reads size and time of an item listed by name and makes its column
// texts, the way itemFor makes them from a QFileInfo.
void readDetails(ShellItem &it)
{
    struct stat st;
    const QByteArray path = QFile::encodeName(it.path);
    if (::stat(path.constData(), &st) == 0 || ::lstat(path.constData(), &st) == 0) {
        it.bytes = it.isFolder ? 0 : qint64(st.st_size);
        it.modified = QDateTime::fromMSecsSinceEpoch(qint64(st.st_mtim.tv_sec) * 1000 +
                                                     st.st_mtim.tv_nsec / 1'000'000);
    }
    it.sizeText = it.isFolder ? QString() : FileListModel::sizeColumnText(it.bytes);
    it.typeText = it.isFolder ? FileListModel::tr("File folder") : typeTextFor(it.displayName);
    it.modifiedText =
        it.modified.isValid() ? FileListModel::modifiedColumnText(it.modified) : QString();
    it.detailed = true;
}

constexpr int DetailChunk = 512;

// A key whose plain order (by code units) is the primary order of
// naturalCompare: case-folded characters, and for a run of digits the unit
// '0' (where a run sorts against other characters), the number of its
// digits without leading zeros, and those digits. Names with equal keys
// differ only in what naturalCompare decides last (leading zeros, case), so
// sorting by key and then by naturalCompare gives its order, many times
// faster for a big folder.
std::u16string naturalKey(const QString &name)
{
    // Plain ASCII, the usual case, without the Unicode tables.
    auto digitAt = [&name](qsizetype i) {
        const char16_t u = name.at(i).unicode();
        return u < 128 ? (u >= u'0' && u <= u'9') : name.at(i).isDigit();
    };
    auto valueAt = [&name](qsizetype i) {
        const char16_t u = name.at(i).unicode();
        return u < 128 ? int(u - u'0') : name.at(i).digitValue();
    };
    std::u16string key;
    key.reserve(size_t(name.size()) + 4);
    const qsizetype n = name.size();
    for (qsizetype i = 0; i < n;) {
        if (!digitAt(i)) {
            const char16_t u = name.at(i).unicode();
            key.push_back(u < 128 ? (u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u)
                                  : name.at(i).toCaseFolded().unicode());
            ++i;
            continue;
        }
        qsizetype s = i;
        while (s < n && valueAt(s) == 0)
            ++s;
        qsizetype e = s;
        while (e < n && digitAt(e))
            ++e;
        key.push_back(u'0');
        key.push_back(char16_t(e - s));
        for (qsizetype k = s; k < e; ++k)
            key.push_back(char16_t(valueAt(k)));
        i = e;
    }
    return key;
}

// A listed name with its sort key.
struct ListedName
{
    QString name;
    std::u16string key;
    bool isFolder;
};

// Folders first, then the names in natural order.
void sortListing(std::vector<ListedName> &names)
{
    std::sort(names.begin(), names.end(), [](const ListedName &a, const ListedName &b) {
        if (a.isFolder != b.isFolder)
            return a.isFolder;
        if (const int c = a.key.compare(b.key))
            return c < 0;
        return naturalLess(a.name, b.name);
    });
}

} // namespace

ShellItem FileListModel::itemFor(const QFileInfo &info)
{
    ShellItem it;
    it.path = info.absoluteFilePath();
    it.displayName = info.fileName().isEmpty() ? it.path : info.fileName();
    it.isFolder = info.isDir();
    it.isFileSystem = true;
    it.bytes = it.isFolder ? 0 : info.size();
    it.modified = info.lastModified();
    it.sizeText = it.isFolder ? QString() : sizeColumnText(it.bytes);
    it.typeText = it.isFolder ? tr("File folder") : typeTextFor(info.fileName());
    it.modifiedText = modifiedColumnText(it.modified);
    return it;
}

void FileListModel::setNameFilters(const QStringList &masks)
{
    m_masks = masks;
    m_nameMasks = NameMasks(masks);
    if (!m_folder.isEmpty() || m_virtual)
        refill();
}

void FileListModel::setShowHidden(bool show)
{
    if (show == m_showHidden)
        return;
    m_showHidden = show;
    if (!m_folder.isEmpty() || m_virtual)
        refill();
}

int FileListModel::rowOfPath(const QString &path) const
{
    for (int i = 0; i < m_items.size(); ++i)
        if (m_items[i].path == path)
            return i;
    return -1;
}

void FileListModel::setFolder(const QString &path)
{
    const QString clean = QDir::cleanPath(path);
    const bool changed = m_virtual || clean != m_folder;
    m_virtual = false;
    m_virtualItems.clear();
    m_folder = clean;
    m_title = QFileInfo(clean).fileName().isEmpty() ? clean : QFileInfo(clean).fileName();
    if (!m_watcher.directories().isEmpty())
        m_watcher.removePaths(m_watcher.directories());
    if (QFileInfo(clean).isDir())
        m_watcher.addPath(clean);
    fill(changed);
}

void FileListModel::setVirtualFolder(const QString &title, const QList<ShellItem> &items)
{
    const bool changed = !m_virtual || title != m_title;
    m_virtual = true;
    m_virtualItems = items;
    m_folder.clear();
    m_title = title;
    if (!m_watcher.directories().isEmpty())
        m_watcher.removePaths(m_watcher.directories());
    fill(changed);
}

void FileListModel::refill()
{
    m_refillTimer.stop();
    // A watched folder that went away is not watched any more; keep trying
    // when it comes back under the same name.
    if (!m_virtual && !m_folder.isEmpty() && QFileInfo(m_folder).isDir() &&
        m_watcher.directories().isEmpty())
        m_watcher.addPath(m_folder);
    fill(false);
}

void FileListModel::fill(bool announceFolder)
{
    const quint64 generation = ++m_generation;
    m_wantFirst = m_wantLast = -1;
    m_shownFirst = m_shownLast = -1;
    m_filling = true;
    if (announceFolder)
        Q_EMIT folderChanged();
    Q_EMIT fillStart();
    if (generation != m_generation)
        return; // a handler of the events started another fill
    m_fillError.clear();
    if (m_virtual || m_folder.isEmpty()) {
        completeFill(m_virtual ? m_virtualItems : QList<ShellItem>());
        return;
    }
    auto job = std::make_shared<Listing>();
    job->generation = generation;
    job->folder = m_folder;
    job->masks = m_nameMasks;
    job->showHidden = m_showHidden;
    m_workers.start([this, job] { listFolder(job); });
}

void FileListModel::listFolder(const std::shared_ptr<Listing> &job)
{
    // Runs on a worker; everything it finds goes to the model's thread, which
    // drops it when another fill has started meanwhile.
    const quint64 generation = job->generation;
    auto stale = [&] { return m_generation.load(std::memory_order_relaxed) != generation; };
    QList<ShellItem> items;
    DIR *dir = ::opendir(QFile::encodeName(job->folder).constData());
    if (!dir) {
        // A folder that cannot be read would list as empty; say why instead.
        const QString error =
            tr("The folder cannot be read: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        QMetaObject::invokeMethod(
            this, [this, generation, error] { takeListing(generation, {}, error); },
            Qt::QueuedConnection);
        return;
    }
    QString prefix = QFileInfo(job->folder).absoluteFilePath();
    if (!prefix.endsWith(u'/'))
        prefix += u'/';
    const int fd = ::dirfd(dir);
    std::vector<ListedName> names;
    int seen = 0;
    while (const dirent *e = ::readdir(dir)) {
        if ((++seen & 1023) == 0 && stale()) {
            ::closedir(dir);
            return;
        }
        const char *raw = e->d_name;
        if (raw[0] == '.' && (raw[1] == 0 || (raw[1] == '.' && raw[2] == 0)))
            continue;
        if (!job->showHidden && raw[0] == '.')
            continue;
        bool isFolder = e->d_type == DT_DIR;
        if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
            struct stat st;
            isFolder = ::fstatat(fd, raw, &st, 0) == 0 && S_ISDIR(st.st_mode);
        }
        QString name = QFile::decodeName(raw);
        if (!isFolder && !job->masks.matches(name))
            continue;
        std::u16string key = naturalKey(name);
        names.push_back({std::move(name), std::move(key), isFolder});
    }
    ::closedir(dir);
    if (stale())
        return;
    sortListing(names);
    items.reserve(qsizetype(names.size()));
    for (ListedName &n : names) {
        ShellItem &it = items.emplace_back();
        it.path = prefix + n.name;
        it.displayName = std::move(n.name);
        it.isFolder = n.isFolder;
        it.detailed = false;
    }
    // The first screen comes with its details; the rest follows in chunks.
    const int count = int(items.size());
    for (int r = 0; r < std::min(count, FirstDetailedRows); ++r)
        readDetails(items[r]);
    QMetaObject::invokeMethod(
        this, [this, generation, items] { takeListing(generation, items, QString()); },
        Qt::QueuedConnection);
    for (int first = FirstDetailedRows; first < count; first += DetailChunk) {
        if (stale())
            return;
        QList<ShellItem> chunk = items.mid(first, DetailChunk);
        for (ShellItem &it : chunk)
            readDetails(it);
        // One chunk at a time: chunks waiting together would be taken in
        // one go and hold the window up.
        while (job->unread.load() > 0) {
            if (stale())
                return;
            QThread::msleep(1);
        }
        ++job->unread;
        QMetaObject::invokeMethod(
            this,
            [this, job, first, chunk] {
                takeDetails(job->generation, first, chunk);
                --job->unread;
            },
            Qt::QueuedConnection);
    }
}

void FileListModel::takeListing(quint64 generation, const QList<ShellItem> &items,
                                const QString &error)
{
    if (generation != m_generation)
        return; // listed for a fill that another one overtook
    m_fillError = error;
    completeFill(items);
}

void FileListModel::completeFill(QList<ShellItem> items)
{
    m_undetailed = int(std::count_if(items.cbegin(), items.cend(),
                                     [](const ShellItem &it) { return !it.detailed; }));
    beginResetModel();
    QList<ShellItem> old = std::exchange(m_items, std::move(items));
    m_itemsFolder = m_virtual ? QString() : m_folder;
    endResetModel();
    // Freeing the items of a huge folder takes a while: not on this thread.
    if (old.size() > 4096)
        m_workers.start([old = std::move(old)]() mutable { old.clear(); });
    m_filling = false;
    Q_EMIT fillComplete();
}

void FileListModel::takeDetails(quint64 generation, int first, const QList<ShellItem> &details)
{
    if (generation != m_generation || m_filling)
        return;
    int changed = 0;
    for (int i = 0; i < details.size() && first + i < m_items.size(); ++i) {
        ShellItem &it = m_items[first + i];
        if (it.detailed || it.path != details[i].path)
            continue;
        it = details[i];
        ++changed;
    }
    if (!changed)
        return;
    m_undetailed -= changed;
    const int last = std::min(first + int(details.size()), int(m_items.size())) - 1;
    // Views are told only about rows they drew without details: every other
    // row shows its details when drawn. (Telling them about a range makes
    // them draw everything again, which a big list does slowly.)
    const int from = std::max(first, m_shownFirst), to = std::min(last, m_shownLast);
    if (from <= to)
        Q_EMIT dataChanged(index(from, SizeColumn), index(to, ModifiedColumn));
    Q_EMIT detailsFilled(first, last);
}

void FileListModel::ensureDetails(int first, int last)
{
    first = std::max(first, 0);
    last = std::min(last, int(m_items.size()) - 1);
    int from = -1, to = -1;
    for (int r = first; r <= last; ++r) {
        if (m_items[r].detailed)
            continue;
        readDetails(m_items[r]);
        --m_undetailed;
        from = from < 0 ? r : from;
        to = r;
    }
    if (from < 0)
        return;
    Q_EMIT dataChanged(index(from, SizeColumn), index(to, ModifiedColumn));
    Q_EMIT detailsFilled(from, to);
}

void FileListModel::requestDetails(int row) const
{
    // Views ask while they paint: the details are read right after, for
    // every row asked for meanwhile, and the views told then.
    m_shownFirst = m_shownLast < 0 ? row : std::min(m_shownFirst, row);
    m_shownLast = std::max(m_shownLast, row);
    const bool queued = m_wantFirst >= 0;
    m_wantFirst = queued ? std::min(m_wantFirst, row) : row;
    m_wantLast = queued ? std::max(m_wantLast, row) : row;
    if (queued)
        return;
    QMetaObject::invokeMethod(
        const_cast<FileListModel *>(this),
        [this] {
            const int first = std::exchange(m_wantFirst, -1);
            const int last = std::exchange(m_wantLast, -1);
            if (first >= 0)
                const_cast<FileListModel *>(this)->ensureDetails(
                    first, std::min(last, first + 2 * FirstDetailedRows));
        },
        Qt::QueuedConnection);
}
