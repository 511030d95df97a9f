// The about box of both programs, opened through each program's About
// command: caption, links, licence and the libraries named with versions.
#include "aboutdialog.h"
#include "commands.h"
#include "mainwindow.h"
#include "thumbslibraries.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

// Two checks of the about box: one goes through a real main window and its About command, the
// other builds the box directly for each program and inspects its widgets.
class TestAboutDialog : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void viewerCommandShowsIt();
    void eachProgram_data();
    void eachProgram();
};

// The viewer's About command (5005) opens the box modally; Ok closes it.
void TestAboutDialog::viewerCommandShowsIt()
{
    // The window gets an empty temporary folder as its data path; QTemporaryDir deletes it when
    // the test returns.
    QTemporaryDir data;
    MainWindow window(data.path());
    ViewerDialogs dialogs = window.dialogs();
    // The order matters: About stays disabled until connectPropertiesAndAbout has filled the
    // dialogs and setDialogs has handed them back to the window.
    QVERIFY(!window.commands()->action(Cmd::About)->isEnabled()); // nothing to open yet
    // The box receives the imaging libraries plus the thumbnail database's library entry; the
    // later check looks for "libgsf " in the text built from this list.
    connectPropertiesAndAbout(dialogs, AboutProgram::Viewer, QStringLiteral("https://orvane.org/"),
                              imagingLibraryVersions() << thumbsDbLibraryVersion());
    window.setDialogs(dialogs);
    window.show();
    QAction *about = window.commands()->action(Cmd::About);
    QVERIFY(about->isEnabled());
    QVERIFY(window.commands()->action(Cmd::ImageProperties));

    QString caption;
    QString libraries;
    // about->trigger() runs the box modally and blocks in its own event loop, so the checks are
    // queued first. The zero-delay timer fires inside that loop, reads the caption and library
    // text from the active modal AboutDialog and clicks Ok to end it. If no AboutDialog is the
    // active modal widget, it returns early and both strings stay empty, so the comparisons below
    // fail.
    QTimer::singleShot(0, this, [&] {
        auto *box = qobject_cast<AboutDialog *>(QApplication::activeModalWidget());
        if (!box)
            return;
        caption = box->windowTitle();
        libraries = box->LabelLibraries->text();
        QTest::mouseClick(box->BtnOk, Qt::LeftButton);
    });
    about->trigger(); // returns when the box is closed
    QCOMPARE(caption, QStringLiteral("About Vimago Free Image Viewer"));
    QVERIFY2(libraries.contains(QStringLiteral("libgsf ")), qPrintable(libraries));
}

// Each row pairs a program with the window caption its box must show.
void TestAboutDialog::eachProgram_data()
{
    QTest::addColumn<AboutProgram>("program");
    QTest::addColumn<QString>("caption");
    QTest::newRow("viewer") << AboutProgram::Viewer << "About Vimago Free Image Viewer";
    QTest::newRow("editor") << AboutProgram::Editor << "About Vimago Editor";
}

void TestAboutDialog::eachProgram()
{
    QFETCH(AboutProgram, program);
    QFETCH(QString, caption);

    const QList<LibraryVersion> libraries = imagingLibraryVersions();
    // Built directly, not through a window, so openUrl can be replaced before the box is shown.
    AboutDialog box(program, QStringLiteral("https://orvane.org/"), libraries);
    QList<QUrl> opened;
    // Records each link instead of opening it; returning true reports the open as done.
    box.openUrl = [&](const QUrl &url) {
        opened << url;
        return true;
    };
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QCOMPARE(box.windowTitle(), caption);
    QVERIFY(!box.ImageLogo->pixmap().isNull());
    QVERIFY(box.BtnOk->isDefault());

    // Each link shows its address after the caption and opens it.
    const QRegularExpression href(QStringLiteral("href=\"([^\"]+)\""));
    const QList<QPair<QLabel *, QString>> links{
        {box.LabelHomePage, QStringLiteral("https://orvane.org/")},
        {box.LabelEmail, QStringLiteral("mailto:contact@orvane.org")}};
    // For both labels, the href in the rich text must equal the expected address, and emitting
    // linkActivated with it must reach openUrl. The list comparison after the loop also fixes the
    // order: home page first, then e-mail.
    for (const auto &[label, url] : links) {
        const QRegularExpressionMatch m = href.match(label->text());
        QVERIFY(m.hasMatch());
        QCOMPARE(m.captured(1), url);
        Q_EMIT label->linkActivated(m.captured(1));
    }
    QCOMPARE(opened, (QList<QUrl>{QUrl(QStringLiteral("https://orvane.org/")),
                                  QUrl(QStringLiteral("mailto:contact@orvane.org"))}));
    QVERIFY(box.LabelHomePage->text().startsWith(QStringLiteral("Homepage:")));
    QVERIFY(box.LabelEmail->text().startsWith(QStringLiteral("Email:")));

    QVERIFY(box.LabelLicence->text().contains(QStringLiteral("GPL-3.0-or-later")));
    // Every library linked in, with the version its headers give.
    const QStringList expected{"Qt",         "libjpeg-turbo", "Exiv2", "LibRaw", "OpenJPEG",
                               "Little CMS", "libtiff",       "zlib",  "zstd"};
    for (const QString &name : expected) {
        // The name is escaped so it matches literally, then needs a space and at least major.minor
        // digits: "zstd 1.5" matches, a bare "zstd" does not.
        const QRegularExpression named(QRegularExpression::escape(name) +
                                       QStringLiteral(" \\d+\\.\\d+"));
        QVERIFY2(named.match(box.LabelLibraries->text()).hasMatch(),
                 qPrintable(box.LabelLibraries->text()));
    }

    // Escape rejects the dialog, which hides it.
    QTest::keyClick(&box, Qt::Key_Escape);
    QVERIFY(!box.isVisible());
}

QTEST_MAIN(TestAboutDialog)
#include "tst_aboutdialog.moc"
