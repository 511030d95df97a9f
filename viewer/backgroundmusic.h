#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class QMediaPlayer;
class QAudioOutput;

// One line of the music list: a file, and whether it is played.
struct MusicEntry
{
    QString file; // as stored: a full path, or a name in the program's Res folder
    bool checked = false;
    bool operator==(const MusicEntry &) const = default;
};

// The music list file (BMusic.hi) in the settings folder.
QString musicListPath(const QString &settingsFolder);
// The folder relative names are looked up in (ends in the separator).
QString musicResFolder();
// The same for a program in programFolder.
QString musicResFolder(const QString &programFolder);
// Every entry of the list file, in order; an empty list when it is missing
// or unreadable.
QList<MusicEntry> readMusicList(const QString &listPath);
// Writes the whole list, replacing the file atomically; false and a
// message when it cannot be written (the old file is then kept).
bool writeMusicList(const QString &listPath, const QList<MusicEntry> &entries,
                    QString *error = nullptr);
// The file a music entry stands for: a full path as it is, a name under
// resFolder; empty when there is no such file.
QString resolveMusicEntry(const QString &text, const QString &resFolder);
// The checked entries whose files exist, as full paths in list order. A
// relative name resolves against resFolder only.
QStringList loadMusicList(const QString &listPath, const QString &resFolder);
// The same for entries at hand (the options dialog's list).
QStringList playableMusicFiles(const QList<MusicEntry> &entries, const QString &resFolder);

// Plays a list of music files one after another, in a loop, during a slide
// show and in the options dialog's preview. Files that cannot be opened or
// decoded are passed over; when none of them plays, the player stops.
class BackgroundMusic : public QObject
{
    Q_OBJECT
public:
    explicit BackgroundMusic(QObject *parent = nullptr);
    ~BackgroundMusic() override;

    // Stops what plays, then plays files from the first playable one.
    void playList(const QStringList &files, bool loop = true);
    void stopAndClose();
    void pause();
    // Continues a paused file where it stopped; nothing when none is open.
    void resume();

    bool isPlaying() const;
    bool isPaused() const;
    QStringList files() const { return m_files; }
    // Index in files() of the open file; -1 when none.
    int currentIndex() const { return m_current; }

Q_SIGNALS:
    // A file of the list began to play (also when it starts again).
    void started(int index);
    // No file of the list could be played; the player stopped.
    void gaveUp();

private:
    enum class State
    {
        Idle,    // nothing open, or stopped
        Opening, // a file is asked to play and has not begun yet
        Playing,
        Paused,
        Failing // the open file failed; the next one opens shortly
    };

    void makePlayer();
    void dropPlayer();
    void stopPlayer();
    bool openNext();
    void onStatusChanged();
    void announceIfStarted();
    void onFinished();
    void failLater();

    QMediaPlayer *m_player = nullptr;
    QAudioOutput *m_output = nullptr;
    QStringList m_files;
    bool m_loop = true;
    int m_current = -1;
    // Entries tried since a file last gave sound; the list is given up once
    // every entry has been tried.
    int m_tried = 0;
    State m_state = State::Idle;
    // Counts every new file and stop, so a late report about a file that was
    // replaced is told apart from one about the open file.
    quint64 m_generation = 0;
    bool m_announced = false;
    bool m_heard = false;
    // A pause asked for while a failed file was being replaced.
    bool m_pauseNext = false;
};
