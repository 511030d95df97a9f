#pragma once

#include <QDialog>
#include <QFutureWatcher>
#include <QImage>
#include <QStringList>

#include <functional>

class ImageView;
class QLabel;
class QListWidget;
class QPushButton;
class QTabWidget;

// What the properties window shows of one file. Reading it can take a while
// (a GIF's frames are counted, a drawing's preview is found, a large TIFF's
// EXIF directory is walked), so it is read off the window's thread.
struct ImageProperties
{
    QString path;
    bool readOk = false;   // the file's parameters could be read
    QStringList infoLines; // the information listing
    QStringList exifLines; // the EXIF listing; empty without EXIF data
    QImage thumbnail;      // the embedded EXIF thumbnail; null without one
};
ImageProperties readImageProperties(const QString &path);

// The file name a thumbnail is saved under: ".jpg" is added to a name
// without an extension.
QString thumbnailSaveName(const QString &chosen);

// "Image Properties": the general information, the EXIF tags and the EXIF
// thumbnail of one image file, which can be saved. Not modal; one window is
// refilled for each file.
class ImagePropertiesDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ImagePropertiesDialog(QWidget *parent = nullptr);
    ~ImagePropertiesDialog() override;

    // Shows the file's name and the "General" page at once, the listings as
    // soon as the file has been read; filled() tells when.
    void showFile(const QString &path);
    QString path() const { return m_path; }
    bool isReading() const;

    // "Save As": asks for a file and writes the thumbnail there, in the
    // format of its extension. False when cancelled or when writing failed
    // (which is reported).
    bool saveThumbnail();

    // The save dialog; returns the chosen file, empty when cancelled. Tests
    // answer here.
    std::function<QString(QWidget *parent)> saveFileName;
    // The question before replacing a file the save dialog did not ask about.
    std::function<bool(QWidget *parent, const QString &path)> confirmReplace;
    // Tells the user why the thumbnail was not saved.
    std::function<void(QWidget *parent, const QString &message)> reportError;

    QTabWidget *PageControl1;
    QWidget *TSGeneral;
    QWidget *TSTag;
    QWidget *TSThumb;
    QLabel *ImageIcon;
    QLabel *LabelFName;
    QListWidget *ListBoxGeneral;
    QListWidget *ListBoxExif;
    ::ImageView *ImageView;
    QLabel *LabelWidth;
    QLabel *LabelHeight;
    QPushButton *BtnSave;
    QPushButton *BtnClose;

Q_SIGNALS:
    // The listings of the file last asked for are in.
    void filled();

private:
    void fill(const ImageProperties &properties);
    void showPage(QWidget *page, bool visible);

    QString m_path;
    QImage m_thumbnail;
    QFutureWatcher<ImageProperties> m_watcher;
};

// The Image Properties command: the one properties window (created on first
// use, freed when closed) filled for path and shown without waiting.
ImagePropertiesDialog *showImageProperties(QWidget *parent, const QString &path);
// The window while it is open, else null.
ImagePropertiesDialog *imagePropertiesWindow();
