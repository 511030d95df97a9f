// The background music player under requests that arrive while a file is
// failing or not yet playing.
#include "backgroundmusic.h"

#include <QAudioDevice>
#include <QFile>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <functional>

namespace {

// A mono 16-bit WAV of a 440 Hz square wave.
QByteArray toneWav(int milliseconds)
{
    const int rate = 8000, samples = rate * milliseconds / 1000;
    QByteArray f(44 + 2 * samples, '\0');
    char *d = f.data();
    memcpy(d, "RIFF", 4);
    qToLittleEndian<quint32>(quint32(36 + 2 * samples), d + 4);
    memcpy(d + 8, "WAVEfmt ", 8);
    qToLittleEndian<quint32>(16, d + 16);
    qToLittleEndian<quint16>(1, d + 20); // PCM
    qToLittleEndian<quint16>(1, d + 22); // mono
    qToLittleEndian<quint32>(rate, d + 24);
    qToLittleEndian<quint32>(2 * rate, d + 28);
    qToLittleEndian<quint16>(2, d + 32);
    qToLittleEndian<quint16>(16, d + 34);
    memcpy(d + 36, "data", 4);
    qToLittleEndian<quint32>(quint32(2 * samples), d + 40);
    for (int i = 0; i < samples; ++i)
        qToLittleEndian<qint16>((i * 440 * 2 / rate) % 2 ? 6000 : -6000, d + 44 + 2 * i);
    return f;
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

using Request = std::function<void(BackgroundMusic &)>;

} // namespace

Q_DECLARE_METATYPE(Request)

class TestMusicStates : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_tone, m_noise;

private Q_SLOTS:
    void initTestCase();
    void requestsWhileTheFirstFileFails_data();
    void requestsWhileTheFirstFileFails();
};

void TestMusicStates::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_tone = m_dir.filePath("tone.wav");
    QVERIFY(writeFile(m_tone, toneWav(3000)));
    m_noise = m_dir.filePath("noise.mp3");
    QByteArray junk(20000, '\0');
    for (int i = 0; i < junk.size(); ++i)
        junk[i] = char((i * 7919 + 13) % 251);
    QVERIFY(writeFile(m_noise, junk));
}

void TestMusicStates::requestsWhileTheFirstFileFails_data()
{
    // A request made while the first file of {noise, tone} is still loading
    // ("opening") or has just been found unplayable ("failing"), and whether
    // the tone then plays: a paused player stays paused until it is resumed,
    // a stopped one stays stopped.
    QTest::addColumn<bool>("whenFailing");
    QTest::addColumn<Request>("request");
    QTest::addColumn<bool>("plays");
    QTest::addColumn<bool>("paused");
    const Request pause = [](BackgroundMusic &m) { m.pause(); };
    const Request stop = [](BackgroundMusic &m) { m.stopAndClose(); };
    const Request pauseResume = [](BackgroundMusic &m) {
        m.pause();
        m.resume();
    };
    QTest::newRow("pause while opening") << false << pause << false << true;
    QTest::newRow("pause while failing") << true << pause << false << true;
    QTest::newRow("stop while opening") << false << stop << false << false;
    QTest::newRow("stop while failing") << true << stop << false << false;
    QTest::newRow("pause and resume while failing") << true << pauseResume << true << false;
}

void TestMusicStates::requestsWhileTheFirstFileFails()
{
    QFETCH(bool, whenFailing);
    QFETCH(Request, request);
    QFETCH(bool, plays);
    QFETCH(bool, paused);
    if (QMediaDevices::audioOutputs().isEmpty())
        QSKIP("no audio output");

    BackgroundMusic music;
    QSignalSpy started(&music, &BackgroundMusic::started);
    QSignalSpy gaveUp(&music, &BackgroundMusic::gaveUp);
    music.playList({m_noise, m_tone});
    QMediaPlayer *first = music.findChild<QMediaPlayer *>();
    QVERIFY(first);
    bool failed = false;
    if (whenFailing) {
        // Connected after the player's own handlers, so this runs once the
        // failure is known and before the next file is opened.
        connect(first, &QMediaPlayer::mediaStatusChanged, &music, [&](QMediaPlayer::MediaStatus s) {
            if (s == QMediaPlayer::InvalidMedia && !failed) {
                failed = true;
                request(music);
            }
        });
        QTRY_VERIFY_WITH_TIMEOUT(failed, 10000);
    } else {
        request(music);
    }
    if (plays) {
        QTRY_COMPARE_WITH_TIMEOUT(started.size(), 1, 10000);
        QCOMPARE(started.at(0).at(0).toInt(), 1);
        QVERIFY(music.isPlaying());
        return;
    }
    // Long enough for the noise to fail and the tone to start, were it let.
    QTest::qWait(1500);
    QCOMPARE(started.size(), 0);
    QCOMPARE(gaveUp.size(), 0);
    QCOMPARE(music.isPaused(), paused);
    QVERIFY(!music.isPlaying());
    for (const QMediaPlayer *p : music.findChildren<QMediaPlayer *>())
        QVERIFY(p->playbackState() != QMediaPlayer::PlayingState);
    if (!paused)
        return;
    music.resume();
    QTRY_COMPARE_WITH_TIMEOUT(started.size(), 1, 10000);
    QCOMPARE(started.at(0).at(0).toInt(), 1);
}

QTEST_GUILESS_MAIN(TestMusicStates)
#include "tst_musicstates.moc"
