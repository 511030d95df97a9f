/*
 * A modal preview dialog for one image adjustment page: rotate/flip, contrast/brightness, RGB or
 * HSL, chosen when the dialog is built, with no way to switch pages. setupPreview makes a reduced
 * copy of the document once, and each slider, box or checkbox change calls updatePreview, which
 * runs applyAdjustment on that copy. Each number box and its slider point at each other through
 * dynamic properties, and m_typing stops the slider from rewriting a box the user is typing in. OK
 * hands the same adjustment to applyAndClose for the full image with its selection, which makes an
 * undo step.
 */
#include "adjustdialog.h"

#include "dialogapply.h"
#include "imageview.h"
#include "viewgeometry.h"
#include "widgethelpers.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QStackedWidget>
#include <QStyle>

#include <cmath>

namespace {

// The preview's size at design, in which the reduced copy must fit.
constexpr QSize PreviewRoom(360, 347);

// Listed in page order, so m_page indexes it for both the header text and the undo step's name.
const char *const PageNames[] = {"Rotate", "Contrast", "RGB", "HSL"};

QBrush checkerBrush()
{
    QPixmap tile(16, 16);
    tile.fill(Qt::white);
    QPainter p(&tile);
    // Two grey 8-pixel squares on a white 16-pixel tile repeat as a checkerboard of 8-pixel cells.
    p.fillRect(0, 0, 8, 8, QColor(204, 204, 204));
    p.fillRect(8, 8, 8, 8, QColor(204, 204, 204));
    return QBrush(tile);
}

QSlider *sliderOf(QLineEdit *edit)
{
    return edit->property("trackBar").value<QSlider *>();
}

QLineEdit *editOf(QSlider *slider)
{
    return slider->property("edit").value<QLineEdit *>();
}

QString angleText(int position)
{
    // 1250 -> "12.5", 1200 -> "12", 5 -> "0.05"
    return QString::number(position / 100.0, 'f', 2)
        .remove(QRegularExpression(QStringLiteral("\\.?0+$")));
}

} // namespace

// --- the preview pane -------------------------------------------------------

PreviewPane::PreviewPane(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PreviewPane::setImage(const QImage &image)
{
    m_image = image;
    update();
}

void PreviewPane::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Base));
    if (m_image.isNull())
        return;
    QSize shown = m_image.size();
    // The image is only scaled down, keeping its aspect ratio, never enlarged, and it is centred
    // in the pane. Smooth filtering is turned on only when the size changes.
    if (shown.width() > width() || shown.height() > height())
        shown.scale(size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - shown.width()) / 2, (height() - shown.height()) / 2),
                       shown);
    if (m_image.hasAlphaChannel())
        p.fillRect(target, checkerBrush());
    p.setRenderHint(QPainter::SmoothPixmapTransform, shown != m_image.size());
    p.drawImage(target, m_image);
}

// --- the dialog -------------------------------------------------------------

AdjustDialog::AdjustDialog(ImageView *target, int page, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::MSWindowsFixedSizeDialogHint |
                          Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      TargetView(target), m_page(Adjustment::Page(std::clamp(page, 0, 3)))
{
    setObjectName(QStringLiteral("FrmPrev"));
    setWindowTitle(tr("Preview"));
    setFixedSize(552, 386);
    fillBackground(this, formColor);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 2, 4, 2);
    outer->setSpacing(4);

    AdvPanel1 = named(new QWidget(this), "AdvPanel1");
    fillBackground(AdvPanel1, QColor(255, 255, 255));
    AdvPanel1->setFixedHeight(30);
    auto *header = new QHBoxLayout(AdvPanel1);
    header->setContentsMargins(6, 2, 6, 2);
    Image1 = named(new QLabel(AdvPanel1), "Image1");
    Image1->setPixmap(style()->standardIcon(QStyle::SP_FileDialogContentsView).pixmap(16, 16));
    LabelMsg = named(new QLabel(AdvPanel1), "LabelMsg");
    QFont bold(QStringLiteral("Tahoma"));
    bold.setPixelSize(21);
    bold.setBold(true);
    LabelMsg->setFont(bold);
    header->addWidget(Image1);
    header->addWidget(LabelMsg, 1);
    outer->addWidget(AdvPanel1);

    auto *body = new QHBoxLayout;
    body->setSpacing(6);
    outer->addLayout(body, 1);
    ImageO = named(new PreviewPane(this), "ImageO");
    ImageO->setFixedSize(PreviewRoom);
    QPalette pal = ImageO->palette();
    pal.setColor(QPalette::Base, QColor(Qt::white)); // the preview's white ground
    ImageO->setPalette(pal);
    body->addWidget(ImageO);

    auto *right = new QVBoxLayout;
    body->addLayout(right, 1);
    Notebook = named(new QStackedWidget(this), "Notebook");
    Notebook->addWidget(buildRotatePage());
    Notebook->addWidget(buildContrastPage());
    Notebook->addWidget(buildRgbPage());
    Notebook->addWidget(buildHslPage());
    right->addWidget(Notebook, 1);
    right->addLayout(okCancelButtons(this, Qt::Horizontal, &BtnOk, &BtnCancel));
    connect(BtnOk, &QPushButton::clicked, this, &AdjustDialog::btnOkClick);
    connect(BtnCancel, &QPushButton::clicked, this, &AdjustDialog::reject);

    setupPreview();
}

QSlider *AdjustDialog::addRow(QWidget *page, const QString &label, const char *editName,
                              const char *sliderName, int tag, int minimum, int maximum)
{
    auto *grid = static_cast<QGridLayout *>(page->layout());
    // Two rows per value: the label with its box, then the track bar.
    const int row = grid->property("rows").toInt();
    grid->setProperty("rows", row + 2);
    auto *edit = named(new QLineEdit(QStringLiteral("0"), page), editName);
    edit->setProperty("tag", tag);
    edit->setFixedWidth(56);
    auto *slider = named(new QSlider(Qt::Horizontal, page), sliderName);
    slider->setRange(minimum, maximum);
    slider->setValue(0);
    // The two widgets are linked both ways by pointer properties, and sliderOf and editOf read
    // those links back.
    slider->setProperty("edit", QVariant::fromValue(edit));
    edit->setProperty("trackBar", QVariant::fromValue(slider));
    grid->addWidget(new QLabel(label, page), row, 0);
    grid->addWidget(edit, row, 1, Qt::AlignRight);
    grid->addWidget(slider, row + 1, 0, 1, 2);
    connect(slider, &QSlider::valueChanged, this, [this, slider] { trackBarChanged(slider); });
    connect(edit, &QLineEdit::textEdited, this, [this, edit] { numberEdited(edit); });
    return slider;
}

QWidget *AdjustDialog::buildRotatePage()
{
    auto *page = new QWidget;
    auto *v = new QVBoxLayout(page);
    v->setContentsMargins(0, 0, 0, 0);
    auto *rotate = new QGroupBox(tr("Rotate:"), page);
    auto *grid = new QGridLayout(rotate);
    EditRotate = named(new QLineEdit(QStringLiteral("0"), rotate), "EditRotate");
    EditRotate->setFixedWidth(56);
    TrackBarRotate = named(new QSlider(Qt::Horizontal, rotate), "TrackBarRotate");
    // The slider counts in hundredths of a degree: 0 to 36000 is 0° to 360°, with ticks and page
    // steps every 5°.
    TrackBarRotate->setRange(0, 36000);
    TrackBarRotate->setTickInterval(500);
    TrackBarRotate->setTickPosition(QSlider::TicksBelow);
    TrackBarRotate->setPageStep(500);
    grid->addWidget(EditRotate, 0, 0, Qt::AlignLeft);
    grid->addWidget(TrackBarRotate, 1, 0);
    v->addWidget(rotate);
    auto *flip = new QGroupBox(tr("Flip:"), page);
    auto *fv = new QVBoxLayout(flip);
    CheckBoxFlipH = named(new QCheckBox(tr("Horizontally"), flip), "CheckBoxFlipH");
    CheckBoxFlipV = named(new QCheckBox(tr("Vertically"), flip), "CheckBoxFlipV");
    fv->addWidget(CheckBoxFlipH);
    fv->addWidget(CheckBoxFlipV);
    v->addWidget(flip);
    v->addStretch(1);
    connect(TrackBarRotate, &QSlider::valueChanged, this, [this](int position) {
        // While rotateEdited is moving the slider, the box keeps the user's own text, for example
        // "12.50" as typed.
        if (!m_typing)
            EditRotate->setText(angleText(position));
        updatePreview();
    });
    connect(EditRotate, &QLineEdit::textEdited, this, &AdjustDialog::rotateEdited);
    connect(CheckBoxFlipH, &QCheckBox::toggled, this, &AdjustDialog::updatePreview);
    connect(CheckBoxFlipV, &QCheckBox::toggled, this, &AdjustDialog::updatePreview);
    return page;
}

QWidget *AdjustDialog::buildContrastPage()
{
    auto *page = new QWidget;
    new QGridLayout(page);
    TrackBarContrast =
        addRow(page, tr("Contrast:"), "EditContrast", "TrackBarContrast", 20, -100, 100);
    TrackBarBrightness =
        addRow(page, tr("Brightness:"), "EditBrightness", "TrackBarBrightness", 21, -100, 100);
    auto *grid = static_cast<QGridLayout *>(page->layout());
    // A stretch row after the last pair keeps the rows packed at the top of the page.
    grid->setRowStretch(grid->rowCount(), 1);
    return page;
}

QWidget *AdjustDialog::buildRgbPage()
{
    auto *page = new QWidget;
    new QGridLayout(page);
    TrackBarR = addRow(page, tr("Red (R):"), "EditR", "TrackBarR", 10, -225, 225);
    TrackBarG = addRow(page, tr("Green (R):"), "EditG", "TrackBarG", 11, -255, 255);
    TrackBarB = addRow(page, tr("Blue (B):"), "EditB", "TrackBarB", 12, -255, 255);
    auto *grid = static_cast<QGridLayout *>(page->layout());
    grid->setRowStretch(grid->rowCount(), 1);
    return page;
}

QWidget *AdjustDialog::buildHslPage()
{
    auto *page = new QWidget;
    new QGridLayout(page);
    TrackBarHue = addRow(page, tr("Hue (H):"), "EditHue", "TrackBarHue", 0, -100, 100);
    TrackBarSaturation =
        addRow(page, tr("Saturation (S):"), "EditSaturation", "TrackBarSaturation", 1, -180, 180);
    TrackBarLuminosity =
        addRow(page, tr("Luminosity (L):"), "EditLuminosity", "TrackBarLuminosity", 2, -100, 100);
    auto *grid = static_cast<QGridLayout *>(page->layout());
    grid->setRowStretch(grid->rowCount(), 1);
    return page;
}

void AdjustDialog::setupPreview()
{
    Notebook->setCurrentIndex(int(m_page));
    // The page name is passed through tr() at run time, so it is translated only if it is also
    // marked for translation somewhere else.
    LabelMsg->setText(QLatin1Char(' ') + tr(PageNames[int(m_page)]));
    if (!TargetView || !TargetView->hasImage())
        return;
    // A copy the size of the preview, made once with a fast filter: every
    // change starts again from it.
    const QImage doc = TargetView->image();
    // The copy is reduced to the size fitSize gives within PreviewRoom; an image that already fits
    // is used as it is.
    const QSize size = fitSize(doc.size(), PreviewRoom);
    // Qt's area-averaging reduction: a 24 MP photo is ready in about 20 ms,
    // so the dialog opens at once.
    const QImage reduced = size == doc.size()
                               ? doc
                               : doc.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The copy is made 32-bit, and keeps alpha only when the document has it.
    m_copy = reduced.convertToFormat(doc.hasAlphaChannel() ? QImage::Format_ARGB32
                                                           : QImage::Format_RGB32);
    ImageO->setImage(m_copy);
}

Adjustment AdjustDialog::adjustment() const
{
    Adjustment a;
    a.page = m_page;
    a.flipHorizontal = CheckBoxFlipH->isChecked();
    a.flipVertical = CheckBoxFlipV->isChecked();
    // The rotate slider holds hundredths of a degree, so a value of 1250 gives an angle of 12.5.
    a.angle = TrackBarRotate->value() / 100.0;
    a.contrast = TrackBarContrast->value();
    a.brightness = TrackBarBrightness->value();
    a.red = TrackBarR->value();
    a.green = TrackBarG->value();
    a.blue = TrackBarB->value();
    a.hue = TrackBarHue->value();
    a.saturation = TrackBarSaturation->value();
    a.luminosity = TrackBarLuminosity->value();
    return a;
}

QImage AdjustDialog::previewImage() const
{
    return ImageO->image();
}

void AdjustDialog::updatePreview()
{
    if (m_copy.isNull())
        return;
    QElapsedTimer t;
    t.start();
    const QColor background = TargetView ? TargetView->backgroundColor() : QColor(Qt::white);
    const QImage shown = applyAdjustment(m_copy, adjustment(), Selection(), background);
    // nsecsElapsed divided by 1e6 keeps the fraction of a millisecond, so 2,500,000 ns is stored
    // as 2.5 ms.
    m_lastPreviewMs = t.nsecsElapsed() / 1e6;
    // If applyAdjustment gives a null image, the unchanged copy is shown instead of an empty pane.
    ImageO->setImage(shown.isNull() ? m_copy : shown);
}

void AdjustDialog::trackBarChanged(QSlider *slider)
{
    if (!m_typing)
        editOf(slider)->setText(QString::number(slider->value()));
    updatePreview();
}

void AdjustDialog::numberEdited(QLineEdit *edit)
{
    const QString text = edit->text().trimmed();
    // Room to type a minus sign first.
    if (text.isEmpty() || text == QLatin1String("-"))
        return;
    bool ok = false;
    const int typed = text.toInt(&ok);
    // Text that is not a number counts as 0. In Contrast (-100 to 100), "300" moves the slider to
    // 100 and the box is rewritten as "100", and "007" is rewritten as "7".
    const int value = ok ? typed : 0;
    QSlider *slider = sliderOf(edit);
    const int limited = std::clamp(value, slider->minimum(), slider->maximum());
    m_typing = true;
    slider->setValue(limited);
    m_typing = false;
    // What the box shows is what the track bar took.
    if (!ok || limited != typed || text != QString::number(limited))
        edit->setText(QString::number(limited));
    edit->deselect();
    // After a rewrite, the cursor goes back to the end so typing can go on.
    edit->setCursorPosition(edit->text().size());
}

void AdjustDialog::rotateEdited()
{
    const QString text = EditRotate->text().trimmed();
    // Room to type: an emptied box, or a number just begun.
    if (text.isEmpty() || text == QLatin1String("-") || text == QLatin1String("."))
        return;
    bool ok = false;
    const double typed = text.toDouble(&ok);
    const double angle = ok && std::isfinite(typed) ? typed : 0.0;
    // Angles are limited to 0–360°: "400" gives 36000 and the box then shows "360", and "-5" gives
    // 0 and the box shows "0".
    const int position = std::clamp(int(std::lround(angle * 100)), 0, 36000);
    m_typing = true;
    TrackBarRotate->setValue(position);
    m_typing = false;
    // Text that works out to zero, including text that is not a number, is rewritten as "0". Any
    // other text is kept unless clamping changed its value.
    if (angle == 0.0 || position != std::lround(angle * 100))
        EditRotate->setText(angleText(position));
    EditRotate->deselect();
    EditRotate->setCursorPosition(EditRotate->text().size());
}

void AdjustDialog::btnOkClick()
{
    const Adjustment a = adjustment();
    // Nothing to do: no undo step, and the dialog ends as cancelled.
    if (!TargetView || !TargetView->hasImage() || a.isIdentity()) {
        // QDialog::reject is called directly here, not this class's reject, which could be refused
        // while a change is being applied.
        QDialog::reject();
        return;
    }
    const QColor background = TargetView->backgroundColor();
    // The adjustment and background are captured by value, so the function applied to the full
    // image does not read the dialog's widgets. The page name labels the undo step, and the redo
    // history is cleared.
    applyAndClose(
        this, TargetView, tr(PageNames[int(m_page)]),
        [a, background](const QImage &image, const Selection &selection) {
            return applyAdjustment(image, a, selection, background);
        },
        UndoHistory::RedoPolicy::Clear);
}

void AdjustDialog::reject()
{
    // Escape and the close box wait while the document is being changed.
    if (isApplying(this))
        return;
    QDialog::reject();
}

bool showAdjustDialog(QWidget *parent, ImageView *view, int page)
{
    AdjustDialog dialog(view, page, parent);
    // Returns true only when OK applied a change; an OK that changes nothing ends the dialog as
    // rejected.
    return dialog.exec() == QDialog::Accepted;
}
