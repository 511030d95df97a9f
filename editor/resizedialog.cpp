/*
 * Builds the Resize and SoftShadow dialogs as fixed-size forms. On OK, each captures the box
 * values into a PictureOperation lambda and passes it with a caption and a redo policy to
 * applyAndClose. Resize keeps width and height linked through proportionalSide while Lock is
 * ticked, using the Updating flag to stop the two boxes from answering each other. Its nine anchor
 * buttons sit in one exclusive button group whose ids encode column and row. Both dialogs ignore
 * reject while an apply is running.
 */
#include "resizedialog.h"

#include "adjustments.h"
#include "dialogapply.h"
#include "imageview.h"
#include "processing.h"
#include "resampling.h"
#include "widgethelpers.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolButton>

#include <algorithm>

namespace {

// A blank box counts as this value.
int spinValue(const QSpinBox *box, int blank)
{
    // A box the user emptied still has its last valid value(), so cleanText is checked instead: a
    // blank width counts as 1.
    return box->cleanText().trimmed().isEmpty() ? blank : box->value();
}

// A small padlock, shown while the proportions are locked.
QPixmap lockPixmap()
{
    QPixmap pm(16, 20);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(90, 90, 90), 2));
    p.drawArc(QRectF(3.5, 1.5, 9, 12), 0, 180 * 16);
    p.drawLine(QPointF(3.5, 7.5), QPointF(3.5, 9));
    p.drawLine(QPointF(12.5, 7.5), QPointF(12.5, 9));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(200, 160, 40));
    p.drawRoundedRect(QRectF(1, 9, 14, 10), 2, 2);
    return pm;
}

// An arrow or dot for an anchor button.
QIcon anchorGlyph(int column, int row)
{
    QPixmap pm(14, 14);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(40, 70, 140));
    p.setPen(Qt::NoPen);
    // Dots step 4 pixels per column and row, so column 2, row 1 lands at (11, 7) in the 14 x 14
    // pixmap.
    p.drawEllipse(QPointF(3 + column * 4, 3 + row * 4), 2.5, 2.5);
    return QIcon(pm);
}

QSpinBox *spinBox(QWidget *parent, const char *name, int minimum, int maximum, int value)
{
    auto *box = named(new QSpinBox(parent), name);
    box->setRange(minimum, maximum);
    box->setValue(value);
    // valueChanged then fires on every keystroke, so the linked box follows while the user types.
    box->setKeyboardTracking(true);
    return box;
}

} // namespace

// --- Resize -----------------------------------------------------------------

ResizeDialog::ResizeDialog(ImageView *target, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::MSWindowsFixedSizeDialogHint |
                          Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      TargetView(target)
{
    setObjectName(QStringLiteral("FrmResize"));
    setWindowTitle(tr("Resize"));
    setFixedSize(282, 216);
    fillBackground(this, formColor);
    // Without a picture both original sides stay at 1.
    if (TargetView && TargetView->hasImage()) {
        OrigWidth = TargetView->image().width();
        OrigHeight = TargetView->image().height();
    }

    // 282 x 216: the size boxes on top, the mode with its
    // anchors at the lower left, the buttons at the lower right.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(6, 6, 6, 6);
    outer->setSpacing(6);
    auto *size = new QGroupBox(tr("New Size"), this);
    auto *grid = new QGridLayout(size);
    grid->setContentsMargins(8, 4, 8, 4);
    grid->setVerticalSpacing(4);
    // A picture larger than the boxes' range still opens at its own size, so
    // that OK without a change does nothing.
    const int largest = std::max({10000, OrigWidth, OrigHeight});
    // Both boxes start at 1, and the real sizes are set only after the signals are connected.
    SpinEdit1 = spinBox(size, "SpinEdit1", 1, largest, 1);
    SpinEdit2 = spinBox(size, "SpinEdit2", 1, largest, 1);
    grid->addWidget(new QLabel(tr(" Width"), size), 0, 0);
    grid->addWidget(SpinEdit1, 0, 1);
    grid->addWidget(new QLabel(tr(" Height"), size), 1, 0);
    grid->addWidget(SpinEdit2, 1, 1);
    Image1 = named(new QLabel(size), "Image1");
    Image1->setPixmap(lockPixmap());
    Image1->setFixedWidth(20);
    grid->addWidget(Image1, 0, 2, 2, 1, Qt::AlignCenter);
    CheckBox1 = named(new QCheckBox(tr("Lock"), size), "CheckBox1");
    CheckBox1->setChecked(true);
    grid->addWidget(CheckBox1, 0, 3, 2, 1, Qt::AlignVCenter);
    grid->setColumnStretch(1, 1);

    auto *mode = new QGroupBox(tr("Mode"), this);
    auto *modeLayout = new QHBoxLayout(mode);
    modeLayout->setContentsMargins(8, 4, 8, 4);
    auto *radios = new QVBoxLayout;
    RadioButton2 = named(new QRadioButton(tr("Stretch"), mode), "RadioButton2");
    RadioButton1 = named(new QRadioButton(tr("Cut"), mode), "RadioButton1");
    RadioButton2->setChecked(true);
    radios->addWidget(RadioButton2);
    radios->addWidget(RadioButton1);
    radios->addStretch(1);
    modeLayout->addLayout(radios);
    Panel1 = named(new QWidget(mode), "Panel1");
    auto *anchors = new QGridLayout(Panel1);
    anchors->setContentsMargins(0, 0, 0, 0);
    anchors->setSpacing(1);
    m_anchors = new QButtonGroup(this);
    m_anchors->setExclusive(true);
    for (int i = 0; i < 9; ++i) {
        // Button i sits at row i / 3, column i % 3, with id 10 * column + row. The centre button
        // (i = 4) gets 11, the same value anchorTag falls back to.
        const int row = i / 3, column = i % 3;
        auto *b = new QToolButton(Panel1);
        b->setObjectName(QStringLiteral("SpeedButton%1").arg(i + 1));
        b->setCheckable(true);
        b->setFixedSize(20, 20);
        b->setIcon(anchorGlyph(column, row));
        b->setProperty("tag", 10 * column + row);
        m_anchors->addButton(b, 10 * column + row);
        anchors->addWidget(b, row, column);
        SpeedButtons << b;
    }
    SpeedButtons.at(4)->setChecked(true); // the centre
    Panel1->setFixedSize(62, 62);
    modeLayout->addWidget(Panel1);
    // The anchors matter only for Cut, so they stay hidden until radioButtonClick shows them.
    Panel1->setVisible(false);

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(mode, 1);
    bottom->addLayout(okCancelButtons(this, Qt::Vertical, &BtnOk, &BtnCancel));
    outer->addWidget(size);
    outer->addLayout(bottom, 1);

    connect(CheckBox1, &QCheckBox::toggled, this, &ResizeDialog::checkBox1Click);
    connect(SpinEdit1, &QSpinBox::valueChanged, this, &ResizeDialog::spinEdit1Change);
    connect(SpinEdit2, &QSpinBox::valueChanged, this, &ResizeDialog::spinEdit2Change);
    connect(RadioButton1, &QRadioButton::toggled, this, &ResizeDialog::radioButtonClick);
    connect(BtnOk, &QPushButton::clicked, this, &ResizeDialog::btnOkClick);
    connect(BtnCancel, &QPushButton::clicked, this, &ResizeDialog::reject);

    // With Lock ticked each assignment works out the other box: the same
    // numbers.
    SpinEdit1->setValue(OrigWidth);
    SpinEdit2->setValue(OrigHeight);
}

int ResizeDialog::anchorTag() const
{
    const int id = m_anchors->checkedId();
    // With no button down the centre (11) is used.
    return id < 0 ? 11 : id;
}

void ResizeDialog::checkBox1Click()
{
    Image1->setVisible(CheckBox1->isChecked());
    if (CheckBox1->isChecked()) {
        // Re-ticking Lock recomputes the height from the current width; Updating stops
        // spinEdit2Change from reacting to that change.
        Updating = true;
        SpinEdit2->setValue(proportionalSide(spinValue(SpinEdit1, 1), OrigHeight, OrigWidth));
        Updating = false;
    }
}

void ResizeDialog::spinEdit1Change()
{
    // Without the Updating guard each setValue would trigger the other box's handler, and rounding
    // could keep the two changing each other. A blank box or an unticked Lock leaves the other box
    // alone.
    if (Updating || SpinEdit1->cleanText().isEmpty() || !CheckBox1->isChecked())
        return;
    Updating = true;
    SpinEdit2->setValue(proportionalSide(SpinEdit1->value(), OrigHeight, OrigWidth));
    Updating = false;
}

void ResizeDialog::spinEdit2Change()
{
    if (Updating || SpinEdit2->cleanText().isEmpty() || !CheckBox1->isChecked())
        return;
    Updating = true;
    // Derives the width from the height, with the original sides in swapped order compared to
    // spinEdit1Change.
    SpinEdit1->setValue(proportionalSide(SpinEdit2->value(), OrigWidth, OrigHeight));
    Updating = false;
}

void ResizeDialog::radioButtonClick()
{
    Panel1->setVisible(RadioButton1->isChecked());
}

void ResizeDialog::btnOkClick()
{
    const int w = spinValue(SpinEdit1, 1), h = spinValue(SpinEdit2, 1);
    // An unchanged size or a missing picture closes the dialog without adding an undo step.
    if (!TargetView || !TargetView->hasImage() || (w == OrigWidth && h == OrigHeight)) {
        accept();
        return;
    }
    const QString caption = QStringLiteral("ImageResize %1,%2").arg(w).arg(h);
    PictureOperation op;
    if (RadioButton1->isChecked()) {
        QColor fill = TargetView->backgroundColor();
        // The new canvas area is filled fully opaque, whatever alpha the view's background has.
        fill.setAlpha(255);
        const Qt::Alignment align = anchorAlignment(anchorTag());
        op = [w, h, align, fill](const QImage &image, const Selection &) {
            return resizeCanvas(image, w, h, align, fill);
        };
    } else {
        // With Lock ticked the height is passed as -1 instead of the box's value, leaving the
        // height to resampleImage.
        const int height = CheckBox1->isChecked() ? -1 : h;
        op = [w, height](const QImage &image, const Selection &) {
            return resampleImage(image, w, height, ResampleFilter::Lanczos3);
        };
    }
    // Resizing keeps what can be redone.
    applyAndClose(this, TargetView, caption, op, UndoHistory::RedoPolicy::Keep);
}

void ResizeDialog::reject()
{
    // Cancel and the close button do nothing while applyAndClose is still working on this dialog.
    if (isApplying(this))
        return;
    QDialog::reject();
}

// --- SoftShadow ---------------------------------------------------------------

SoftShadowDialog::SoftShadowDialog(ImageView *target, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::MSWindowsFixedSizeDialogHint |
                          Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      TargetView(target)
{
    setObjectName(QStringLiteral("FrmSoftShadow"));
    setWindowTitle(tr("SoftShadow"));
    setFixedSize(300, 230);
    fillBackground(this, formColor);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 12, 12, 12);
    auto *grid = new QGridLayout;
    // The radius runs 1..100 and the offsets -30..30; all three start at 3.
    SpinEdit1 = spinBox(this, "SpinEdit1", 1, 100, 3);
    SpinEdit2 = spinBox(this, "SpinEdit2", -30, 30, 3);
    SpinEdit3 = spinBox(this, "SpinEdit3", -30, 30, 3);
    grid->addWidget(new QLabel(tr("Radius"), this), 0, 0);
    grid->addWidget(SpinEdit1, 0, 1);
    grid->addWidget(new QLabel(tr("Horiz Offset"), this), 1, 0);
    grid->addWidget(SpinEdit2, 1, 1);
    grid->addWidget(new QLabel(tr("Vert Offset"), this), 2, 0);
    grid->addWidget(SpinEdit3, 2, 1);
    outer->addLayout(grid);
    outer->addStretch(1);
    outer->addLayout(okCancelButtons(this, Qt::Horizontal, &BtnOk, &BtnCancel));
    connect(BtnOk, &QPushButton::clicked, this, &SoftShadowDialog::btnOkClick);
    connect(BtnCancel, &QPushButton::clicked, this, &SoftShadowDialog::reject);
}

void SoftShadowDialog::btnOkClick()
{
    if (!TargetView || !TargetView->hasImage()) {
        accept();
        return;
    }
    // Blank boxes fall back to 3, the same as the starting values.
    const int radius = spinValue(SpinEdit1, 3);
    const int dx = spinValue(SpinEdit2, 3), dy = spinValue(SpinEdit3, 3);
    applyAndClose(
        this, TargetView, tr("Soft Shadow"),
        [radius, dx, dy](const QImage &image, const Selection &) {
            return addSoftShadow(image, radius, dx, dy, Qt::black, 100);
        },
        UndoHistory::RedoPolicy::Clear);
}

void SoftShadowDialog::reject()
{
    if (isApplying(this))
        return;
    QDialog::reject();
}

void showResizeDialog(QWidget *parent, ImageView *view)
{
    // Each call builds a fresh modal dialog on the stack, so no values carry over between calls.
    ResizeDialog dialog(view, parent);
    dialog.exec();
}

void showSoftShadowDialog(QWidget *parent, ImageView *view)
{
    SoftShadowDialog dialog(view, parent);
    dialog.exec();
}
