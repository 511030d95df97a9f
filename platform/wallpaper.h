#pragma once

#include <QImage>
#include <QList>
#include <QMutex>
#include <QProcessEnvironment>
#include <QString>

#include <memory>

// The desktop's wallpaper. Every call here may block (a child process, a
// D-Bus round trip, writing a large picture): run them off the window's
// thread.

// The placement, in the order of the wallpaper dialog's list.
enum class WallpaperStyle
{
    Center = 0,
    Tile = 1,
    Stretch = 2
};

class DesktopWallpaper
{
public:
    virtual ~DesktopWallpaper() = default;
    // Shown in messages, e.g. "GNOME".
    virtual QString name() const = 0;
    // Makes the PNG or JPEG file at path the wallpaper, placed by style; an
    // empty path removes the wallpaper. False with a readable reason in
    // *error when the desktop did not take it.
    virtual bool setWallpaper(const QString &path, WallpaperStyle style, QString *error) = 0;
};

enum class WallpaperBackend
{
    None,
    GSettings,
    Cinnamon,
    Plasma,
    Portal
};

// The backend for the session described by env: XDG_CURRENT_DESKTOP (then
// XDG_SESSION_DESKTOP and DESKTOP_SESSION) names the desktop; the portal
// serves any other desktop when it runs. ORVANE_WALLPAPER_BACKEND
// ("gnome", "cinnamon", "kde", "portal", "none") overrides the choice.
WallpaperBackend chooseWallpaperBackend(const QProcessEnvironment &env, bool portalRunning);

// True when the session bus has the desktop portal.
bool wallpaperPortalRunning();

// The backend of kind; nullptr for None.
std::unique_ptr<DesktopWallpaper> createDesktopWallpaper(WallpaperBackend kind);
// The backend for this session; nullptr when the desktop offers none.
std::unique_ptr<DesktopWallpaper> createDesktopWallpaper();

// GNOME and the desktops that share its settings, through the gsettings tool.
// Newer schemas keep a second picture for the dark style; it is set too.
class GSettingsWallpaper : public DesktopWallpaper
{
public:
    explicit GSettingsWallpaper(QString schema = QStringLiteral("org.gnome.desktop.background"),
                                QString program = QStringLiteral("gsettings"),
                                QString desktopName = QStringLiteral("GNOME"));
    QString name() const override { return m_desktopName; }
    bool setWallpaper(const QString &path, WallpaperStyle style, QString *error) override;
    // The values of picture-options for each style.
    static QString pictureOption(WallpaperStyle style);

private:
    bool run(const QStringList &arguments, QString *output, QString *error) const;

    QString m_schema;
    QString m_program;
    QString m_desktopName;
};

// KDE Plasma, through the shell's scripting interface on the session bus.
class PlasmaWallpaper : public DesktopWallpaper
{
public:
    QString name() const override { return QStringLiteral("KDE Plasma"); }
    bool setWallpaper(const QString &path, WallpaperStyle style, QString *error) override;
    // The script that sets every desktop; Plasma's image fill modes.
    static QString script(const QString &path, WallpaperStyle style);
};

// The desktop portal's Wallpaper interface. The portal cannot remove a
// wallpaper or choose its placement.
class PortalWallpaper : public DesktopWallpaper
{
public:
    QString name() const override { return QStringLiteral("desktop portal"); }
    bool setWallpaper(const QString &path, WallpaperStyle style, QString *error) override;
};

// Keeps what it was asked to do, for tests; fails with failWith when set.
class RecordingWallpaper : public DesktopWallpaper
{
public:
    struct Call
    {
        QString path;
        WallpaperStyle style;
        QByteArray fileContent; // the file as it was when the call came
    };
    QString name() const override { return QStringLiteral("recording"); }
    bool setWallpaper(const QString &path, WallpaperStyle style, QString *error) override;
    QList<Call> calls() const;
    void setFailure(const QString &reason);

private:
    mutable QMutex m_mutex;
    QList<Call> m_calls;
    QString m_failWith;
};

// Where the wallpaper picture is kept, a file the desktop reads whenever it
// draws the background: wallpaper.png (png true) or wallpaper.jpg in the
// program's folder under XDG_DATA_HOME (~/.local/share); slot 1 is
// wallpaper-2.png or wallpaper-2.jpg.
QString wallpaperPicturePath(bool png, int slot, const QProcessEnvironment &env);

// Writes picture as the wallpaper file, atomically, and hands it to desktop.
// Pictures with transparency are kept as PNG, all others as JPEG. The two
// slots take turns; once the desktop has the new file the other is removed,
// and when it refuses the new file goes. *written gets the file's path.
bool applyWallpaper(DesktopWallpaper *desktop, const QImage &picture, WallpaperStyle style,
                    QString *error, QString *written = nullptr,
                    const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment());
// Removes the wallpaper.
bool clearDesktopWallpaper(DesktopWallpaper *desktop, QString *error);
