// The real programs' windows on an X display: each carries the program's own
// icon (the pictures installed in the hicolor theme, not Qt's stand-in) and
// the window class its desktop entry names, so task bars and docks show the
// right icon and group the window under the right entry.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Waits up to 20 s, kills a hung tool, and returns only its trimmed standard output; standard
// error is not read.
QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished();
    }
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The pictures of a window's _NET_WM_ICON: width, height, then width x height
// ARGB values, one picture after the other.
QList<QImage> windowIcons(const QString &window)
{
    // The 32c format with =$0+ makes xprop print every value of the property as one comma
    // separated list after an equals sign.
    const QString text =
        run(QStringLiteral("xprop"),
            {QStringLiteral("-id"), window, QStringLiteral("-notype"), QStringLiteral("-f"),
             QStringLiteral("_NET_WM_ICON"), QStringLiteral("32c"), QStringLiteral("=$0+"),
             QStringLiteral("_NET_WM_ICON")});
    QList<quint32> values;
    for (const QString &v : text.section(u'=', 1).split(u',', Qt::SkipEmptyParts))
        values << v.trimmed().toUInt();
    QList<QImage> icons;
    // Each picture needs a two value header; a non-positive size or too few values left ends the
    // parse rather than reading past the list.
    for (qsizetype i = 0; i + 2 <= values.size();) {
        const int w = int(values[i]);
        const int h = int(values[i + 1]);
        i += 2;
        if (w <= 0 || h <= 0 || i + qsizetype(w) * h > values.size())
            break;
        QImage image(w, h, QImage::Format_ARGB32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                image.setPixel(x, y, values[i++]);
        icons << image;
    }
    return icons;
}

// The value of a key in the [Desktop Entry] group.
QString desktopKey(const QString &path, const QString &key)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    for (const QByteArray &line : f.readAll().split('\n')) {
        // The first line starting with the key and an equals sign anywhere in the file wins.
        if (line.startsWith(key.toUtf8() + '='))
            return QString::fromUtf8(line.mid(key.size() + 1)).trimmed();
    }
    return QString();
}

// Allows a difference of 2 per channel for rounding in conversions; colour is compared only where
// the first image is not fully transparent, since a transparent pixel's colour is not seen.
bool samePixels(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return false;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            if (qAbs(qAlpha(p) - qAlpha(q)) > 2 ||
                (qAlpha(p) > 0 && (qAbs(qRed(p) - qRed(q)) > 2 || qAbs(qGreen(p) - qGreen(q)) > 2 ||
                                   qAbs(qBlue(p) - qBlue(q)) > 2)))
                return false;
        }
    }
    return true;
}

} // namespace

class TestProgramWindows : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void iconAndClass_data();
    void iconAndClass();
};

void TestProgramWindows::iconAndClass_data()
{
    QTest::addColumn<QString>("app");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("title"); // part of the main window's caption
    QTest::newRow("viewer") << "org.orvane.Orvane"
                            << "Orvane" << QStringList() << "Vimago Free Image Viewer";
    QTest::newRow("editor") << "org.orvane.VimagoEditor"
                            << "VimagoEditor"
                            << QStringList{QStringLiteral(ORVANE_CORPUS
                                                          "/exif/exifsamples_Canon_40D.jpg")}
                            << "Vimago Free Image Editor";
}

void TestProgramWindows::iconAndClass()
{
    QFETCH(QString, app);
    QFETCH(QString, program);
    QFETCH(QStringList, args);
    QFETCH(QString, title);

    // Without a display the real windows cannot appear; missing helper tools or corpus files also
    // skip rather than fail.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X display");
    for (const char *tool : {"xdotool", "xprop"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QSKIP("xdotool and xprop are needed");
    for (const QString &arg : args)
        if (!QFile::exists(arg))
            QSKIP("corpus missing");

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("run")));
    // Owner-only permissions on the runtime folder, as XDG_RUNTIME_DIR requires, so Qt does not
    // complain about it.
    QFile::setPermissions(dir.filePath(QStringLiteral("run")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Points the program at an empty scratch folder so the user's real files are not used.
    env.insert(QStringLiteral("ORVANE_HOME"), dir.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("run")));
    // An inherited platform such as offscreen would show no X window to find.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(QStringLiteral(ORVANE_BIN_DIR "/") + program, args);
    QVERIFY(process.waitForStarted());
    // Kills the program however the test ends, including a failed QVERIFY that returns early.
    auto stop = qScopeGuard([&] {
        process.kill();
        process.waitForFinished();
    });

    QString window;
    QElapsedTimer t;
    t.start();
    // Polls every 200 ms for up to 30 s, as the window takes time to map.
    while (window.isEmpty() && t.elapsed() < 30000) {
        QTest::qWait(200);
        // Fails at once if the program has exited instead of waiting out the timeout.
        QVERIFY(process.state() == QProcess::Running);
        // Matches windows of this process whose caption contains the title; if several match, the
        // first is used.
        window = run(QStringLiteral("xdotool"),
                     {QStringLiteral("search"), QStringLiteral("--pid"),
                      QString::number(process.processId()), QStringLiteral("--name"), title})
                     .section(u'\n', 0, 0);
    }
    QVERIFY2(!window.isEmpty(), "the main window did not appear");

    // The window class the desktop entry names.
    const QString wmClass =
        run(QStringLiteral("xprop"),
            {QStringLiteral("-id"), window, QStringLiteral("-notype"), QStringLiteral("WM_CLASS")});
    const QString entryClass =
        desktopKey(QStringLiteral(ORVANE_DESKTOP_DIR "/") + app + QStringLiteral(".desktop"),
                   QStringLiteral("StartupWMClass"));
    QVERIFY(!entryClass.isEmpty());
    // xprop prints WM_CLASS as the instance then the class, so the class is the last quoted string
    // and must equal StartupWMClass.
    QVERIFY2(wmClass.endsWith(QStringLiteral(", \"%1\"").arg(entryClass)), qPrintable(wmClass));

    // The icon: each size the theme has, exactly its installed picture.
    const QList<QImage> icons = windowIcons(window);
    QVERIFY(!icons.isEmpty());
    int matched = 0;
    for (const QImage &icon : icons) {
        // Looks up the theme picture installed for this icon's size.
        const QString file = QStringLiteral(ORVANE_ICON_DIR "/%1x%2/%3.png")
                                 .arg(icon.width())
                                 .arg(icon.height())
                                 .arg(app);
        // Sizes the theme lacks are skipped rather than failed.
        if (!QFile::exists(file))
            continue;
        const QImage installed = QImage(file).convertToFormat(QImage::Format_ARGB32);
        QVERIFY2(samePixels(icon, installed), qPrintable(file));
        ++matched;
    }
    // At least three sizes must match the installed pictures, so one chance match is not enough.
    QVERIFY2(matched >= 3, qPrintable(QString::number(matched)));
}

QTEST_MAIN(TestProgramWindows)
#include "tst_programwindows_e2e.moc"
