#pragma once

#include <QDialog>

class ImageView;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QToolButton;

// "Resize": a new size for the document's picture, either resampled
// ("Stretch", keeping the proportions while "Lock" is ticked) or as a new
// canvas without scaling ("Cut"), the old picture placed by the anchor.
class ResizeDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ResizeDialog(ImageView *target, QWidget *parent = nullptr);

    // The tag of the anchor button that is down: 10 * column + row.
    int anchorTag() const;
    void reject() override;

    QSpinBox *SpinEdit1 = nullptr; // width
    QSpinBox *SpinEdit2 = nullptr; // height
    QCheckBox *CheckBox1 = nullptr;
    QLabel *Image1 = nullptr;
    QRadioButton *RadioButton2 = nullptr; // Stretch
    QRadioButton *RadioButton1 = nullptr; // Cut
    QWidget *Panel1 = nullptr;
    QList<QToolButton *> SpeedButtons; // SpeedButton1 .. SpeedButton9
    QPushButton *BtnOk = nullptr;
    QPushButton *BtnCancel = nullptr;

private:
    void checkBox1Click();
    void spinEdit1Change();
    void spinEdit2Change();
    void radioButtonClick();
    void btnOkClick();

    ImageView *TargetView;
    int OrigWidth = 1;
    int OrigHeight = 1;
    bool Updating = false;
    QButtonGroup *m_anchors = nullptr;
};

// "SoftShadow": the radius and offsets of a soft drop shadow; OK adds it to
// the document, the picture growing to hold it.
class SoftShadowDialog : public QDialog
{
    Q_OBJECT
public:
    explicit SoftShadowDialog(ImageView *target, QWidget *parent = nullptr);
    void reject() override;

    QSpinBox *SpinEdit1 = nullptr; // radius
    QSpinBox *SpinEdit2 = nullptr; // horizontal offset
    QSpinBox *SpinEdit3 = nullptr; // vertical offset
    QPushButton *BtnOk = nullptr;
    QPushButton *BtnCancel = nullptr;

private:
    void btnOkClick();
    ImageView *TargetView;
};

void showResizeDialog(QWidget *parent, ImageView *view);
void showSoftShadowDialog(QWidget *parent, ImageView *view);
