#pragma once

#include <QString>
#include <QStringList>

// Stepping through the images of a folder. The folder is listed in the
// natural order of names (naturalorder.h), as the viewer's browser lists it,
// so the order is stable whatever the file system returns. Regular files
// only; hidden files (names starting with ".") are left out.
QStringList folderFileNames(const QString &folder);

// The next (prior) file after (before) path in its folder for which the
// image layer has a reader, as a full path; empty when there is none, when
// path is not in its folder or the folder cannot be listed. No wrap-around.
QString nextImageInFolder(const QString &path);
QString priorImageInFolder(const QString &path);
