#pragma once

#include "wallpaper.h"

#include <QDialog>
#include <QFutureWatcher>
#include <QImage>

#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QPushButton;

// Makes the backend to use; called off the window's thread. Empty means the
// one of this desktop session.
using WallpaperBackendFactory = std::function<std::shared_ptr<DesktopWallpaper>()>;

// "Set Wallpaper": a monitor with a preview of the picture as the desktop
// would place it, the placement, and OK to set it.
class WallpaperDialog : public QDialog
{
    Q_OBJECT
public:
    // The monitor picture and the rectangle of its screen.
    static constexpr QSize MonitorSize{177, 159};
    static constexpr QRect MonitorScreen{11, 15, 152, 112};

    WallpaperDialog(const QImage &picture, const QString &path, WallpaperBackendFactory backend,
                    QWidget *parent = nullptr);
    ~WallpaperDialog() override;

    // The monitor's screen showing picture placed by style on a desktop of
    // screenSize pixels.
    static QImage paintPreview(const QImage &picture, WallpaperStyle style, QSize screenSize);

    WallpaperStyle style() const;
    // True while the wallpaper is being written and handed to the desktop.
    bool busy() const;

    // The question before the change; true for Yes.
    std::function<bool(QWidget *parent)> confirm;
    // Shows why the desktop did not take the wallpaper.
    std::function<void(QWidget *parent, const QString &message)> reportError;

    void reject() override;

private:
    void showPreview();
    void setWallpaper();
    void setDone();

    QImage m_picture;
    QSize m_screenSize;
    WallpaperBackendFactory m_backend;
    QImage m_previews[3];
    QFutureWatcher<QList<QImage>> m_previewWatcher;
    QFutureWatcher<QString> m_setWatcher;

    QLabel *ImageBack;
    QComboBox *ComboBox1;
    QLabel *Label3;
    QPushButton *Button1;
    QPushButton *Button2;
};

// Command 1007: the dialog, modal, for the shown picture and its file.
void showWallpaper(QWidget *parent, const QImage &picture, const QString &path,
                   WallpaperBackendFactory backend = {});

// Command 1008 after its question: removes the wallpaper off the window's
// thread; a failure is shown to the user (through report when given). The
// future holds the failure's message, empty on success.
QFuture<QString>
clearWallpaper(QWidget *parent, WallpaperBackendFactory backend = {},
               std::function<void(QWidget *parent, const QString &message)> report = {});
