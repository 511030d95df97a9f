#pragma once

#include "imagereader.h"

#include <QFutureWatcher>
#include <QLabel>
#include <QObject>
#include <QThreadPool>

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

// Loads everything the viewer shows about a file: parameters, listings and
// the picture, reduced for `target` when that is not empty.
ShownFileLoad loadShownFile(const QString &path, QSize target, int generation);

// The viewer side of the main window: the image view, the animated GIF,
// the information and EXIF listings, the information line and the status
// path. Files are read on a worker thread; the window keeps answering and
// only the newest request is shown.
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

    // A picture counts as shown while the information line is neither empty
    // nor "Invalid".
    bool pictureShown() const;
    QString shownPath() const;
    QString message() const;
    ImageView *view() const { return m_view; }
    QTabWidget *tabs() const { return m_tabs; }
    // Whether the last load is still under way.
    bool isLoading() const { return m_loading; }

Q_SIGNALS:
    // Save As and Print follow this.
    void pictureCommandsChanged(bool enabled);
    // A requested file has been shown (or found invalid).
    void shown(const QString &path);

private:
    void startLoad();
    void applyLoad(const ShownFileLoad &load);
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
    bool m_loading = false;
    bool m_pendingLoad = false;
    QString m_loadPath;
    QString m_loadDescription; // the caller's type, size and modification texts
    bool m_loadUpdatesStatus = false;
    bool m_picturesEnabled = false;
    bool m_slideRunning = false;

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
