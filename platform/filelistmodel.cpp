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
#include <QUrl>

#include "fileclipboard.h"
#include "naturalorder.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>

FileListModel::FileListModel(QObject *parent)
    : QAbstractTableModel(parent), m_ownIcons(new QAbstractFileIconProvider), m_icons(m_ownIcons)
{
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
    delete m_ownIcons;
}

void FileListModel::setIconProvider(QAbstractFileIconProvider *provider)
{
    beginResetModel();
    m_icons = provider ? provider : m_ownIcons;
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
        if (it.isFolder)
            return QIcon::fromTheme(QStringLiteral("folder"),
                                    m_icons->icon(QAbstractFileIconProvider::Folder));
        const QMimeType type =
            QMimeDatabase().mimeTypeForFile(it.path, QMimeDatabase::MatchExtension);
        const QIcon themed =
            QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
        return themed.isNull() ? m_icons->icon(QFileInfo(it.path)) : themed;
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

QString FileListModel::modifiedColumnText(const QDateTime &t)
{
    return QLocale::system().toString(t, QLocale::ShortFormat);
}

namespace {

// The type text by extension. Looking the type up for every file of a big
// folder costs more than everything else of the listing together.
QString typeTextFor(const QFileInfo &info)
{
    static QMutex mutex;
    static QHash<QString, QString> bySuffix;
    const QString suffix = info.suffix().toLower();
    QMutexLocker lock(&mutex);
    auto it = bySuffix.constFind(suffix);
    if (it != bySuffix.constEnd())
        return *it;
    static const QMimeDatabase mimes;
    const QString text =
        mimes.mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension).comment();
    bySuffix.insert(suffix, text);
    return text;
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
    it.typeText = it.isFolder ? tr("File folder") : typeTextFor(info);
    it.modifiedText = modifiedColumnText(it.modified);
    return it;
}

void FileListModel::setNameFilters(const QStringList &masks)
{
    m_masks = masks;
    m_maskPatterns.clear();
    for (const QString &m : masks)
        m_maskPatterns << QRegularExpression(QRegularExpression::wildcardToRegularExpression(m),
                                             QRegularExpression::CaseInsensitiveOption);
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

bool FileListModel::accepts(const QFileInfo &info) const
{
    if (!m_showHidden && info.fileName().startsWith(u'.'))
        return false;
    if (info.isDir() || m_maskPatterns.isEmpty())
        return true;
    const QString name = info.fileName();
    return std::any_of(m_maskPatterns.begin(), m_maskPatterns.end(),
                       [&](const QRegularExpression &re) { return re.match(name).hasMatch(); });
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
    if (announceFolder)
        Q_EMIT folderChanged();
    Q_EMIT fillStart();
    QList<ShellItem> items;
    m_fillError.clear();
    if (m_virtual) {
        items = m_virtualItems;
    } else if (!m_folder.isEmpty()) {
        // A folder that cannot be read would list as empty; say why instead.
        if (DIR *dir = ::opendir(QFile::encodeName(m_folder).constData()))
            ::closedir(dir);
        else
            m_fillError = tr("The folder cannot be read: %1")
                              .arg(QString::fromLocal8Bit(std::strerror(errno)));
        QDir::Filters filters = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System;
        if (m_showHidden)
            filters |= QDir::Hidden;
        const QFileInfoList infos = QDir(m_folder).entryInfoList(filters, QDir::NoSort);
        items.reserve(infos.size());
        for (const QFileInfo &fi : infos)
            if (accepts(fi))
                items << itemFor(fi);
        std::sort(items.begin(), items.end(), [](const ShellItem &a, const ShellItem &b) {
            if (a.isFolder != b.isFolder)
                return a.isFolder;
            return naturalLess(a.displayName, b.displayName);
        });
    }
    beginResetModel();
    m_items = std::move(items);
    endResetModel();
    Q_EMIT fillComplete();
}
