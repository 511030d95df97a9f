#pragma once

#include "imagereader.h"

#include <QDateTime>
#include <QFutureWatcher>
#include <QLabel>
#include <QObject>
#include <QThreadPool>
#include <QTimer>

#include <functional>

class ImageView;
class QListWidget;
class QMovie;
class QTabWidget;
class QWidget;

// What a background load of the shown file brings back.
struct ShownFileLoad
{
    QString path;
    int generation = 0;
    ImageParams params;
    bool paramsOk = false;
    bool multiIcon = false;
    QStringList infoLines;
    QStringList exifLines;
    ReadResult read;
    // The picture is the quick 1/8 read, enlarged to the size the sharp read
    // at the view's size will be shown at; that read follows.
    bool quick = false;
};

// A one-line label whose text never widens it: a text longer than the room
// it has is shown shortened with an ellipsis, and the whole text is its tool
// tip. text() is always the whole text.
class ElidedLabel : public QLabel
{
public:
    explicit ElidedLabel(QWidget *parent = nullptr, Qt::TextElideMode mode = Qt::ElideRight);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The text as painted now.
    QString shownText() const;

protected:
    bool event(QEvent *e) override;
    void paintEvent(QPaintEvent *e) override;

private:
    QRect textRect() const;
    Qt::TextElideMode m_mode;
};

// A file's picture at full size (a RAW developed in full), turned clockwise
// turns quarter turns; null when it cannot be read.
QImage readFullSize(const QString &path, int turns);

// Loads everything the viewer shows about a file: parameters, listings and
// the picture, reduced for `target` when that is not empty. With quick, a
// large JPEG is read at 1/8 instead (see ShownFileLoad::quick) when its read
// for `target` would be finer than that. onParams, when set, is called on
// the reading thread as soon as the file's header has been read.
ShownFileLoad loadShownFile(const QString &path, QSize target, int generation, bool quick = false,
                            const std::function<void(const ImageParams &)> &onParams = {});

// The viewer side of the main window: the image view, the animated GIF,
// the information and EXIF listings, the information line and the status
// path. Files are read on a worker thread; the window keeps answering and
// only the newest request is shown. A large JPEG shows its 1/8 picture first
// while the read at the view's size runs beside it, then that sharp one in
// its place. While nothing else is read, the neighbours the browser names
// are read at the view's size, so that stepping to one shows it at once.
class ViewerSide : public QObject
{
    Q_OBJECT
public:
    // panel: the viewer pane to fill; pathPane: the status bar's path pane.
    ViewerSide(QWidget *panel, QLabel *pathPane, QObject *parent = nullptr);
    ~ViewerSide() override;

    void showImageFile(const QString &path, const QString &typeText, const QString &sizeText,
                       const QString &modifiedText, bool updateStatus);
    void clearViewer(const QString &message, const QString &path);
    // Decodes the shown file again at full resolution when it was read
    // reduced, keeping the turns made since it was shown.
    void reloadFullSize(const QString &path);
    void refitIfReduced();
    // Runs action once the file being read is shown (at once when no read is
    // under way). Dropped when another file is asked for first.
    void whenShown(const std::function<void()> &action);
    // Runs action once the view holds the shown picture at full resolution,
    // with the turns made since it was shown: at once when it already does,
    // otherwise after the file is read again on the worker (a file still
    // being read is waited for first). A busy cursor shows meanwhile. Dropped
    // when the user moves on to another file or the viewer is cleared.
    void whenFullSize(const std::function<void()> &action);
    // Whether the shown picture was decoded reduced.
    bool shownReduced() const;
    // Quarter turns clockwise made in the view since the file was shown.
    int turns() const { return m_turns; }
    // The file being read or shown, while it can still become a picture:
    // the commands on the picture may be chosen for it.
    bool pictureComing() const;
    void reload();
    void turnLeft();
    void turnRight();

    void setBackgroundColor(const QColor &c);
    void setMagnifierZoom(int percent);
    // While a slide show runs the mouse does not magnify.
    void setSlideRunning(bool running);
    // While a slide show runs every new picture comes in with a transition
    // from what the view showed: transition(drawing) gives its effect
    // (imaging/transition.h) and length in ms; drawing is true for a DWG's
    // preview.
    void setSlideTransition(std::function<std::pair<int, int>(bool drawing)> transition);
    // A small picture of path that is at hand (the grid's thumbnail): the
    // next showImageFile() of path shows it enlarged the moment the file's
    // size is known, until the file's own pixels come.
    void offerPreview(const QString &path, const QImage &thumbnail);

    // A picture counts as shown while the information line is neither empty
    // nor "Invalid".
    bool pictureShown() const;
    QString shownPath() const;
    QString message() const;
    ImageView *view() const { return m_view; }
    QTabWidget *tabs() const { return m_tabs; }
    // Whether the newest file asked for is not shown yet.
    bool isLoading() const { return m_loading; }
    // Whether the shown file's sharp picture is still being read.
    bool isSharpening() const { return m_sharpening; }

    // The files shown next or before in the browser's order, read while
    // nothing else is; at most two are kept. Another folder or view size
    // drops them.
    void setNeighbours(const QStringList &paths);
    QStringList neighbours() const { return m_neighbours; }
    // The neighbours read and kept now.
    QStringList prefetched() const;
    // Drops the neighbours read and any still being read (another folder).
    void dropPrefetched();
    // Whether a neighbour is being read now.
    bool isReadingAhead() const { return m_prefetchRunning; }
    // How many pictures have been decoded, for tests and measurements.
    int decodeCount() const { return m_decodes; }

Q_SIGNALS:
    // Save As and Print follow this.
    void pictureCommandsChanged(bool enabled);
    // A requested file has been shown (or found invalid).
    void shown(const QString &path);
    // The shown file's picture is now as sharp as the view needs: after
    // shown() at once, or once the sharp read replaced the quick picture.
    void shownSharp(const QString &path);
    // The offered thumbnail of a requested file stands in for its picture.
    void previewShown(const QString &path);

private:
    // The shown file as read, and the neighbours read ahead, each for the
    // view size it was read for.
    struct Prefetched
    {
        ShownFileLoad load;
        QSize target;
        QDateTime modified;
        qint64 size = -1;
    };

    QSize viewTarget() const;
    void startLoad();
    void showPreview(int generation, const ImageParams &params);
    void loadRead();
    void finishLoad(const ShownFileLoad &load);
    void applyLoad(const ShownFileLoad &load);
    void startSharpRead();
    // Asks for the quick and the sharp read of the shown file; each starts
    // now unless one of its kind is still running.
    void requestReads();
    void sharpRead();
    void applySharp(const ReadResult &read);
    int prefetchedIndex(const QString &path) const;
    void keepPrefetched(const Prefetched &entry);
    void schedulePrefetch(int delay = 0);
    void startPrefetch();
    void prefetchRead();
    void setMessage(const QString &message);
    void showTab(QWidget *tab, bool visible);
    void playGif();
    void fitGif();
    void startFullSizeRead();
    void fullSizeRead();
    void runAfterLoad();
    void dropWaiting();
    void updateBusyCursor();

    QWidget *m_panel;
    QLabel *PanelPath;
    QTabWidget *m_tabs;
    QWidget *TSViewer;
    QWidget *TSAnimate;
    QWidget *TSInfo;
    QWidget *TSExif;
    ImageView *m_view;
    QWidget *PanelGifBack;
    QLabel *ImageGif;
    QListWidget *ListBoxGeneral;
    QListWidget *ListBoxExif;
    ElidedLabel *PanelMsg;
    QMovie *m_movie = nullptr;
    QSize m_gifSize; // the GIF's own size; its frames are shown no larger

    QThreadPool m_pool;
    QFutureWatcher<ShownFileLoad> m_watcher;
    int m_generation = 0;
    bool m_loading = false;     // the newest request is not shown yet
    bool m_loadRunning = false; // a load is under way on m_pool
    bool m_pendingLoad = false;
    int m_decodes = 0;

    // The sharp read beside a quick first picture, on its own worker.
    QThreadPool m_sharpPool;
    QFutureWatcher<ReadResult> m_sharpWatcher;
    bool m_sharpRunning = false;
    bool m_pendingSharp = false;
    int m_sharpGeneration = -1;
    bool m_sharpening = false; // the shown picture is the quick one
    bool m_sharpHeld = false;  // read before its quick picture came
    ReadResult m_sharpResult;

    Prefetched m_current;
    QList<Prefetched> m_prefetched;
    QStringList m_neighbours;
    QStringList m_prefetchSkipped; // neighbours read but not kept
    QThreadPool m_prefetchPool;
    QFutureWatcher<ShownFileLoad> m_prefetchWatcher;
    bool m_prefetchRunning = false;
    QTimer m_prefetchTimer;
    QString m_prefetchPath;
    QSize m_prefetchTarget;
    QDateTime m_prefetchModified;
    qint64 m_prefetchSize = -1;
    int m_prefetchEpoch = 0; // raised when what is being read is no longer wanted
    int m_prefetchStartEpoch = 0;
    int m_adoptGeneration = -1; // the request waiting for the neighbour being read
    QString m_loadPath;
    QSize m_loadTarget;
    QString m_loadDescription; // the caller's type, size and modification texts
    bool m_loadUpdatesStatus = false;
    bool m_picturesEnabled = false;
    bool m_slideRunning = false;
    std::function<std::pair<int, int>(bool drawing)> m_slideTransition;
    QString m_previewPath; // offered for the next showImageFile()
    QImage m_preview;

    // What the shown picture is, for full-size reloads.
    QString m_shownFile;
    ImageFileType m_shownType = ImageFileType::Unknown;
    int m_shownScale = 1;
    bool m_shownHalfRaw = false;
    int m_turns = 0; // quarter turns clockwise since the file was shown

    // The full-size read on its own worker, so that it never holds up the
    // next file, and what waits for it.
    struct Waiting
    {
        int generation;
        std::function<void()> action;
    };
    QThreadPool m_fullPool;
    QFutureWatcher<QImage> m_fullWatcher;
    bool m_fullReading = false;
    int m_fullGeneration = -1;
    int m_fullTurns = 0;
    QList<Waiting> m_afterLoad;
    QList<Waiting> m_afterFullSize;
    bool m_busyCursor = false;
};

// The information line for a picture: "800x600  24bit  type  size  modified".
QString descriptionLine(const ImageParams &params, const QString &typeText, const QString &sizeText,
                        const QString &modifiedText);
