#pragma once

#include "adjustments.h"

#include <QDialog>
#include <QImage>

class ImageView;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QStackedWidget;

// The picture of the adjustment dialog: the preview copy, centred, shrunk
// when a turn made it larger than the pane, over grey and white squares.
class PreviewPane : public QWidget
{
    Q_OBJECT
public:
    explicit PreviewPane(QWidget *parent = nullptr);
    void setImage(const QImage &image);
    QImage image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_image;
};

// "Preview": one adjustment of the document (rotate and flip, contrast and
// brightness, red green blue, hue saturation luminosity) set with track bars
// and number boxes, shown live on a reduced copy, applied to the document on
// OK as one undo step. Created for one use.
class AdjustDialog : public QDialog
{
    Q_OBJECT
public:
    // page: 0 rotate, 1 contrast, 2 RGB, 3 HSL.
    AdjustDialog(ImageView *target, int page, QWidget *parent = nullptr);

    int page() const { return int(m_page); }
    // The values the controls hold now.
    Adjustment adjustment() const;
    // The unchanged reduced copy and what the preview shows.
    QImage previewCopy() const { return m_copy; }
    QImage previewImage() const;
    // How long the last preview took to make, in milliseconds.
    double lastPreviewMs() const { return m_lastPreviewMs; }

    void reject() override;

private:
    QWidget *buildRotatePage();
    QWidget *buildContrastPage();
    QWidget *buildRgbPage();
    QWidget *buildHslPage();
    QSlider *addRow(QWidget *page, const QString &label, const char *editName,
                    const char *sliderName, int tag, int minimum, int maximum);
    void setupPreview();
    void updatePreview();
    void trackBarChanged(QSlider *slider);
    void numberEdited(QLineEdit *edit);
    void rotateEdited();
    void btnOkClick();

    ImageView *TargetView;
    Adjustment::Page m_page;
    QImage m_copy;
    double m_lastPreviewMs = 0;
    bool m_typing = false;

public:
    // Controls, under their object names.
    QWidget *AdvPanel1 = nullptr;
    QLabel *Image1 = nullptr;
    QLabel *LabelMsg = nullptr;
    PreviewPane *ImageO = nullptr;
    QStackedWidget *Notebook = nullptr;
    QLineEdit *EditRotate = nullptr;
    QSlider *TrackBarRotate = nullptr;
    QCheckBox *CheckBoxFlipH = nullptr;
    QCheckBox *CheckBoxFlipV = nullptr;
    QSlider *TrackBarContrast = nullptr;
    QSlider *TrackBarBrightness = nullptr;
    QSlider *TrackBarR = nullptr;
    QSlider *TrackBarG = nullptr;
    QSlider *TrackBarB = nullptr;
    QSlider *TrackBarHue = nullptr;
    QSlider *TrackBarSaturation = nullptr;
    QSlider *TrackBarLuminosity = nullptr;
    QPushButton *BtnOk = nullptr;
    QPushButton *BtnCancel = nullptr;
};

// Shows the dialog for page over the document view; true when OK changed
// the document.
bool showAdjustDialog(QWidget *parent, ImageView *view, int page);
