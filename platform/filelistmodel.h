#pragma once

#include <QAbstractTableModel>
#include <QDateTime>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QRegularExpression>
#include <QTimer>

class QAbstractFileIconProvider;

// One item of a listed folder, as the browser needs it.
struct ShellItem
{
    QString path;         // file-system path; empty for virtual items
    QString displayName;
    bool isFolder = false;
    bool isFileSystem = true;
    qint64 bytes = 0;
    QDateTime modified;
    // The texts of columns 1 to 3 (size, type, modification time).
    QString sizeText;
    QString typeText;
    QString modifiedText;
};

// The browser's file list: the items of one folder, filled synchronously,
// with name masks for files (folders are always listed), a switch for
// hidden items, and the columns Name, Size, Type and Date Modified. It
// watches the folder and fills itself again shortly after a change on disk.
class FileListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { NameColumn, SizeColumn, TypeColumn, ModifiedColumn, ColumnCount };

    explicit FileListModel(QObject *parent = nullptr);
    ~FileListModel() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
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

    QString folderPath() const { return m_folder; }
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
    // The modification column: the locale's short date and time.
    static QString modifiedColumnText(const QDateTime &t);

Q_SIGNALS:
    // In this order for every fill; folderChanged only when the folder differs.
    void folderChanged();
    void fillStart();
    void fillComplete();

private:
    void fill(bool announceFolder);
    bool accepts(const QFileInfo &info) const;

    QString m_folder;
    QString m_title;
    QString m_fillError;
    QList<ShellItem> m_items;
    QStringList m_masks;
    QList<QRegularExpression> m_maskPatterns;
    bool m_showHidden = false;
    bool m_virtual = false;
    QList<ShellItem> m_virtualItems;
    QFileSystemWatcher m_watcher;
    QTimer m_refillTimer;
    QAbstractFileIconProvider *m_ownIcons;
    QAbstractFileIconProvider *m_icons;
};
