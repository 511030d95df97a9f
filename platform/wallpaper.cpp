/*
 * Turns a QImage into a wallpaper file and hands that file to a DesktopWallpaper backend.
 * applyWallpaper encodes the picture, writes it atomically to one of two alternating file names,
 * asks the backend to show it, and then deletes the other files. clearDesktopWallpaper passes an
 * empty path, which the backends read as removal. RecordingWallpaper is a mutex-guarded backend
 * that records each request and can be told to fail.
 */
#include "wallpaper.h"

#include "safesave.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QMutexLocker>

namespace {

// True when some pixel is not fully opaque.
bool hasTransparency(const QImage &picture)
{
    if (!picture.hasAlphaChannel())
        return false;
    // Converting to ARGB32 gives a known pixel layout, so each pixel's alpha can be read from the
    // scan line, whatever the source format.
    const QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x)
            if (qAlpha(row[x]) != 255)
                return true;
    }
    return false;
}

bool encode(const QImage &picture, const QByteArray &format, QByteArray *data, QString *error)
{
    QBuffer buffer(data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    // JPEG is written at quality 95; other formats keep the writer's default.
    if (format == "jpg")
        writer.setQuality(95);
    if (writer.write(picture))
        return true;
    if (error)
        *error = writer.errorString();
    return false;
}

} // namespace

// The file's bytes are captured at call time because applyWallpaper may later delete or replace
// the file. An empty or unreadable path records empty content. The call is recorded even when a
// failure has been set.
bool RecordingWallpaper::setWallpaper(const QString &path, WallpaperStyle style, QString *error)
{
    QMutexLocker lock(&m_mutex);
    QByteArray content;
    if (!path.isEmpty()) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            content = file.readAll();
    }
    m_calls.append({path, style, content});
    if (!m_failWith.isEmpty()) {
        if (error)
            *error = m_failWith;
        return false;
    }
    return true;
}

QList<RecordingWallpaper::Call> RecordingWallpaper::calls() const
{
    QMutexLocker lock(&m_mutex);
    return m_calls;
}

void RecordingWallpaper::setFailure(const QString &reason)
{
    QMutexLocker lock(&m_mutex);
    m_failWith = reason;
}

QString wallpaperPicturePath(bool png, int slot, const QProcessEnvironment &env)
{
    QString base = env.value(QStringLiteral("XDG_DATA_HOME"));
    // A relative XDG_DATA_HOME is ignored as the XDG base directory rules require. For example,
    // with it unset, slot 1 as PNG gives ~/.local/share/orvane/wallpaper-2.png, and slot 0 as JPEG
    // gives .../orvane/wallpaper.jpg.
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(base + QStringLiteral("/orvane/wallpaper") +
                           (slot == 0 ? QString() : QStringLiteral("-2")) +
                           (png ? QStringLiteral(".png") : QStringLiteral(".jpg")));
}

bool applyWallpaper(DesktopWallpaper *desktop, const QImage &picture, WallpaperStyle style,
                    QString *error, QString *written, const QProcessEnvironment &env)
{
    if (!desktop) {
        if (error)
            *error =
                QObject::tr("This desktop offers no way to set the wallpaper: it is not GNOME, "
                            "Cinnamon or KDE Plasma, and no desktop portal runs.");
        return false;
    }
    if (picture.isNull()) {
        if (error)
            *error = QObject::tr("There is no picture to make the wallpaper.");
        return false;
    }
    // Desktops show PNG and JPEG; a photo stays small as JPEG, transparency
    // needs PNG.
    bool png = hasTransparency(picture);
    QByteArray data;
    QString why;
    bool encoded = encode(picture, png ? "png" : "jpg", &data, &why);
    if (!encoded && !png) { // no JPEG writer: PNG will do
        png = true;
        data.clear();
        encoded = encode(picture, "png", &data, &why);
    }
    if (!encoded) {
        if (error)
            *error = QObject::tr("The wallpaper picture could not be made: %1").arg(why);
        return false;
    }
    // The name alternates: a desktop told the name it already shows may keep
    // the old picture it has cached.
    const bool firstInUse = QFile::exists(wallpaperPicturePath(false, 0, env)) ||
                            QFile::exists(wallpaperPicturePath(true, 0, env));
    // When a slot 0 file exists the new picture goes to slot 1, otherwise to slot 0. For example,
    // the first call writes wallpaper.jpg, the next writes wallpaper-2.jpg and deletes
    // wallpaper.jpg, and the third writes wallpaper.jpg again.
    const QString target = wallpaperPicturePath(png, firstInUse ? 1 : 0, env);
    if (!QDir().mkpath(QFileInfo(target).absolutePath()) ||
        !writeFileAtomically(target, data, &why)) {
        if (error)
            *error =
                QObject::tr("The wallpaper picture could not be written to \"%1\": %2")
                    .arg(target, why.isEmpty() ? QObject::tr("the folder cannot be made") : why);
        return false;
    }
    if (written)
        *written = target;
    if (!desktop->setWallpaper(target, style, &why)) {
        // The desktop still shows the earlier file.
        QFile::remove(target);
        if (error)
            *error = why;
        return false;
    }
    // After success, the three file names other than the one just shown are deleted, so at most
    // one wallpaper file remains and the next call can tell which slot is free.
    for (int slot : {0, 1})
        for (bool p : {false, true})
            if (wallpaperPicturePath(p, slot, env) != target)
                QFile::remove(wallpaperPicturePath(p, slot, env));
    return true;
}

bool clearDesktopWallpaper(DesktopWallpaper *desktop, QString *error)
{
    if (!desktop) {
        if (error)
            *error =
                QObject::tr("This desktop offers no way to remove the wallpaper: it is not GNOME, "
                            "Cinnamon or KDE Plasma, and no desktop portal runs.");
        return false;
    }
    QString why;
    // Stretch is passed only because a style is required; with an empty path no backend uses it.
    if (!desktop->setWallpaper(QString(), WallpaperStyle::Stretch, &why)) {
        if (error)
            *error = why;
        return false;
    }
    return true;
}
