#include "backgroundmusic.h"

#include "pathhelpers.h"
#include "safesave.h"

#include <QAudioOutput>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QStandardPaths>
#include <QUrl>

#include <utility>

namespace {

// A list of any sensible length is far below this; a bigger file is damage
// and read only so far.
constexpr qint64 MaxListBytes = qint64(4) << 20;

constexpr QChar CheckMark = u'^';

} // namespace

QString musicListPath(const QString &settingsFolder)
{
    return includeSlash(settingsFolder) + QStringLiteral("BMusic.hi");
}

QString musicResFolder()
{
    return musicResFolder(programFolder());
}

QString musicResFolder(const QString &programFolder)
{
    const QString beside = includeSlash(programFolder) + QStringLiteral("Res/");
    if (QFileInfo(beside).isDir())
        return beside;
    // An installed copy keeps its sample pictures and music with its data:
    // share/orvane/Res beside its bin folder, whatever prefix it was
    // installed under, else in the desktop's data folders.
    const QString withData =
        QDir::cleanPath(includeSlash(programFolder) + QStringLiteral("../share/orvane/Res"));
    if (QFileInfo(withData).isDir())
        return includeSlash(withData);
    const QString installed =
        QStandardPaths::locate(QStandardPaths::GenericDataLocation, QStringLiteral("orvane/Res"),
                               QStandardPaths::LocateDirectory);
    return installed.isEmpty() ? beside : includeSlash(installed);
}

QList<MusicEntry> readMusicList(const QString &listPath)
{
    QList<MusicEntry> entries;
    QFile f(listPath);
    if (!f.open(QIODevice::ReadOnly))
        return entries;
    const QString text = QString::fromUtf8(f.read(MaxListBytes));
    const QStringList lines = text.split(u'\n');
    for (QString line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        MusicEntry e;
        e.checked = line.startsWith(CheckMark);
        e.file = e.checked ? line.mid(1) : line;
        // Blank lines and a bare check mark name no file.
        if (e.file.trimmed().isEmpty())
            continue;
        entries.append(e);
    }
    return entries;
}

bool writeMusicList(const QString &listPath, const QList<MusicEntry> &entries, QString *error)
{
    QByteArray out;
    for (const MusicEntry &e : entries) {
        if (e.file.trimmed().isEmpty())
            continue;
        // One entry per line: a name with a line break cannot be kept, and
        // writing it would turn it into other entries.
        if (e.file.contains(u'\n') || e.file.contains(u'\r')) {
            if (error)
                *error = QObject::tr("The music list cannot hold the file name \"%1\".")
                             .arg(QString(e.file).replace(u'\n', u' ').replace(u'\r', u' '));
            return false;
        }
        if (e.checked)
            out += '^';
        out += e.file.toUtf8();
        out += '\n';
    }
    return writeFileAtomically(listPath, out, error);
}

QString resolveMusicEntry(const QString &text, const QString &resFolder)
{
    if (text.isEmpty())
        return QString();
    // A bare name means the Res folder, never the folder the program was
    // started from.
    const QString path = QDir::isAbsolutePath(text) ? text
                         : resFolder.isEmpty()      ? QString()
                                                    : QDir(resFolder).filePath(text);
    return !path.isEmpty() && QFileInfo(path).isFile() ? path : QString();
}

QStringList loadMusicList(const QString &listPath, const QString &resFolder)
{
    return playableMusicFiles(readMusicList(listPath), resFolder);
}

QStringList playableMusicFiles(const QList<MusicEntry> &entries, const QString &resFolder)
{
    QStringList files;
    for (const MusicEntry &e : entries) {
        if (!e.checked)
            continue;
        const QString found = resolveMusicEntry(e.file, resFolder);
        if (!found.isEmpty())
            files.append(QFileInfo(found).absoluteFilePath());
    }
    return files;
}

BackgroundMusic::BackgroundMusic(QObject *parent)
    : QObject(parent), m_output(new QAudioOutput(this))
{
}

BackgroundMusic::~BackgroundMusic()
{
    m_state = State::Idle;
    dropPlayer();
}

void BackgroundMusic::playList(const QStringList &files, bool loop)
{
    stopPlayer();
    m_files = files;
    m_loop = loop;
    m_current = -1;
    m_tried = 0;
    if (!m_files.isEmpty())
        openNext();
}

void BackgroundMusic::stopAndClose()
{
    stopPlayer();
    m_current = -1;
}

void BackgroundMusic::pause()
{
    // A file that just failed is being replaced: the next one opens paused.
    if (m_state == State::Failing) {
        m_pauseNext = true;
        return;
    }
    if (!m_player || (m_state != State::Opening && m_state != State::Playing))
        return;
    m_state = State::Paused;
    m_player->pause();
}

void BackgroundMusic::resume()
{
    if (m_state == State::Failing) {
        m_pauseNext = false;
        return;
    }
    if (!m_player || m_state != State::Paused)
        return;
    m_state = m_announced ? State::Playing : State::Opening;
    m_player->play();
}

bool BackgroundMusic::isPlaying() const
{
    return m_state == State::Opening || m_state == State::Playing;
}

bool BackgroundMusic::isPaused() const
{
    return m_state == State::Paused || (m_state == State::Failing && m_pauseNext);
}

void BackgroundMusic::makePlayer()
{
    m_player = new QMediaPlayer(this);
    m_player->setAudioOutput(m_output);
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, &BackgroundMusic::onStatusChanged);
    connect(m_player, &QMediaPlayer::playbackStateChanged, this,
            &BackgroundMusic::announceIfStarted);
    connect(m_player, &QMediaPlayer::positionChanged, this, [this](qint64 position) {
        if (position > 0 && (m_state == State::Playing || m_state == State::Paused)) {
            m_heard = true;
            m_tried = 0;
        }
    });
    connect(m_player, &QMediaPlayer::errorOccurred, this, [this] {
        if (m_state != State::Idle)
            failLater();
    });
}

void BackgroundMusic::dropPlayer()
{
    // A player that failed on a file fails every later file too, so each
    // stop or failure lets go of it; cut off, it can report nothing more
    // about the file it held. It may be the sender of the signal being
    // handled, hence deleteLater().
    QMediaPlayer *old = std::exchange(m_player, nullptr);
    if (!old)
        return;
    old->disconnect(this);
    old->setAudioOutput(nullptr);
    old->stop();
    old->deleteLater();
}

void BackgroundMusic::stopPlayer()
{
    m_state = State::Idle;
    m_pauseNext = false;
    ++m_generation;
    dropPlayer();
}

bool BackgroundMusic::openNext()
{
    const int n = int(m_files.size());
    while (m_tried < n) {
        int next = m_current + 1;
        if (next >= n) {
            if (!m_loop && m_current >= 0)
                break;
            next = 0;
        }
        m_current = next;
        ++m_tried;
        const QFileInfo file(m_files.at(next));
        if (!file.isFile())
            continue;
        ++m_generation;
        if (!m_player)
            makePlayer();
        m_state = State::Opening;
        m_announced = false;
        m_heard = false;
        m_player->setSource(QUrl::fromLocalFile(file.absoluteFilePath()));
        if (m_state == State::Opening) {
            if (std::exchange(m_pauseNext, false))
                m_state = State::Paused; // resume() plays it from the start
            else
                m_player->play();
        }
        return true;
    }
    stopPlayer();
    m_current = -1;
    m_tried = 0;
    Q_EMIT gaveUp();
    return false;
}

void BackgroundMusic::onStatusChanged()
{
    if (m_state == State::Idle || m_state == State::Failing)
        return;
    switch (m_player->mediaStatus()) {
    case QMediaPlayer::InvalidMedia:
        failLater();
        break;
    case QMediaPlayer::EndOfMedia:
        if (m_state == State::Playing)
            onFinished();
        break;
    case QMediaPlayer::LoadedMedia:
    case QMediaPlayer::BufferedMedia:
    case QMediaPlayer::BufferingMedia:
        announceIfStarted();
        break;
    default:
        break;
    }
}

void BackgroundMusic::announceIfStarted()
{
    if (m_announced || m_state != State::Opening ||
        m_player->playbackState() != QMediaPlayer::PlayingState)
        return;
    const auto status = m_player->mediaStatus();
    if (status != QMediaPlayer::LoadedMedia && status != QMediaPlayer::BufferedMedia &&
        status != QMediaPlayer::BufferingMedia)
        return;
    m_announced = true;
    m_state = State::Playing;
    Q_EMIT started(m_current);
}

void BackgroundMusic::onFinished()
{
    // A file that ended without a moment of sound did not really play; going
    // on as if it had would spin through a list of such files for ever.
    if (!m_heard && m_player->duration() <= 0) {
        failLater();
        return;
    }
    m_tried = 0;
    if (!m_loop) {
        m_state = State::Idle;
        return;
    }
    if (m_files.size() == 1) {
        // The only file starts again; it stays open.
        m_heard = false;
        m_player->setPosition(0);
        m_player->play();
        Q_EMIT started(m_current);
        return;
    }
    openNext();
}

void BackgroundMusic::failLater()
{
    // The player reports a failure from inside setSource or play as well;
    // the next file is opened once that call has returned.
    const quint64 generation = m_generation;
    // Paused before the file was found unplayable: so is the next one.
    if (m_state == State::Paused)
        m_pauseNext = true;
    m_state = State::Failing;
    QMetaObject::invokeMethod(
        this,
        [this, generation] {
            if (generation == m_generation && m_state == State::Failing) {
                dropPlayer();
                openNext();
            }
        },
        Qt::QueuedConnection);
}
