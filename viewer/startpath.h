#pragma once

#include <QString>

// The picture or folder a start of the viewer names ("Open With"): a path,
// relative ones taken from workingFolder, or a file: URL. Returns it
// absolute and clean, or empty when it names nothing the viewer can open
// (missing, unreadable, a device or pipe, a relative path without a working
// folder).
QString openablePath(const QString &argument, const QString &workingFolder);
