/*
 * Fills the dialogs' wallpaper and clear-wallpaper callbacks, each forwarding to its handler with
 * backend.
 */
#include "wallpapercommands.h"

void connectWallpaperCommands(ViewerDialogs &dialogs, WallpaperBackendFactory backend)
{
    // Capturing backend by value keeps it usable after this function returns.
    dialogs.wallpaper = [backend](QWidget *parent, const QImage &picture, const QString &path) {
        showWallpaper(parent, picture, path, backend);
    };
    dialogs.clearWallpaper = [backend](QWidget *parent) { clearWallpaper(parent, backend); };
}
