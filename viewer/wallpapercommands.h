#pragma once

#include "commanddispatch.h"
#include "wallpaperdialog.h"

// Connects Set Wallpaper (the dialog) and Clear Wallpaper to the desktop of
// this session, or to backend when given.
void connectWallpaperCommands(ViewerDialogs &dialogs, WallpaperBackendFactory backend = {});
