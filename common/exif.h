#pragma once

#include "imagereader.h"

#include <QLocale>
#include <QString>
#include <QStringList>

// The information and EXIF listings of the "Image Info" and "Exif" tabs and
// of the properties dialog. A line is "label", a tab, then the value; a line
// beginning with "//" is a group heading. Value in, value out: safe on worker
// threads.

// The EXIF fields the listings show. A tag the file lacks keeps the default
// given here (empty text; 0 for the ISO rating and the pixel dimensions;
// -1000 for brightness, exposure bias and maximum aperture; -1 for the other
// numbers), and the listing prints it like a real value.
struct ExifTags
{
    bool hasExif = false; // the file carries EXIF data

    QString imageDescription;
    QString make;
    QString model;
    int orientation = -1;
    double xResolution = -1;
    double yResolution = -1;
    int resolutionUnit = -1;
    int yCbCrPositioning = -1;
    QString software;
    QString dateTime;
    QString copyright;
    double exposureTime = -1; // seconds
    double fNumber = -1;
    int exposureProgram = -1;
    int isoSpeedRatings = 0; // the first value
    QString exifVersion;
    QString dateTimeOriginal;
    QString dateTimeDigitized;
    double shutterSpeedValue = -1;
    double apertureValue = -1;
    double brightnessValue = -1000;
    double exposureBiasValue = -1000;
    double maxApertureValue = -1000;
    double subjectDistance = -1;
    int meteringMode = -1;
    int lightSource = -1;
    int flash = -1;
    double focalLength = -1;
    QString subSecTime;
    QString subSecTimeOriginal;
    QString subSecTimeDigitized;
    QString flashPixVersion;
    int colorSpace = -1;
    int pixelXDimension = 0;
    int pixelYDimension = 0;
    QString relatedSoundFile;
    double exposureIndex = -1;
    int sensingMethod = -1;
    int fileSource = -1;
    int sceneType = -1;

    // Descriptive tags of the information listing (also found outside EXIF
    // proper, e.g. in TIFF files).
    QString artist;
    QString xpTitle;
    QString xpComment;
    QString xpAuthor;
    QString xpKeywords;
    QString xpSubject;
};

// Reads the fields through Exiv2. A file that cannot be read, or whose EXIF
// data is broken, gives the defaults (with *error saying why); whatever could
// be read before the break is kept.
ExifTags readExifTags(const QString &path, QString *error = nullptr);

// The information listing: "//File" with name, type, size and times; with
// withImage and a file format the reader knows, "//Image" (dimensions,
// resolution, image count) and "//Description" (artist and the Windows title,
// comment, author, keywords and subject tags). The shell's icon for the type
// is not part of it (the browser's icon provider has it).
QStringList listFileInfo(const QString &path, bool withImage, const ImageParams &params,
                         const ExifTags &tags, const QLocale &locale = QLocale());
// The same, reading the parameters and tags itself.
QStringList listFileInfo(const QString &path, bool withImage);

// The 40 lines of the EXIF listing; empty when the file has no EXIF data.
QStringList listExif(const ExifTags &tags, const QLocale &locale = QLocale());
QStringList listExif(const QString &path);

// The exposure time as a fraction ("1/250", "5/2"); -1 (a missing time) gives "-1/1".
QString exposureText(double seconds);

// The type name for a file, by its name only ("JPEG image").
QString fileTypeName(const QString &path);
// A number as the listings write reals: up to 15 significant digits, the
// locale's decimal separator, no thousands separators, whole numbers without
// decimals.
QString realText(double value, const QLocale &locale = QLocale());
// A date-time as the listings write it: the short date and the long time
// (without time zone); the time is left out at exactly midnight.
QString dateTimeText(const QDateTime &dateTime, const QLocale &locale = QLocale());

// Value tables; a value not in a table gives an empty text, except for the
// sensing method, which gives the number.
QString orientationText(int value);
QString resolutionUnitText(int value);
QString positioningText(int value);
QString exposureProgramText(int value);
QString meteringModeText(int value);
QString lightSourceText(int value);
QString flashText(int value);
QString colorSpaceText(int value);
QString sensingMethodText(int value);
QString fileSourceText(int value); // also used for the scene type

// Listing lines laid out for a terminal: headings on their own line, labels
// padded to one column.
QString formatListing(const QStringList &lines);
