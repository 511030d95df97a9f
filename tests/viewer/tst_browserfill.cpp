// The grid with a folder listed on a worker: a huge folder shows its first
// screen before the grid mirrors all of it and before every detail is read,
// the entries take the details when they come, and a picture shown while the
// folder was being listed stays.
#include "browserrig.h"
#include "browserside.h"
#include "filelistmodel.h"
#include "thumbgrid.h"
#include "viewerside.h"

#include <QBoxLayout>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

class TestBrowserFill : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void hugeFolderShowsItsTopFirst();
    void pictureShownWhileListingStays();

private:
    QTemporaryDir *m_dir = nullptr;
    QWidget *m_window = nullptr;
    ViewerSettings m_settings;
    ViewerSide *m_viewer = nullptr;
    BrowserSide *m_browser = nullptr;
};

void TestBrowserFill::init()
{
    m_dir = new QTemporaryDir;
    m_settings = ViewerSettings();
    m_window = new QWidget;
    m_window->resize(900, 700);
    const BrowserRig rig = makeBrowserRig(m_window, m_settings, m_dir->filePath("cache"));
    m_viewer = rig.viewer;
    m_browser = rig.browser;
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
}

void TestBrowserFill::cleanup()
{
    delete m_window;
    delete m_dir;
}

void TestBrowserFill::hugeFolderShowsItsTopFirst()
{
    constexpr int Files = 20000;
    const QString folder = m_dir->filePath("huge");
    QDir().mkpath(folder);
    for (int i = 0; i < Files; ++i) {
        QFile f(folder + QStringLiteral("/f%1.txt").arg(i, 5, 10, QLatin1Char('0')));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    m_settings.LoadAllFile = true;
    m_browser->applyFilter();
    ThumbnailGrid *grid = m_browser->grid();
    QSignalSpy listed(m_browser->listModel(), &FileListModel::fillComplete);
    QVERIFY(m_browser->navigateToPath(folder));
    QVERIFY(listed.wait(10000));
    // The first screen is there, with its details; the rest follows.
    QVERIFY(grid->count() >= 100);
    QVERIFY(grid->count() < Files);
    QVERIFY(m_browser->listedFolder() != folder);
    QCOMPARE(grid->name(0), QString("f00000.txt"));
    QVERIFY(grid->info(0).contains("Size: 0 KB"));
    QVERIFY(m_browser->listModel()->detailsPending());

    QTRY_COMPARE_WITH_TIMEOUT(m_browser->listedFolder(), folder, 20000);
    QCOMPARE(grid->count(), Files);
    QCOMPARE(grid->name(Files - 1), QString("f19999.txt"));
    QTRY_VERIFY_WITH_TIMEOUT(!m_browser->listModel()->detailsPending(), 20000);
    for (int i : {FileListModel::FirstDetailedRows + 1, Files / 2, Files - 1})
        QVERIFY2(grid->info(i).contains("Size: 0 KB"), qPrintable(grid->info(i)));

    // Back to a small folder, the grid drops the rest of the huge one.
    QVERIFY(m_browser->navigateToPath(m_dir->path()));
    QTRY_COMPARE(m_browser->listedFolder(), m_dir->path());
    QCOMPARE(grid->count(), 2);
    QCOMPARE(grid->name(1), QString("huge"));
    QVERIFY(grid->info(1).startsWith(folder + "/|"));
}

void TestBrowserFill::pictureShownWhileListingStays()
{
    const QString folder = m_dir->filePath("many");
    QDir().mkpath(folder);
    for (int i = 0; i < 3000; ++i) {
        QFile f(folder + QStringLiteral("/g%1.jpg").arg(i, 4, 10, QLatin1Char('0')));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    const QString picture = m_dir->filePath("shown.png");
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::red);
    QVERIFY(image.save(picture));
    QSignalSpy listed(m_browser->listModel(), &FileListModel::fillComplete);
    QVERIFY(m_browser->navigateToPath(folder));
    m_viewer->showImageFile(picture, QString(), QString(), QString(), true);
    QVERIFY(listed.wait(10000));
    QCOMPARE(m_viewer->shownPath(), picture);

    // Without one, the viewer is cleared as the folder is shown.
    QVERIFY(m_browser->navigateToPath(m_dir->path()));
    QVERIFY(listed.wait(10000));
    QVERIFY(m_viewer->shownPath().isEmpty());
}

QTEST_MAIN(TestBrowserFill)
#include "tst_browserfill.moc"
