#pragma once

#include "imagereader.h"

#include <QFutureWatcher>
#include <QObject>
#include <QThreadPool>

class ImageView;
class QLabel;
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
    QLabel *PanelMsg;
    QMovie *m_movie = nullptr;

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
};

// The information line for a picture: "800x600  24bit  type  size  modified".
QString descriptionLine(const ImageParams &params, const QString &typeText, const QString &sizeText,
                        const QString &modifiedText);
