#pragma once

#include <QString>

// Path helpers both programs lean on. Paths use the native separator; the
// "Slash" names are kept from the old code and mean the trailing separator.

// The folder of the running executable, always ending in the separator.
QString programFolder();
// s with a separator appended when s is not empty and does not end in one.
QString includeSlash(const QString &s);
// s without its last character when that is the separator.
QString excludeSlash(const QString &s);
// "/" and the root folder of every mounted volume, with or without the
// trailing separator.
bool isDriveRoot(const QString &path);
QString systemFolder();
QString systemFolderSlash();
// Empty: there is no network-neighbourhood folder here.
QString netHoodFolder();

enum class DataKind
{
    Settings,
    Cache
};
// Where the program keeps its own files (Rec.ini, His.hi, the thumbnail
// cache, ...), ending in the separator: the program folder when it is a
// writable, non-system folder (a portable copy or the build tree), otherwise
// the user's configuration or cache folder for the program. ORVANE_HOME, when
// set, overrides both (tests and portable set-ups use it).
QString dataFolder(DataKind kind);
