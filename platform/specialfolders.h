#pragma once

#include <QString>
#include <QStringList>

// Special folders by their old numbers. Only the numbers the program uses
// have a folder here; 0 (the Desktop root of the folder tree) and 17 (the
// "Computer" node listing mounted volumes) are virtual and have no path.
namespace Csidl {
inline constexpr int Desktop = 0;
inline constexpr int Personal = 5; // Documents
inline constexpr int Favorites = 6;
inline constexpr int DesktopDirectory = 16;
inline constexpr int Drives = 17; // "Computer"
inline constexpr int MyPictures = 39;
inline constexpr int Profile = 40; // home
inline constexpr int None = 50;
} // namespace Csidl

// The folder of a special folder number, without a trailing separator;
// empty for the virtual nodes and for numbers that mean nothing here.
QString specialFolderPath(int csidl);
bool isVirtualSpecialFolder(int csidl);
// The lowest number from 0 to 49 whose folder is `path`, else Csidl::None.
int specialFolderNumber(const QString &path);

// The folder the system keeps its programs in (no trailing separator).
QString systemFolderPath();
// The user's network-neighbourhood folder; there is none here.
QString networkNeighbourhoodPath();
// "/" and the root folders of the mounted volumes, each without a trailing
// separator except "/" itself.
QStringList driveRootPaths();
