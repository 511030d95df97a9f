#pragma once

#include <QAbstractTableModel>
#include <QDateTime>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHash>
#include <QIcon>
#include <QRegularExpression>
#include <QSet>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <memory>

class QAbstractFileIconProvider;
class QLocale;

// One item of a listed folder, as the browser needs it.
struct ShellItem
{
    QString path; // file-system path; empty for virtual items
    QString displayName;
    bool isFolder = false;
    bool isFileSystem = true;
    qint64 bytes = 0;
    QDateTime modified;
    // The texts of columns 1 to 3 (size, type, modification time).
    QString sizeText;
    QString typeText;
    QString modifiedText;
    // False while the size, the time and (for files) the type are still
    // being read; the texts are empty until then.
    bool detailed = true;
};

// Which file names a list of masks such as "*.jpg" lets through. Masks of
// the form "*.ext" are looked up by the name's ending, the others matched
// as wildcards; no masks let every name through.
class NameMasks
{
public:
    NameMasks() = default;
    explicit NameMasks(const QStringList &masks);
    bool matches(const QString &name) const;

private:
    QSet<QString> m_suffixes;   // lower case, without the dot
    QStringList m_longSuffixes; // with a dot inside, such as "tar.gz"
    QList<QRegularExpression> m_patterns;
    bool m_all = true;
};

// The browser's file list: the items of one folder, with name masks for
// files (folders are always listed), a switch for hidden items, and the
// columns Name, Size, Type and Date Modified. It watches the folder and
// fills itself again shortly after a change on disk.
//
// A folder of the file system is listed on a worker thread: fillStart comes
// at once, fillComplete once the names are listed and sorted, with the
// details (size, type and time texts) of the first rows. The details of the
// other rows follow in chunks (detailsFilled), or at once for the rows a
// view asks for. A listing that another fill overtook is dropped.
class FileListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column
    {
        NameColumn,
        SizeColumn,
        TypeColumn,
        ModifiedColumn,
        ColumnCount
    };

    explicit FileListModel(QObject *parent = nullptr);
    ~FileListModel() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;

    // Lists a folder of the file system.
    void setFolder(const QString &path);
    // Lists items that are not a folder of the file system (the Desktop
    // root, the Computer node); folderPath() is then empty.
    void setVirtualFolder(const QString &title, const QList<ShellItem> &items);
    // Fills the same folder again.
    void refill();
    // Whether a fill has started and not completed yet.
    bool isFilling() const { return m_filling; }
    // Whether some rows still wait for their details.
    bool detailsPending() const { return m_undetailed > 0; }
    // Reads the details of the rows first to last that still lack them,
    // now (the rows a view shows).
    void ensureDetails(int first, int last);

    QString folderPath() const { return m_folder; }
    // The folder the items are of: the one before while another is listed.
    QString itemsFolder() const { return m_itemsFolder; }
    // Why the last fill found the folder unreadable; empty when it was read.
    QString fillError() const { return m_fillError; }
    QString folderTitle() const { return m_title; }
    const QList<ShellItem> &items() const { return m_items; }
    const ShellItem &item(int row) const { return m_items.at(row); }
    int rowOfPath(const QString &path) const;

    // Masks such as "*.jpg"; empty lists every file.
    void setNameFilters(const QStringList &masks);
    QStringList nameFilters() const { return m_masks; }
    void setShowHidden(bool show);
    bool showHidden() const { return m_showHidden; }

    // Icons for the items; the model keeps its own generic provider until
    // a window gives it one that knows the desktop's icons. Not owned.
    void setIconProvider(QAbstractFileIconProvider *provider);

    static QString columnCaption(int column);
    static ShellItem itemFor(const QFileInfo &info);
    // The size column: kilobytes rounded up, "1,234 KB"; empty for folders.
    static QString sizeColumnText(qint64 bytes);
    // The modification column: the locale's short date and time, the year
    // in four digits ("1/2/2008 10:00 AM"), written with this format.
    static QString modifiedColumnText(const QDateTime &t);
    static QString modifiedColumnFormat(const QLocale &locale);
    // The rows listed first come with their details.
    static constexpr int FirstDetailedRows = 256;

Q_SIGNALS:
    // In this order for every fill; folderChanged only when the folder differs.
    void folderChanged();
    void fillStart();
    void fillComplete();
    // The details of rows first to last are in (after fillComplete).
    void detailsFilled(int first, int last);

private:
    struct Listing;
    void fill(bool announceFolder);
    void listFolder(const std::shared_ptr<Listing> &job);
    void takeListing(quint64 generation, const QList<ShellItem> &items, const QString &error);
    void takeDetails(quint64 generation, int first, const QList<ShellItem> &details);
    void completeFill(QList<ShellItem> items);
    void requestDetails(int row) const;

    QString m_folder;
    QString m_itemsFolder;
    QString m_title;
    QString m_fillError;
    QList<ShellItem> m_items;
    QStringList m_masks;
    NameMasks m_nameMasks;
    bool m_showHidden = false;
    bool m_virtual = false;
    QList<ShellItem> m_virtualItems;
    QFileSystemWatcher m_watcher;
    QTimer m_refillTimer;
    QAbstractFileIconProvider *m_ownIcons;
    QAbstractFileIconProvider *m_icons;
    // Each fill has its own number; results of an older one are dropped.
    std::atomic<quint64> m_generation{0};
    bool m_filling = false;
    int m_undetailed = 0;
    mutable QHash<QString, QIcon> m_iconCache; // by lower-case suffix; "/" for folders
    mutable int m_wantFirst = -1;              // rows a view asked for without details
    mutable int m_wantLast = -1;
    mutable int m_shownFirst = -1; // rows views drew without details
    mutable int m_shownLast = -1;
    QThreadPool m_workers;
};
