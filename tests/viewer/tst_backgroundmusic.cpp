/*
 * Tests BackgroundMusic and its music-list helpers against sound files made at start-up.
 * initTestCase writes sine-tone WAVs, encodes them with the external lame and oggenc programs, and
 * adds a noise file and a path that is never written. The list tests run without sound. Each
 * playback test skips itself when there is no audio output, except the one for giving up. The
 * playback tests watch the started signal for entry indices and reach the inner QMediaPlayer as a
 * child object, so positions and source changes can be checked.
 */
#include "backgroundmusic.h"

#include <QAudioDevice>
#include <QDir>
#include <QFile>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <cmath>

namespace {

// A mono 16-bit sine tone as a WAV file.
QByteArray toneWav(int milliseconds, double hz)
{
    // A 400 ms tone gives 22050 * 400 / 1000 = 8820 samples, so 17640 bytes of PCM at two bytes
    // each; 8000 keeps the peak well inside the qint16 range.
    const int rate = 22050;
    const int samples = rate * milliseconds / 1000;
    QByteArray pcm(samples * 2, Qt::Uninitialized);
    for (int i = 0; i < samples; ++i)
        qToLittleEndian<qint16>(qint16(8000 * std::sin(2 * M_PI * hz * i / rate)),
                                pcm.data() + 2 * i);
    // The 44-byte header follows the standard RIFF/WAVE layout. The RIFF size is 36 plus the data
    // size (17676 for the 400 ms tone), then a 16-byte fmt chunk with format 1 (PCM), one channel,
    // the rate, byte rate rate * 2 and block align 2 for mono 16-bit samples, then the data chunk
    // size.
    QByteArray h(44, '\0');
    auto put32 = [&](int at, quint32 v) { qToLittleEndian<quint32>(v, h.data() + at); };
    auto put16 = [&](int at, quint16 v) { qToLittleEndian<quint16>(v, h.data() + at); };
    memcpy(h.data(), "RIFF", 4);
    put32(4, quint32(36 + pcm.size()));
    memcpy(h.data() + 8, "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, 1);
    put32(24, rate);
    put32(28, rate * 2);
    put16(32, 2);
    put16(34, 16);
    memcpy(h.data() + 36, "data", 4);
    put32(40, quint32(pcm.size()));
    return h + pcm;
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// False when the program cannot start, runs past 30 s, crashes or exits non-zero, so a missing
// lame or oggenc fails the QVERIFY in initTestCase.
bool run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

class TestBackgroundMusic : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_mp3, m_ogg, m_long, m_garbage, m_missing;

    QString path(const QString &name) const { return m_dir.filePath(name); }
    // Returns the first QMediaPlayer among the object's children, or null. The tests compare the
    // pointers it returns across calls to tell whether the player was replaced.
    static QMediaPlayer *playerOf(BackgroundMusic &music)
    {
        return music.findChild<QMediaPlayer *>();
    }
    bool audio() const { return !QMediaDevices::audioOutputs().isEmpty(); }

private Q_SLOTS:
    void initTestCase();
    void musicList_data();
    void musicList();
    void writeMusicList();
    void advancesAndLoops();
    void oneFileRepeatsWithoutReopening();
    void pauseResumeKeepsPosition();
    void skipsUnplayable();
    void givesUpWhenNothingPlays();
    void stopAndPauseDoNotAdvance();
};

void TestBackgroundMusic::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(writeFile(path("short.wav"), toneWav(400, 440)));
    QVERIFY(writeFile(path("long.wav"), toneWav(4000, 330)));
    m_mp3 = path("short.mp3");
    m_ogg = path("short.ogg");
    m_long = path("long.mp3");
    // The MP3 and Ogg files need lame and oggenc on the PATH; without them the whole test case
    // stops here.
    QVERIFY(run("lame", {"--quiet", path("short.wav"), m_mp3}));
    QVERIFY(run("lame", {"--quiet", path("long.wav"), m_long}));
    QVERIFY(run("oggenc", {"--quiet", "-o", m_ogg, path("short.wav")}));
    m_garbage = path("garbage.mp3");
    // 20000 bytes in a fixed pattern of values 0 to 250, the same on every run, named .mp3 but not
    // decodable as one.
    QByteArray junk(20000, '\0');
    for (int i = 0; i < junk.size(); ++i)
        junk[i] = char((i * 7919 + 13) % 251);
    QVERIFY(writeFile(m_garbage, junk));
    // This path is never written, so it stands for a list entry whose file does not exist.
    m_missing = path("missing.mp3");
}

void TestBackgroundMusic::musicList_data()
{
    // %ABS% is a file outside Res named by its full path; "cwd.mp3" exists
    // only in the current folder.
    QTest::addColumn<QByteArray>("content");
    // entries is the number of entries readMusicList parses, checked or not; expected holds only
    // the paths loadMusicList keeps, where "res:" names a file under Res and "abs" the file
    // outside it.
    QTest::addColumn<int>("entries");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("checked relative in Res")
        << QByteArray("^in.mp3\n") << 1 << QStringList{"res:in.mp3"};
    QTest::newRow("CRLF") << QByteArray("^in.mp3\r\n^%ABS%\r\nin.mp3\r\n") << 3
                          << QStringList{"res:in.mp3", "abs"};
    QTest::newRow("order kept, last line unended")
        << QByteArray("^%ABS%\n^in.mp3") << 2 << QStringList{"abs", "res:in.mp3"};
    QTest::newRow("unchecked only") << QByteArray("in.mp3\n%ABS%\n") << 2 << QStringList{};
    QTest::newRow("bare check mark and blank lines dropped")
        << QByteArray("^\n\n^in.mp3\n  \n") << 1 << QStringList{"res:in.mp3"};
    QTest::newRow("relative name in the current folder only")
        << QByteArray("^cwd.mp3\n") << 1 << QStringList{};
    QTest::newRow("missing files and folders left out")
        << QByteArray("^/nonexistent/x.mp3\n^sub\n^in.mp3\n") << 3 << QStringList{"res:in.mp3"};
    QTest::newRow("empty file") << QByteArray("") << 0 << QStringList{};
}

void TestBackgroundMusic::musicList()
{
    QFETCH(QByteArray, content);
    QFETCH(int, entries);
    QFETCH(QStringList, expected);

    QTemporaryDir dir;
    const QString res = dir.filePath("Res/");
    const QString cwd = dir.filePath("cwd");
    QVERIFY(QDir().mkpath(res + "sub") && QDir().mkpath(cwd));
    QVERIFY(writeFile(res + "in.mp3", "x"));
    QVERIFY(writeFile(cwd + "/cwd.mp3", "x"));
    const QString abs = dir.filePath("elsewhere.mp3");
    QVERIFY(writeFile(abs, "x"));
    const QString list = musicListPath(dir.path());
    QCOMPARE(list, dir.filePath("BMusic.hi"));
    // The %ABS% placeholder in the row content is replaced by the real absolute path before the
    // list is written.
    QVERIFY(writeFile(list, QByteArray(content).replace("%ABS%", abs.toUtf8())));

    const QString oldCwd = QDir::currentPath();
    // The current folder is switched so that a relative name resolvable only there (cwd.mp3) can
    // be shown not to be picked up. It is restored before any check can return early.
    QDir::setCurrent(cwd);
    const QStringList got = loadMusicList(list, res);
    QDir::setCurrent(oldCwd);

    QStringList want;
    for (const QString &e : expected)
        want << (e == "abs" ? abs : QDir::cleanPath(res + e.mid(4)));
    QCOMPARE(got, want);
    QCOMPARE(readMusicList(list).size(), entries);
}

void TestBackgroundMusic::writeMusicList()
{
    QTemporaryDir dir;
    const QString list = musicListPath(dir.path());
    QVERIFY(readMusicList(list).isEmpty()); // missing

    const QList<MusicEntry> entries{
        {"intro.mp3", true}, {"/music/calm é.wav", false}, {"/music/theme.ogg", true}};
    QString error;
    // The global scope is needed because this test slot has the same name as the free function.
    QVERIFY2(::writeMusicList(list, entries, &error), qPrintable(error));
    // The round trip keeps order, the checked flags and a non-ASCII name.
    QCOMPARE(readMusicList(list), entries);
    QVERIFY(::writeMusicList(list, {}, &error));
    QVERIFY(readMusicList(list).isEmpty());

    // What cannot be written leaves the old list in place.
    QVERIFY(::writeMusicList(list, entries, &error));
    error.clear();
    // A name holding a line break cannot be stored one entry per line, so the whole write fails
    // with an error text and the file still holds the earlier three entries.
    QVERIFY(!::writeMusicList(list, {{"a.mp3", true}, {"b\nc.mp3", true}}, &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(readMusicList(list), entries);
    QVERIFY(!::writeMusicList(dir.filePath("no/such/folder/BMusic.hi"), entries, &error));
}

void TestBackgroundMusic::advancesAndLoops()
{
    if (!audio())
        QSKIP("no audio output");
    BackgroundMusic music;
    QSignalSpy started(&music, &BackgroundMusic::started);
    music.playList({m_mp3, m_ogg});
    // Three starts are needed to see the wrap: index 0, then 1, then 0 again once the end of the
    // list is reached.
    QTRY_VERIFY_WITH_TIMEOUT(started.size() >= 3, 15000);
    QCOMPARE(started.at(0).at(0).toInt(), 0);
    QCOMPARE(started.at(1).at(0).toInt(), 1);
    QCOMPARE(started.at(2).at(0).toInt(), 0);
    QVERIFY(music.isPlaying());
}

void TestBackgroundMusic::oneFileRepeatsWithoutReopening()
{
    if (!audio())
        QSKIP("no audio output");
    BackgroundMusic music;
    QSignalSpy started(&music, &BackgroundMusic::started);
    music.playList({m_ogg});
    const QPointer<QMediaPlayer> player = playerOf(music);
    QVERIFY(player);
    // The spy is attached after playList has set the first source, so any later reload of the file
    // would show up as a sourceChanged.
    QSignalSpy sources(player, &QMediaPlayer::sourceChanged);
    QTRY_VERIFY_WITH_TIMEOUT(started.size() >= 3, 15000);
    for (const auto &args : started)
        QCOMPARE(args.at(0).toInt(), 0);
    QCOMPARE(sources.size(), 0);
    // The same player object is still the child, so repeating did not make a new player.
    QCOMPARE(playerOf(music), player.data());
}

void TestBackgroundMusic::pauseResumeKeepsPosition()
{
    if (!audio())
        QSKIP("no audio output");
    BackgroundMusic music;
    QSignalSpy started(&music, &BackgroundMusic::started);
    music.playList({m_long, m_mp3});
    // Asked anew each time: on a loaded machine the sound server may drop a
    // stream, and the player then goes on with a new one.
    auto position = [&music] {
        QMediaPlayer *player = playerOf(music);
        return player ? player->position() : -1;
    };
    // 800 ms into the 4 s file leaves room to check that pausing holds the position and resuming
    // goes on from it.
    QTRY_VERIFY_WITH_TIMEOUT(position() > 800, 10000);
    const qsizetype startsBefore = started.size();
    music.pause();
    QVERIFY(music.isPaused() && !music.isPlaying());
    const qint64 at = position();
    QTest::qWait(600);
    // 150 ms allows for the player settling after pause during the 600 ms wait.
    QVERIFY(qAbs(position() - at) < 150);

    music.resume();
    QVERIFY(music.isPlaying());
    QTRY_VERIFY_WITH_TIMEOUT(position() > at + 200, 5000);
    // Less than 1500 ms past the pause point rules out a restart from zero, given that the
    // position was above 800 before.
    QVERIFY(position() < at + 1500); // went on, did not start again
    QCOMPARE(music.currentIndex(), 0);
    QCOMPARE(started.size(), startsBefore); // no file started (again) on resuming
}

void TestBackgroundMusic::skipsUnplayable()
{
    if (!audio())
        QSKIP("no audio output");
    // A missing file and a file of noise before a good one; then a failing
    // entry at the end of the list, after which the list begins again.
    BackgroundMusic music;
    QSignalSpy started(&music, &BackgroundMusic::started);
    QSignalSpy gaveUp(&music, &BackgroundMusic::gaveUp);
    music.playList({m_missing, m_garbage, m_mp3, m_garbage});
    QTRY_VERIFY_WITH_TIMEOUT(started.size() >= 2, 15000);
    // Indices 0, 1 and 3 fail, so every start is index 2: once on the first pass and again after
    // index 3 fails and the list wraps to 0.
    QCOMPARE(started.at(0).at(0).toInt(), 2);
    QCOMPARE(started.at(1).at(0).toInt(), 2);
    QCOMPARE(gaveUp.size(), 0);
}

void TestBackgroundMusic::givesUpWhenNothingPlays()
{
    // Each file is opened by a player of its own once one failed: the
    // players made count the files tried.
    struct ChildCounter : QObject
    {
        int added = 0;
        // Counts ChildAdded events on the music object. Returning false lets every event through
        // unchanged. The filter is installed after construction, so only children added later are
        // counted.
        bool eventFilter(QObject *, QEvent *e) override
        {
            added += e->type() == QEvent::ChildAdded;
            return false;
        }
    } players;
    BackgroundMusic music;
    music.installEventFilter(&players);
    QSignalSpy started(&music, &BackgroundMusic::started);
    QSignalSpy gaveUp(&music, &BackgroundMusic::gaveUp);
    const QString midi = path("tune.mid");
    QVERIFY(writeFile(midi, QByteArray("MThd\0\0\0\6\0\0\0\1\0\x60", 14)));
    // Runs without audio output, since no entry in this list can play.
    music.playList({m_garbage, m_missing, midi, m_garbage});
    QTRY_COMPARE_WITH_TIMEOUT(gaveUp.size(), 1, 15000);
    // The extra half second checks that gaveUp is not sent again and no further pass over the list
    // starts.
    QTest::qWait(500);
    QCOMPARE(gaveUp.size(), 1);
    QCOMPARE(started.size(), 0);
    QVERIFY(!music.isPlaying() && !music.isPaused());
    QCOMPARE(music.currentIndex(), -1);
    QCOMPARE(players.added, 3); // the missing file is not opened at all

    music.playList({});
    QVERIFY(!music.isPlaying());
}

void TestBackgroundMusic::stopAndPauseDoNotAdvance()
{
    if (!audio())
        QSKIP("no audio output");
    BackgroundMusic music;
    QSignalSpy started(&music, &BackgroundMusic::started);
    music.playList({m_mp3, m_ogg});
    QTRY_COMPARE_WITH_TIMEOUT(started.size(), 1, 10000);
    music.pause();
    // The file lasts 400 ms, so if pausing let the end of the file through, a second start would
    // appear here.
    QTest::qWait(900); // longer than the file
    music.stopAndClose();
    QTest::qWait(900);
    QCOMPARE(started.size(), 1);
    QCOMPARE(music.currentIndex(), -1);
    QVERIFY(!music.isPlaying() && !music.isPaused());
    music.resume(); // nothing open: nothing happens
    QVERIFY(!music.isPlaying());

    // A new list replaces the old one while it plays and starts at its first.
    music.playList({m_long});
    QTRY_COMPARE_WITH_TIMEOUT(started.size(), 2, 10000);
    music.playList({m_ogg, m_mp3});
    // Starts 2 and 3 belong to the second new list, with indices 0 and 1, so the replaced list
    // starts from its first entry again.
    QTRY_VERIFY_WITH_TIMEOUT(started.size() >= 4, 10000);
    QCOMPARE(started.at(2).at(0).toInt(), 0);
    QCOMPARE(started.at(3).at(0).toInt(), 1);
}

QTEST_GUILESS_MAIN(TestBackgroundMusic)
#include "tst_backgroundmusic.moc"
