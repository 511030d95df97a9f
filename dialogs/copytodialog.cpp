/*
 * Builds the Copy To / Move To dialog: it lists the entries of one source folder with type icons,
 * lets the user drop entries with Del, and takes a target typed or picked through the prompts.
 * runOperation checks the target: it must be absolute, must not lie inside a listed folder, and is
 * made on request. It then hands the remaining names as one batch to the FileOperationRunner and
 * accepts. resolvedAsFarAsItExists and sourceHoldingTarget catch a folder copied into itself, even
 * through links. TypeIcons caches icons per type while the list is filled.
 */
#include "copytodialog.h"

#include "fileoperationrunner.h"
#include "pathhelpers.h"
#include "widgethelpers.h"

#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHash>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeDatabase>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

namespace {

// A path with links resolved as far as it exists; the missing rest is
// kept as typed.
QString resolvedAsFarAsItExists(const QString &path)
{
    // Starts from the absolute, cleaned path and strips trailing components that do not exist,
    // collecting them in rest. For example, with /home/a/link existing and /home/a/link/new/sub
    // not, the loop stops at /home/a/link with rest "new/sub".
    QString existing = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QString rest;
    // The root check ends the loop even when nothing on the path exists, so it cannot run forever.
    while (!QFileInfo::exists(existing) && existing != QStringLiteral("/")) {
        rest = QFileInfo(existing).fileName() + (rest.isEmpty() ? QString() : u'/' + rest);
        existing = QFileInfo(existing).absolutePath();
    }
    // canonicalFilePath is empty when the path cannot be resolved, so the cleaned path is used
    // instead. In the example, if link points to /data/x, the result is /data/x/new/sub.
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    const QString base = canonical.isEmpty() ? existing : canonical;
    // An empty rest means the whole path existed, and the canonical form is returned alone.
    return rest.isEmpty() ? base : QDir(base).filePath(rest);
}

// Icons by the name's type, looked up once per type and without reading
// the file; the style's plain icons where the desktop theme has none.
class TypeIcons
{
public:
    // The folder icon comes from the desktop theme, with the style's directory icon as its
    // fallback. The file fallback always comes from the style.
    explicit TypeIcons(const QStyle *style)
        : m_folder(
              QIcon::fromTheme(QStringLiteral("folder"), style->standardIcon(QStyle::SP_DirIcon))),
          m_file(style->standardIcon(QStyle::SP_FileIcon))
    {
    }
    QIcon forFolder() const { return m_folder; }
    // MatchExtension decides the type from the name alone, so no file is opened. The cache is
    // keyed by type name, so "a.png" and "b.png" share one theme lookup.
    QIcon forFile(const QString &name)
    {
        const QMimeType type = m_types.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
        auto hit = m_cache.constFind(type.name());
        if (hit != m_cache.constEnd())
            return *hit;
        // Tries the type's own icon first, then its generic family icon.
        QIcon icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
        // A theme can return an icon with no pixmaps at all; such an icon counts as missing. The
        // fallback is cached too, so the failed lookup is not repeated.
        if (icon.isNull() || icon.availableSizes().isEmpty())
            icon = m_file;
        m_cache.insert(type.name(), icon);
        return icon;
    }

private:
    QMimeDatabase m_types;
    QHash<QString, QIcon> m_cache;
    QIcon m_folder;
    QIcon m_file;
};

} // namespace

// Only folder sources are checked, since a file cannot hold the target. Both sides are resolved
// first, so a target reached through a link into a source is still caught. The original source
// string is returned, not its resolved form.
QString sourceHoldingTarget(const QStringList &sources, const QString &target)
{
    const QString t = resolvedAsFarAsItExists(target);
    for (const QString &source : sources) {
        if (!QFileInfo(source).isDir())
            continue;
        const QString s = resolvedAsFarAsItExists(source);
        // The trailing slash keeps /a/photos from matching /a/photos2. For example, source
        // /a/photos and target /a/photos/2020 match through the prefix "/a/photos/". The root is
        // compared as "/" because "/" plus "/" would never be a prefix.
        if (t == s || t.startsWith(s == QStringLiteral("/") ? s : s + u'/'))
            return source;
    }
    return QString();
}

CopyToDialog::CopyToDialog(FileOperationRunner *runner, const QStringList &names,
                           const QString &folder, bool move, QWidget *parent,
                           const FileDialogPrompts &prompts)
    : QDialog(parent), m_runner(runner), m_prompts(withDefaultPrompts(prompts)), m_move(move)
{
    setObjectName(QStringLiteral("FrmCopyTo"));
    setWindowTitle(move ? tr("Move To") : tr("Copy To"));
    fillWindowColor(this);

    // The source folder is read-only; only the list and the target can be changed.
    EditFrom = named(new QLineEdit(this), "EditFrom");
    EditFrom->setReadOnly(true);
    ListFiles = named(new QListWidget(this), "ListFiles");
    // A top-to-bottom flow with wrapping lays the names out in columns that re-flow when the
    // widget is resized.
    ListFiles->setViewMode(QListView::ListMode);
    ListFiles->setFlow(QListView::TopToBottom);
    ListFiles->setWrapping(true);
    ListFiles->setResizeMode(QListView::Adjust);
    ListFiles->setIconSize(QSize(16, 16));
    ListFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The filter sends Del pressed in the list to eventFilter.
    ListFiles->installEventFilter(this);
    EditTo = named(new QLineEdit(this), "EditTo");
    BtnSelPath = named(new QToolButton(this), "BtnSelPath");
    BtnSelPath->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    BtnSelPath->setToolTip(tr("Select path"));
    LabelMsg = named(new QLabel(this), "LabelMsg");
    BtnDo = named(new QPushButton(move ? tr("Move") : tr("Copy"), this), "BtnDo");
    BtnDo->setDefault(true);
    BtnCancel = named(new QPushButton(tr("Cancel"), this), "BtnCancel");
    LabelMsg->setText(move ? tr("Select path and click button \"Move\"")
                           : tr("Select path and click button \"Copy\""));
    // A long path can be read in full in the hint.
    for (QLineEdit *edit : {EditFrom, EditTo})
        connect(edit, &QLineEdit::textChanged, edit, &QWidget::setToolTip);
    connect(BtnSelPath, &QToolButton::clicked, this, &CopyToDialog::selectPath);
    connect(BtnDo, &QPushButton::clicked, this, &CopyToDialog::runOperation);
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *grid = new QGridLayout(this);
    grid->addWidget(new QLabel(tr("From"), this), 0, 0);
    grid->addWidget(EditFrom, 0, 1, 1, 2);
    grid->addWidget(new QLabel(tr("Files"), this), 1, 0, Qt::AlignTop);
    grid->addWidget(ListFiles, 1, 1, 1, 2);
    grid->addWidget(new QLabel(tr("To"), this), 2, 0);
    grid->addWidget(EditTo, 2, 1);
    grid->addWidget(BtnSelPath, 2, 2);
    grid->addWidget(LabelMsg, 3, 1, 1, 2);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BtnDo);
    buttons->addWidget(BtnCancel);
    grid->addLayout(buttons, 4, 0, 1, 3);
    // The layout is built in five grid rows, with the buttons spanning all three columns at the
    // bottom.
    setFixedSize(480, 360);

    // includeSlash makes the folder text a prefix, so entry paths are built by plain
    // concatenation, both below and in runOperation.
    EditFrom->setText(includeSlash(folder));
    // One TypeIcons serves the whole fill, so each type is looked up once.
    TypeIcons icons(style());
    for (const QString &name : names) {
        // Only a name of this folder: anything with a separator in it would
        // reach outside it.
        if (name.isEmpty() || name.contains(u'/') || name == u"." || name == u"..")
            continue;
        const QFileInfo info(EditFrom->text() + name);
        // A dangling link fails exists() but is still listed through isSymLink(). Names that match
        // nothing on disk are left out.
        if (info.isDir())
            new QListWidgetItem(icons.forFolder(), name, ListFiles);
        else if (info.exists() || info.isSymLink())
            new QListWidgetItem(icons.forFile(name), name, ListFiles);
    }
    // With nothing listed, the Copy or Move button cannot start an empty run.
    BtnDo->setEnabled(ListFiles->count() > 0);
}

// Returns the names in list order, without any removed with Del.
QStringList CopyToDialog::listedNames() const
{
    QStringList names;
    for (int i = 0; i < ListFiles->count(); ++i)
        names << ListFiles->item(i)->text();
    return names;
}

bool CopyToDialog::eventFilter(QObject *watched, QEvent *event)
{
    // Returning true consumes the Del key, so the list does not handle it.
    if (watched == ListFiles && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Delete) {
        removeSelected();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void CopyToDialog::selectPath()
{
    // Opens the folder picker at the typed target when that is an existing folder, and at the
    // source folder otherwise. A cancelled picker returns empty and leaves the field unchanged.
    const QString start = QFileInfo(EditTo->text()).isDir() ? EditTo->text() : EditFrom->text();
    const QString chosen = m_prompts.selectFolder(this, tr("Select path"), start);
    if (!chosen.isEmpty())
        EditTo->setText(chosen);
}

void CopyToDialog::removeSelected()
{
    const QList<QListWidgetItem *> selected = ListFiles->selectedItems();
    // With no selection nothing is asked; the entries go only after a Yes.
    if (selected.isEmpty() ||
        m_prompts.ask(this, QMessageBox::Warning, tr("Warning"),
                      tr("Selected items will be deleted from list, are you sure?"),
                      QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    qDeleteAll(selected); // only the list: nothing on the disk is touched
    // Removing the last entry disables the button again.
    BtnDo->setEnabled(ListFiles->count() > 0);
}

void CopyToDialog::runOperation()
{
    // Nothing left to copy: nothing is made or changed.
    if (ListFiles->count() == 0)
        return;
    // cleanPath turns "/a/b/../c/" into "/a/c". The relative check rejects targets that would
    // depend on the working directory.
    const QString target = QDir::cleanPath(EditTo->text().trimmed());
    if (EditTo->text().trimmed().isEmpty() || !QFileInfo(target).isAbsolute()) {
        m_prompts.ask(this, QMessageBox::Information, tr("Information"),
                      tr("Type the full path of the target folder, or select it."),
                      QMessageBox::Ok);
        EditTo->setFocus();
        return;
    }
    // The sources are rebuilt from the list now, so entries removed with Del are not included.
    QStringList sources;
    for (const QString &name : listedNames())
        sources << EditFrom->text() + name;
    // This check runs before any folder is made, so a refused target leaves the disk unchanged.
    const QString holder = sourceHoldingTarget(sources, target);
    if (!holder.isEmpty()) {
        m_prompts.ask(
            this, QMessageBox::Critical, tr("Error"),
            tr("\"%1\" cannot be copied or moved into itself.").arg(QFileInfo(holder).fileName()),
            QMessageBox::Ok);
        return;
    }
    // Reached when the target is missing or is a file. In the file case, mkdir fails and the error
    // is shown.
    if (!QFileInfo(target).isDir()) {
        if (m_prompts.ask(this, QMessageBox::Question, tr("Information"),
                          QStringLiteral("\"%1\"").arg(target) + tr(" not exists,") +
                              QStringLiteral("\r\n") + tr("will be created, are you sure?"),
                          QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
            return;
        // That one folder only: a mistyped parent is not made on the way.
        if (!QDir().mkdir(target)) {
            m_prompts.ask(this, QMessageBox::Critical, tr("Error"),
                          tr("Cannot create ") + QStringLiteral("\"%1\"").arg(target),
                          QMessageBox::Ok);
            return;
        }
    }
    // One operation for the whole batch; the runner shows its progress,
    // asks about conflicts and names every item that failed.
    if (m_runner) {
        // The runner's result is not inspected here. The dialog accepts whatever happened, because
        // the runner reports failed items itself.
        if (m_move)
            m_runner->move(sources, target);
        else
            m_runner->copy(sources, target);
    }
    accept();
}

void showCopyTo(QWidget *parent, FileOperationRunner *runner, const QStringList &names,
                const QString &folder, bool move, const FileDialogPrompts &prompts)
{
    // The dialog is modal and lives on the stack, so it is destroyed when exec returns.
    CopyToDialog dialog(runner, names, folder, move, parent, prompts);
    dialog.exec();
}
