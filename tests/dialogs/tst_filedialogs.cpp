/*
 * Tests the rename, new-folder and copy/move-to dialogs and the FileOperationRunner behind them,
 * each against real files in temporary folders. Questions and the folder picker go through a
 * FileDialogPrompts from prompts(): each question is recorded as "caption|text" in m_asked and
 * answered with m_answer, and the picker stores where it was asked to start and returns m_picked.
 * init() clears the recorded questions and the picked folder and restores the answer Yes before
 * every test function. Runner errors and conflict questions are caught through the runner's
 * showErrors and askConflict hooks, and outcomes are checked by listing folder entries and reading
 * file contents.
 */
#include "copytodialog.h"
#include "fileoperationrunner.h"
#include "renamedialog.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

class TestFileDialogs : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void extensionOf_data();
    void extensionOf();
    void rename_data();
    void rename();
    void renameNeverReplacesAnotherCaseOfTheName();
    void newFolder_data();
    void newFolder();
    void copyToListsNamesOfTheFolderOnly();
    void copyToListIsPrunedWithDel();
    void emptyCopyToListDoesNothing();
    void copyToMakesTheTargetOnRequest();
    void targetInsideASourceFolderIsRefused();
    void conflicts_data();
    void conflicts();
    void failureHalfWayLosesNothing();
    void moveAcrossDevices();

private:
    // The hooks capture this, so they read m_answer and m_picked when a question is asked, not
    // when prompts() was called; a test may change them between actions on the same dialog.
    FileDialogPrompts prompts();
    QStringList m_asked; // "caption|text"
    // Restored to Yes by init(); a test that needs No sets it before the action that asks.
    QMessageBox::StandardButton m_answer = QMessageBox::Yes;
    // An empty value stands for a cancelled picker.
    QString m_picked;
    // Not reset by init(); each check reads it right after calling selectPath.
    QString m_pickerStart;
};

// QVERIFY2 in a void helper returns only from the helper on failure, so the caller carries on and
// the failure shows up again as wrong entries or contents.
static void touch(const QString &path, const QByteArray &data = "x")
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
    f.write(data);
}

static QByteArray contents(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened reads as "<missing>", so a comparison fails rather than
    // matching an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

static QStringList entries(const QString &folder)
{
    // Hidden and system entries are listed too, so a pipe or dot file shows up. The name sort is
    // case-sensitive, which gives the fixed order the expected lists use: "a.PNG" comes before
    // "a.b" because 'P' sorts before 'b'.
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

void TestFileDialogs::init()
{
    m_asked.clear();
    m_answer = QMessageBox::Yes;
    m_picked.clear();
}

FileDialogPrompts TestFileDialogs::prompts()
{
    FileDialogPrompts p;
    p.ask = [this](QWidget *, QMessageBox::Icon, const QString &caption, const QString &text,
                   QMessageBox::StandardButtons) {
        m_asked << caption + u'|' + text;
        return m_answer;
    };
    p.selectFolder = [this](QWidget *, const QString &, const QString &start) {
        m_pickerStart = start;
        return m_picked;
    };
    return p;
}

void TestFileDialogs::extensionOf_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("extension");
    // Only the part after the last dot counts, lower-cased and with its dot: "a.tar.GZ" gives
    // ".gz". A leading dot counts as well, so ".hidden" is its own extension.
    QTest::newRow("plain") << "photo.JPG"
                           << ".jpg";
    QTest::newRow("two dots") << "a.tar.GZ"
                              << ".gz";
    QTest::newRow("none") << "photo"
                          << "";
    QTest::newRow("dot file") << ".hidden"
                              << ".hidden";
}

void TestFileDialogs::extensionOf()
{
    QFETCH(QString, name);
    QFETCH(QString, extension);
    QCOMPARE(::extensionOf(name), extension);
}

void TestFileDialogs::rename_data()
{
    QTest::addColumn<bool>("isFile");
    QTest::addColumn<QString>("oldName");
    QTest::addColumn<QString>("newName");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("asked");     // the caption of the one question, or ""
    QTest::addColumn<bool>("closed");       // the dialog closed with Ok
    QTest::addColumn<QStringList>("after"); // the folder's entries afterwards

    // Answers go through an int column; rename() casts them back to StandardButton.
    const int yes = QMessageBox::Yes;
    const int no = QMessageBox::No;
    // "b.png" and the folder "a.b" are there in every case.
    QTest::newRow("same name") << true << "a.png"
                               << "a.png" << yes << "" << true
                               << QStringList{"a.b", "a.png", "b.png"};
    // A change only in letter case is not an extension change: no Warning is asked and the file
    // becomes "a.PNG".
    QTest::newRow("letter case only, no warning")
        << true << "a.png"
        << "a.PNG" << yes << "" << true << QStringList{"a.PNG", "a.b", "b.png"};
    QTest::newRow("extension changed, declined")
        << true << "a.png"
        << "a.jpg" << no << "Warning" << false << QStringList{"a.b", "a.png", "b.png"};
    QTest::newRow("extension dropped, accepted")
        << true << "a.png"
        << "a" << yes << "Warning" << true << QStringList{"a", "a.b", "b.png"};
    // For a folder the dot part is no extension, so the rename goes through without a question
    // even though the answer is No.
    QTest::newRow("folder's dot part changes freely")
        << false << "a.b"
        << "a.c" << no << "" << true << QStringList{"a.c", "a.png", "b.png"};
    // In every Error row the dialog asks one question, stays open and leaves the folder as it was;
    // the answer given has no effect.
    QTest::newRow("name in use") << true << "a.png"
                                 << "b.png" << yes << "Error" << false
                                 << QStringList{"a.b", "a.png", "b.png"};
    QTest::newRow("empty") << true << "a.png"
                           << "" << yes << "Error" << false << QStringList{"a.b", "a.png", "b.png"};
    QTest::newRow("slash") << true << "a.png"
                           << "sub/a.png" << yes << "Error" << false
                           << QStringList{"a.b", "a.png", "b.png"};
    // The explicit length 7 keeps the embedded NUL, which a length-less string would cut off.
    QTest::newRow("nul") << true << "a.png" << QString::fromUtf8("a\0b.png", 7) << yes << "Error"
                         << false << QStringList{"a.b", "a.png", "b.png"};
    QTest::newRow("dot") << false << "a.b"
                         << "." << yes << "Error" << false << QStringList{"a.b", "a.png", "b.png"};
    QTest::newRow("dot dot") << false << "a.b"
                             << ".." << yes << "Error" << false
                             << QStringList{"a.b", "a.png", "b.png"};
}

void TestFileDialogs::rename()
{
    QFETCH(bool, isFile);
    QFETCH(QString, oldName);
    QFETCH(QString, newName);
    QFETCH(int, answer);
    QFETCH(QString, asked);
    QFETCH(bool, closed);
    QFETCH(QStringList, after);

    QTemporaryDir dir;
    touch(dir.filePath("a.png"), "a");
    touch(dir.filePath("b.png"), "b");
    QVERIFY(QDir(dir.path()).mkdir("a.b"));
    QWidget owner;
    FileOperationRunner runner(&owner);
    QStringList runnerErrors;
    runner.showErrors = [&](const QString &, const QString &text) { runnerErrors << text; };
    m_answer = QMessageBox::StandardButton(answer);

    // tryAccept is called directly, so no event loop runs; result() then shows whether it
    // accepted.
    RenameDialog dialog(&runner, isFile, dir.path(), oldName, nullptr, prompts());
    QCOMPARE(dialog.windowTitle(), QString("Rename"));
    QCOMPARE(dialog.EditNewName->text(), oldName);
    dialog.EditNewName->setText(newName);
    dialog.tryAccept();

    // One question when a caption is expected, none otherwise. The prefix includes the '|' so
    // "Error" cannot match a longer caption.
    QCOMPARE(m_asked.size(), asked.isEmpty() ? 0 : 1);
    if (!asked.isEmpty())
        QVERIFY2(m_asked.first().startsWith(asked + u'|'), qPrintable(m_asked.first()));
    if (asked == u"Warning")
        QCOMPARE(m_asked.first(),
                 QString("Warning|Extended name has been changed!\r\nAre you sure?"));
    QCOMPARE(dialog.result() == QDialog::Accepted, closed);
    // In every row a refusal comes from the dialog's own question, never from the runner's error
    // display.
    QVERIFY(runnerErrors.isEmpty());
    QCOMPARE(entries(dir.path()), after);
    // Whatever the name now is, the file holds what it held.
    QVERIFY(after.contains("b.png") && contents(dir.filePath("b.png")) == "b");
}

void TestFileDialogs::renameNeverReplacesAnotherCaseOfTheName()
{
    // On a file system where letter case counts, "a.JPG" and "a.jpg" are
    // two files: renaming one to the other must not replace it.
    QTemporaryDir dir;
    touch(dir.filePath("a.JPG"), "upper");
    touch(dir.filePath("a.jpg"), "lower");
    QWidget owner;
    FileOperationRunner runner(&owner);
    QStringList runnerErrors;
    runner.showErrors = [&](const QString &, const QString &text) { runnerErrors << text; };
    // Here the refusal comes from the runner: exactly one runner error mentioning "already
    // exists", and both files keep their bytes.
    RenameDialog dialog(&runner, true, dir.path(), "a.JPG", nullptr, prompts());
    dialog.EditNewName->setText("a.jpg");
    dialog.tryAccept();
    QVERIFY(dialog.result() != QDialog::Accepted);
    QCOMPARE(runnerErrors.size(), 1);
    QVERIFY2(runnerErrors.first().contains("already exists"), qPrintable(runnerErrors.first()));
    QCOMPARE(contents(dir.filePath("a.JPG")), QByteArray("upper"));
    QCOMPARE(contents(dir.filePath("a.jpg")), QByteArray("lower"));
}

void TestFileDialogs::newFolder_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason"); // after "Can not create folder!\r\n"; "" when made
    QTest::newRow("made") << "new folder"
                          << "";
    QTest::newRow("empty at start") << ""
                                    << "The name is empty.";
    QTest::newRow("folder exists") << "old"
                                   << "An item named \"old\" already exists.";
    QTest::newRow("file exists") << "f.jpg"
                                 << "An item named \"f.jpg\" already exists.";
    // Although "old" exists, the name is refused for its slash; the check on old's entries shows
    // that nothing was made inside it.
    QTest::newRow("slash, even below an existing folder") << "old/inner"
                                                          << "A name cannot contain \"/\".";
    QTest::newRow("nul") << QString::fromUtf8("a\0b", 3)
                         << "A name cannot contain a NUL character.";
    QTest::newRow("dot") << "."
                         << "\".\" cannot be used as a name.";
    QTest::newRow("dot dot") << ".."
                             << "\"..\" cannot be used as a name.";
}

void TestFileDialogs::newFolder()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("old"));
    touch(dir.filePath("f.jpg"));
    const QStringList before = entries(dir.path());

    // This dialog takes no runner; on success createdPath() gives the full path of the new folder.
    NewFolderDialog dialog(dir.path(), nullptr, prompts());
    QCOMPARE(dialog.windowTitle(), QString("New Folder"));
    QVERIFY(dialog.EditNewName->text().isEmpty());
    dialog.EditNewName->setText(name);
    dialog.tryAccept();
    if (reason.isEmpty()) {
        QVERIFY(m_asked.isEmpty());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.createdPath(), dir.filePath(name));
        QVERIFY(QFileInfo(dir.filePath(name)).isDir());
    } else {
        // Each failure is a single Error question: the fixed first line, CRLF, then the reason
        // from the data row.
        QCOMPARE(m_asked, QStringList{"Error|Can not create folder!\r\n" + reason});
        QVERIFY(dialog.result() != QDialog::Accepted);
        QCOMPARE(entries(dir.path()), before);
        // Nothing may appear inside "old" in any failing row, not only in the slash row.
        QVERIFY(entries(dir.filePath("old")).isEmpty());
    }
}

void TestFileDialogs::copyToListsNamesOfTheFolderOnly()
{
    QTemporaryDir dir;
    touch(dir.filePath("b.jpg"));
    QVERIFY(QDir(dir.path()).mkdir("sub"));
    touch(dir.filePath("sub/inner.jpg"));
    // Both modes share the filtering and the picker; only the caption, the button text and the
    // message differ.
    for (const bool move : {false, true}) {
        // Of the six names, only "b.jpg" and "sub" are kept, in the order given. "gone.jpg" does
        // not exist, "sub/inner.jpg" and ".." are not plain entries of the folder, and "" is
        // dropped.
        CopyToDialog dialog(nullptr, {"b.jpg", "gone.jpg", "sub", "sub/inner.jpg", "..", ""},
                            dir.path(), move, nullptr, prompts());
        QCOMPARE(dialog.listedNames(), (QStringList{"b.jpg", "sub"}));
        QCOMPARE(dialog.EditFrom->text(), dir.path() + "/");
        QVERIFY(dialog.EditTo->text().isEmpty());
        QCOMPARE(dialog.windowTitle(), QString(move ? "Move To" : "Copy To"));
        QCOMPARE(dialog.BtnDo->text(), QString(move ? "Move" : "Copy"));
        QCOMPARE(dialog.LabelMsg->text(), QString(move ? "Select path and click button \"Move\""
                                                       : "Select path and click button \"Copy\""));
        // The picker starts at the target when it is a folder, else at the source.
        m_picked = dir.filePath("sub");
        dialog.selectPath();
        // The target is still empty, so the picker starts at the source shown with its trailing
        // slash.
        QCOMPARE(m_pickerStart, dir.path() + "/");
        QCOMPARE(dialog.EditTo->text(), dir.filePath("sub"));
        QCOMPARE(dialog.EditTo->toolTip(), dir.filePath("sub"));
        // An empty return acts as a cancel: the target keeps the earlier pick, and the picker now
        // starts there because it is a folder.
        m_picked.clear(); // cancelled
        dialog.selectPath();
        QCOMPARE(m_pickerStart, dir.filePath("sub"));
        QCOMPARE(dialog.EditTo->text(), dir.filePath("sub"));
    }
}

void TestFileDialogs::copyToListIsPrunedWithDel()
{
    QTemporaryDir dir;
    for (const char *n : {"a.jpg", "b.jpg", "c.jpg"})
        touch(dir.filePath(n));
    CopyToDialog dialog(nullptr, {"a.jpg", "b.jpg", "c.jpg"}, dir.path(), false, nullptr,
                        prompts());
    // Shown so that key clicks reach the list widget. Delete with one row selected asks once, and
    // No keeps all three names.
    dialog.show();
    dialog.ListFiles->item(1)->setSelected(true);
    m_answer = QMessageBox::No;
    QTest::keyClick(dialog.ListFiles, Qt::Key_Delete);
    QCOMPARE(m_asked,
             QStringList{"Warning|Selected items will be deleted from list, are you sure?"});
    QCOMPARE(dialog.listedNames().size(), 3);
    m_answer = QMessageBox::Yes;
    QTest::keyClick(dialog.ListFiles, Qt::Key_Delete);
    QCOMPARE(dialog.listedNames(), (QStringList{"a.jpg", "c.jpg"}));
    // Nothing selected: no question. The files themselves stay.
    dialog.ListFiles->clearSelection();
    QTest::keyClick(dialog.ListFiles, Qt::Key_Delete);
    // The count stays at two: the third Delete, with nothing selected, asked nothing.
    QCOMPARE(m_asked.size(), 2);
    // Removing names from the list never deletes the files.
    QCOMPARE(entries(dir.path()), (QStringList{"a.jpg", "b.jpg", "c.jpg"}));
}

void TestFileDialogs::emptyCopyToListDoesNothing()
{
    QTemporaryDir dir;
    touch(dir.filePath("a.jpg"));
    QWidget owner;
    FileOperationRunner runner(&owner);
    CopyToDialog dialog(&runner, {"a.jpg"}, dir.path(), true, nullptr, prompts());
    // With every name removed the action button is disabled. runOperation, called anyway, must
    // neither ask about the missing target nor create it.
    dialog.ListFiles->selectAll();
    dialog.removeSelected();
    QVERIFY(!dialog.BtnDo->isEnabled());
    dialog.EditTo->setText(dir.filePath("missing"));
    m_asked.clear();
    dialog.runOperation();
    QVERIFY(m_asked.isEmpty());
    QVERIFY(!QFileInfo::exists(dir.filePath("missing")));
    QCOMPARE(entries(dir.path()), QStringList{"a.jpg"});
}

void TestFileDialogs::copyToMakesTheTargetOnRequest()
{
    QTemporaryDir dir;
    touch(dir.filePath("a.jpg"), "a");
    QVERIFY(QDir(dir.path()).mkdir("sub"));
    touch(dir.filePath("sub/inner.jpg"), "i");
    QWidget owner;
    FileOperationRunner runner(&owner);
    const QString target = dir.filePath("out");
    CopyToDialog dialog(&runner, {"a.jpg", "sub"}, dir.path(), false, nullptr, prompts());

    // Declined: nothing is made, the dialog stays.
    dialog.EditTo->setText(target);
    m_answer = QMessageBox::No;
    dialog.runOperation();
    // The question quotes the absolute target and is compared verbatim, CRLF included.
    QCOMPARE(m_asked, QStringList{"Information|\"" + target +
                                  "\" not exists,\r\nwill be created, are you sure?"});
    QVERIFY(!QFileInfo::exists(target));
    QVERIFY(dialog.result() != QDialog::Accepted);

    // Two levels down: only one folder is made, so that fails.
    m_asked.clear();
    m_answer = QMessageBox::Yes;
    dialog.EditTo->setText(dir.filePath("x/y"));
    dialog.runOperation();
    // After the Yes to creation, making "x/y" fails because "x" is missing; that Error is the last
    // question, and no part of the path is left behind.
    QCOMPARE(m_asked.last(), "Error|Cannot create \"" + dir.filePath("x/y") + "\"");
    QVERIFY(!QFileInfo::exists(dir.filePath("x")));
    QVERIFY(dialog.result() != QDialog::Accepted);

    // A relative path is not guessed at.
    m_asked.clear();
    dialog.EditTo->setText("out");
    dialog.runOperation();
    // A relative "out" gets exactly one question, and nothing is made at the absolute target.
    QCOMPARE(m_asked.size(), 1);
    QVERIFY(!QFileInfo::exists(target));

    // m_answer is still Yes, so creation is accepted and the copy runs. "sub" arrives with its
    // contents, and since this is a copy the sources stay next to the new "out".
    m_asked.clear();
    dialog.EditTo->setText(target);
    dialog.runOperation();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(entries(target), (QStringList{"a.jpg", "sub"}));
    QCOMPARE(contents(target + "/sub/inner.jpg"), QByteArray("i"));
    QCOMPARE(entries(dir.path()), (QStringList{"a.jpg", "out", "sub"}));
}

void TestFileDialogs::targetInsideASourceFolderIsRefused()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath("album/inner"));
    touch(dir.filePath("album/a.jpg"));
    touch(dir.filePath("b.jpg"));
    // "link" is a symbolic link to "album", so "link/inner" reaches album/inner by another path.
    QVERIFY(QFile::link(dir.filePath("album"), dir.filePath("link")));
    QWidget owner;
    FileOperationRunner runner(&owner);
    // Each target lies inside "album": the folder itself, a subfolder, a child not yet made, and
    // the subfolder reached through the link. Every one is refused before anything moves,
    // including "b.jpg", which alone could have gone.
    for (const QString &target : {dir.filePath("album"), dir.filePath("album/inner"),
                                  dir.filePath("album/new"), dir.filePath("link/inner")}) {
        m_asked.clear();
        // A fresh dialog each round, so one refusal cannot change the next round's list or result.
        CopyToDialog dialog(&runner, {"b.jpg", "album"}, dir.path(), true, nullptr, prompts());
        dialog.EditTo->setText(target);
        dialog.runOperation();
        QCOMPARE(m_asked, QStringList{"Error|\"album\" cannot be copied or moved into itself."});
        QVERIFY(dialog.result() != QDialog::Accepted);
        QCOMPARE(entries(dir.filePath("album")), (QStringList{"a.jpg", "inner"}));
        QVERIFY(QFile::exists(dir.filePath("b.jpg")));
    }
    // An empty string means no source holds the target. "albums" only shares a prefix with
    // "album", and a path under the file "b.jpg" is not held by it.
    QCOMPARE(sourceHoldingTarget({dir.filePath("album")}, dir.filePath("albums")), QString());
    QCOMPARE(sourceHoldingTarget({dir.filePath("b.jpg")}, dir.filePath("b.jpg/x")), QString());
}

void TestFileDialogs::conflicts_data()
{
    QTest::addColumn<bool>("move");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QByteArray>("targetB"); // what "b.jpg" holds in the target afterwards
    QTest::addColumn<QStringList>("target");
    QTest::addColumn<QStringList>("source");
    const QStringList all{"a.jpg", "b.jpg", "c.jpg"};
    QTest::newRow("copy, replace")
        << false << int(ConflictAnswer::Replace) << QByteArray("new b") << all << all;
    QTest::newRow("copy, skip") << false << int(ConflictAnswer::Skip) << QByteArray("old b") << all
                                << all;
    // Cancel stops the batch at "b.jpg": "a.jpg" is already done and "c.jpg" is never touched, so
    // the target lacks "c.jpg" and a move leaves "b.jpg" and "c.jpg" in the source.
    QTest::newRow("copy, cancel") << false << int(ConflictAnswer::Cancel) << QByteArray("old b")
                                  << QStringList{"a.jpg", "b.jpg"} << all;
    QTest::newRow("move, replace")
        << true << int(ConflictAnswer::Replace) << QByteArray("new b") << all << QStringList{};
    // Skip on a move leaves the unmoved "b.jpg" in the source, still holding "new b".
    QTest::newRow("move, skip") << true << int(ConflictAnswer::Skip) << QByteArray("old b") << all
                                << QStringList{"b.jpg"};
    QTest::newRow("move, cancel") << true << int(ConflictAnswer::Cancel) << QByteArray("old b")
                                  << QStringList{"a.jpg", "b.jpg"} << QStringList{"b.jpg", "c.jpg"};
}

void TestFileDialogs::conflicts()
{
    QFETCH(bool, move);
    QFETCH(int, answer);
    QFETCH(QByteArray, targetB);
    QFETCH(QStringList, target);
    QFETCH(QStringList, source);
    QTemporaryDir from;
    QTemporaryDir to;
    touch(from.filePath("a.jpg"), "a");
    touch(from.filePath("b.jpg"), "new b");
    touch(from.filePath("c.jpg"), "c");
    touch(to.filePath("b.jpg"), "old b");
    QWidget owner;
    FileOperationRunner runner(&owner);
    QStringList conflicts;
    // Records the target's file name for each clash and gives the row's answer; only "b.jpg" may
    // clash. showErrors is silenced so no message box appears.
    runner.askConflict = [&](const QString &, const QString &t) {
        conflicts << QFileInfo(t).fileName();
        return ConflictAnswer(answer);
    };
    runner.showErrors = [](const QString &, const QString &) {};
    CopyToDialog dialog(&runner, {"a.jpg", "b.jpg", "c.jpg"}, from.path(), move, nullptr,
                        prompts());
    dialog.EditTo->setText(to.path());
    dialog.runOperation();
    // Even a cancelled batch closes the dialog as Accepted.
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(conflicts, QStringList{"b.jpg"});
    QCOMPARE(entries(to.path()), target);
    QCOMPARE(entries(from.path()), source);
    QCOMPARE(contents(to.filePath("b.jpg")), targetB);
    if (source.contains("b.jpg"))
        QCOMPARE(contents(from.filePath("b.jpg")), QByteArray("new b"));
}

void TestFileDialogs::failureHalfWayLosesNothing()
{
    // A pipe cannot be copied like a file, and a file that vanished after
    // it was listed cannot be read at all: both fail in the middle of the
    // batch, the rest is copied, and every failure is named once.
    QTemporaryDir from;
    QTemporaryDir to;
    touch(from.filePath("a.jpg"), "a");
    // mkfifo makes a named pipe with owner read/write and returns 0 on success.
    QCOMPARE(::mkfifo(QFile::encodeName(from.filePath("b.pipe")).constData(), 0600), 0);
    touch(from.filePath("c.jpg"), "c");
    QVERIFY(QDir(from.path()).mkdir("d"));
    touch(from.filePath("d/e.jpg"), "e");
    touch(from.filePath("f.jpg"), "f");
    QWidget owner;
    FileOperationRunner runner(&owner);
    QStringList errors;
    runner.showErrors = [&](const QString &, const QString &text) { errors << text; };
    CopyToDialog dialog(&runner, {"a.jpg", "b.pipe", "c.jpg", "d", "f.jpg"}, from.path(), false,
                        nullptr, prompts());
    QCOMPARE(dialog.listedNames().size(), 5);
    // "c.jpg" was listed when the dialog was built and is removed only now, so it fails when the
    // batch reaches it.
    QVERIFY(QFile::remove(from.filePath("c.jpg")));
    dialog.EditTo->setText(to.path());
    dialog.runOperation();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // Both failures come in one showErrors call, each naming its full source path followed by ":
    // ".
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().contains(from.filePath("b.pipe") + ": "), qPrintable(errors.first()));
    QVERIFY2(errors.first().contains(from.filePath("c.jpg") + ": "), qPrintable(errors.first()));
    // "d" and "f.jpg" come after the failures and are still copied, so one failure does not stop
    // the batch; as a copy, the source keeps everything but the removed "c.jpg".
    QCOMPARE(entries(to.path()), (QStringList{"a.jpg", "d", "f.jpg"}));
    QCOMPARE(contents(to.filePath("d/e.jpg")), QByteArray("e"));
    QCOMPARE(entries(from.path()), (QStringList{"a.jpg", "b.pipe", "d", "f.jpg"}));
}

void TestFileDialogs::moveAcrossDevices()
{
    // mount needs root; otherwise the test is skipped rather than failed.
    if (::geteuid() != 0)
        QSKIP("Mounting a second file system needs root.");
    QTemporaryDir from;
    QTemporaryDir mountPoint;
    // A 4 MiB tmpfs on the temporary folder is a separate file system, so a plain rename cannot
    // reach it (the kernel refuses with EXDEV).
    if (::mount("tmpfs", QFile::encodeName(mountPoint.path()).constData(), "tmpfs", 0, "size=4m") !=
        0)
        QSKIP("A tmpfs cannot be mounted here.");
    // Guard whose destructor detaches the mount on every way out, including a failed check that
    // returns early. Declared after mountPoint, it is destroyed before the folder is removed.
    struct Unmount
    {
        QString path;
        ~Unmount() { ::umount2(QFile::encodeName(path).constData(), MNT_DETACH); }
    } unmount{mountPoint.path()};
    const QString to = mountPoint.path();

    touch(from.filePath("a.jpg"), "a");
    QVERIFY(QDir(from.path()).mkpath("album/inner"));
    touch(from.filePath("album/inner/b.jpg"), "b");
    // A folder holding something that cannot be copied is copied as far
    // as it goes, and kept where it was.
    QVERIFY(QDir(from.path()).mkdir("broken"));
    touch(from.filePath("broken/c.jpg"), "c");
    QCOMPARE(::mkfifo(QFile::encodeName(from.filePath("broken/d.pipe")).constData(), 0600), 0);
    QWidget owner;
    FileOperationRunner runner(&owner);
    QStringList errors;
    runner.showErrors = [&](const QString &, const QString &text) { errors << text; };
    CopyToDialog dialog(&runner, {"a.jpg", "album", "broken"}, from.path(), true, nullptr,
                        prompts());
    dialog.EditTo->setText(to);
    dialog.runOperation();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // Only the pipe fails, and it is reported once.
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().contains("d.pipe"), qPrintable(errors.first()));
    QCOMPARE(contents(to + "/a.jpg"), QByteArray("a"));
    QCOMPARE(contents(to + "/album/inner/b.jpg"), QByteArray("b"));
    QCOMPARE(contents(to + "/broken/c.jpg"), QByteArray("c"));
    // "a.jpg" and "album" were moved whole, while "broken" was copied as far as it went and kept
    // in the source with both of its entries.
    QCOMPARE(entries(from.path()), QStringList{"broken"});
    QCOMPARE(entries(from.filePath("broken")), (QStringList{"c.jpg", "d.pipe"}));
}

QTEST_MAIN(TestFileDialogs)
#include "tst_filedialogs.moc"
