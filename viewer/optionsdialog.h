#pragma once

#include "backgroundmusic.h"
#include "commanddispatch.h"
#include "viewersettings.h"

#include <QComboBox>
#include <QDialog>
#include <QFutureWatcher>
#include <QImage>
#include <QList>
#include <QMessageBox>
#include <QThreadPool>

#include <functional>

class ImageView;
class MainWindow;
class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTimer;
class QToolButton;
class ThumbnailGrid;

// What the Options dialog needs beyond the settings record. Tests answer
// the questions and file dialogs through the functions.
struct OptionsServices
{
    QString musicListPath; // BMusic.hi
    // Holds the sample pictures Smp1.jpg .. Smp4.jpg; music entries that are
    // bare names live here. Ends in the separator.
    QString resFolder;
    // Plays the music of the slide preview; the dialog uses a player of its
    // own when none is given.
    BackgroundMusic *music = nullptr;
    // "Clear History": asks, and empties the history at once.
    std::function<void(QWidget *parent)> clearHistory;
    std::function<QMessageBox::StandardButton(QWidget *parent, QMessageBox::Icon icon,
                                              const QString &caption, const QString &text,
                                              QMessageBox::StandardButtons buttons)>
        ask;
    // The music file dialog, starting in folder; the files in the order the
    // dialog gives them, none when cancelled.
    std::function<QStringList(QWidget *parent, const QString &folder)> chooseMusicFiles;
    // The colour dialog; an invalid colour when cancelled.
    std::function<QColor(QWidget *parent, const QColor &initial)> chooseColor;
};

// A drop-down list of the usual colours with their swatches, the colour it
// was given when that is none of them, and "Custom..." for any other.
class ColorBox : public QComboBox
{
    Q_OBJECT
public:
    explicit ColorBox(QWidget *parent = nullptr);
    // Colours are Windows colour values (0x00BBGGRR), as the settings keep them.
    int colorRef() const { return m_colorRef; }
    void setColorRef(int colorRef);
    std::function<QColor(QWidget *parent, const QColor &initial)> chooseColor;

Q_SIGNALS:
    void colorChanged(int colorRef);

private:
    void onActivated(int index);
    int m_colorRef = 0;
};

// The entry a music file is listed under: the bare name for a file directly
// in resFolder, the full path otherwise.
QString musicEntryText(const QString &file, const QString &resFolder);

// "Options": the thumbnail look with a preview on the real grid, the slide
// show with a preview that plays the chosen transition and music, and the
// size of the path history. Nothing but "Clear History" acts before OK.
class OptionsDialog : public QDialog
{
    Q_OBJECT
public:
    OptionsDialog(const ViewerSettings &settings, const OptionsServices &services,
                  QWidget *parent = nullptr);
    ~OptionsDialog() override;

    // Writes the controls into the fields of settings this dialog edits.
    // A size or transition the lists do not offer stays as it was.
    void writeSettings(ViewerSettings &settings) const;
    QList<MusicEntry> musicEntries() const;
    bool previewRunning() const;

    void done(int result) override;

    QTabWidget *PageControl1 = nullptr;
    // Thumbnail
    QComboBox *ComboBox1 = nullptr;
    ColorBox *ComboBoxBorderColor = nullptr;
    ColorBox *ComboBoxBackColor = nullptr;
    QSpinBox *SpinEdit4 = nullptr;
    QSpinBox *SpinEdit5 = nullptr;
    QGroupBox *RzRadioGroup1 = nullptr;
    QButtonGroup *m_borderButtons = nullptr;
    ThumbnailGrid *PaintBox1 = nullptr;
    // Slide
    QSpinBox *SpinEdit2 = nullptr;
    QSpinBox *SpinEdit3 = nullptr;
    QComboBox *RzComboBoxSlideType = nullptr;
    QCheckBox *RzCheckBox1 = nullptr;
    QCheckBox *RzCheckBox2 = nullptr;
    QLabel *LabelMusicList = nullptr;
    QListWidget *MusicList = nullptr;
    QToolButton *BtnAdd = nullptr;
    QToolButton *BtnDel = nullptr;
    QToolButton *BtnMoveUp = nullptr;
    QToolButton *BtnMoveDown = nullptr;
    QPushButton *BtnTest = nullptr;
    QLabel *Panel3 = nullptr;
    ImageView *ImageEnView1 = nullptr;
    QLabel *Panel4 = nullptr;
    QTimer *Timer1 = nullptr;
    // Path History
    QSpinBox *SpinEdit1 = nullptr;
    QPushButton *BtnClear = nullptr;
    QPushButton *BtnOk = nullptr;
    QPushButton *BtnCancel = nullptr;

private:
    QWidget *buildThumbnailPage();
    QWidget *buildSlidePage();
    QWidget *buildHistoryPage();
    void loadControls(const ViewerSettings &settings);
    void loadMusicList();
    void appendMusicEntry(const MusicEntry &entry);
    void markMissing(QListWidgetItem *item);
    void loadSamples();
    void updateGridPreview();
    int chosenSize() const;
    void addMusic();
    void deleteMusic();
    void moveMusic(bool up);
    void toggleTest();
    void startPreview();
    void stopPreview();
    void previewStep();
    void setMusicControlsEnabled(bool on);

    OptionsServices m_services;
    ViewerSettings m_settings; // as loaded: what stays when a list has no choice
    BackgroundMusic *m_music = nullptr;
    QStringList SampleFiles;
    int SampleIndex = 0;
    QList<QImage> m_samples; // SampleFiles read, reduced to the preview's size
    QImage m_gridSample;     // the picture of the grid preview's cells
    QThreadPool m_pool;
    QFutureWatcher<QList<QImage>> m_sampleWatcher;
};

// Runs the dialog on settings. On OK the settings take the chosen values
// and BMusic.hi is written (a failure to write it is reported); true then.
bool showOptions(QWidget *parent, ViewerSettings &settings, const OptionsServices &services);

// Connects "Options" to window: its history, questions, settings folder and
// music player, and the Res folder of the program.
void connectOptionsDialog(ViewerDialogs &dialogs, MainWindow &window);
