#pragma once

#include <QList>
#include <QString>

// The libraries a program is built on, for its about box.
struct LibraryVersion
{
    QString name;
    QString version; // as the library's headers give it; empty when they do not
};

// Qt and the libraries the image layer reads and writes files with.
QList<LibraryVersion> imagingLibraryVersions();

// "Qt 6.4.2, libjpeg-turbo 2.1.5, ..."
QString libraryVersionsText(const QList<LibraryVersion> &libraries);
