/*
 * Runs the print dialog for one picture. The form edits a PrintLayoutSettings plus a position, and
 * each change redraws a scaled preview of the printer's page from the same imageRect result that
 * printing uses. The QPrinter belongs to the caller: orientation and printer setup write into it
 * directly. Printing runs printPage on a worker; setBusy disables the form, updatePreview and
 * reject do nothing until printDone restores it and reports. Pictures larger than the preview
 * extent are reduced on a second worker.
 */
#include "printlayoutdialog.h"

#include "softshadow.h"
#include "widgethelpers.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QtConcurrent>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The preview draws from a reduced copy; larger pictures are reduced on a
// worker, since smoothing a photo of many megapixels takes a while.
constexpr int PreviewPictureExtent = 800;
// The upper limit of every length box, whichever unit it shows.
constexpr double LengthLimit = 100000; // far beyond any paper, in either unit

// The position buttons' tags (10 × column + row, both from 1) and names.
struct PositionButton
{
    // For example, 32 gives column 2 and row 1: right, centre. The tag is also the button's id in
    // the button group.
    int tag;
    const char *name;
};
constexpr PositionButton PositionButtons[] = {
    {11, "BtnLeftTop"},    {21, "BtnCenterTop"},    {31, "BtnRightTop"},
    {12, "BtnLeftCenter"}, {22, "BtnCenterCenter"}, {32, "BtnRightCenter"},
    {13, "BtnLeftBottom"}, {23, "BtnCenterBottom"}, {33, "BtnRightBottom"},
};

// Paints its owner's picture behind the page: the page's drop shadow.
class PaintBox : public QWidget
{
public:
    using QWidget::QWidget;
    std::function<void(QPainter &)> paint;

protected:
    // Nothing is painted until buildForm sets paint.
    void paintEvent(QPaintEvent *) override
    {
        if (!paint)
            return;
        QPainter p(this);
        paint(p);
    }
};

PrintPage pageOf(const QPrinter *printer)
{
    const QRectF r = printer->pageRect(QPrinter::DevicePixel);
    const double dx = printer->logicalDpiX();
    const double dy = printer->logicalDpiY();
    // A printer that reports no resolution yields a page of zero size, which usable() rejects.
    if (!(dx > 0) || !(dy > 0))
        return {};
    // For example, 4800 × 6600 device pixels at 600 dpi give a page of 8 × 11 inches.
    return {QSizeF(r.width() / dx, r.height() / dy), dx, dy};
}

bool usable(const QPrinter *printer)
{
    if (!printer || !printer->isValid())
        return false;
    const PrintPage page = pageOf(printer);
    // Every preview and layout step checks this first: the printer must be valid and leave
    // printable room both across and down.
    return page.printable.width() > 0 && page.printable.height() > 0;
}

// A small page with a block where the button puts the picture.
QIcon positionGlyph(int column, int row)
{
    QPixmap pm(20, 20);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(QColor(96, 96, 96));
    p.setBrush(Qt::white);
    p.drawRect(1, 1, 17, 17);
    // The block moves 5 pixels per step, so column 0 starts at x 4 and column 2 at x 14.
    p.fillRect(QRect(4 + 5 * column, 4 + 5 * row, 6, 6), QColor(40, 90, 180));
    return QIcon(pm);
}

// Draws the part of picture that target (in p's coordinates) shows inside
// clip, so a picture laid out far larger than the page costs no more than
// the page.
void drawClipped(QPainter &p, const QRectF &target, const QImage &picture, const QRectF &clip)
{
    const QRectF shown = target.intersected(clip);
    if (shown.isEmpty() || picture.isNull() || target.isEmpty())
        return;
    // For example, an 800 × 400 picture with target (−100, 0, 400, 200) and clip (0, 0, 145, 200):
    // shown is (0, 0, 145, 200), sx = sy = 2, and the source is (200, 0, 290, 400).
    const double sx = picture.width() / target.width();
    const double sy = picture.height() / target.height();
    const QRectF source((shown.x() - target.x()) * sx, (shown.y() - target.y()) * sy,
                        shown.width() * sx, shown.height() * sy);
    p.drawImage(shown, picture, source);
}

QImage reducedForPreview(const QImage &picture)
{
    if (picture.width() <= PreviewPictureExtent && picture.height() <= PreviewPictureExtent)
        return picture;
    // For example, 4000 × 3000 becomes 800 × 600.
    return picture.scaled(PreviewPictureExtent, PreviewPictureExtent, Qt::KeepAspectRatio,
                          Qt::SmoothTransformation);
}

// One page with the picture in target (device pixels from the printable
// area's top left). Runs on a worker: the printer is not touched elsewhere
// while the dialog is busy.
QString printPage(QPrinter *printer, const QImage &picture, const QRectF &target)
{
    QPainter p;
    // An empty string means success; printDone treats any other text as the error to report.
    if (!p.begin(printer))
        return QObject::tr("The printer could not start the job.");
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, picture);
    if (!p.end())
        return QObject::tr("The printer did not finish the job.");
    return {};
}

QDoubleSpinBox *lengthBox(QWidget *parent, const char *name, double step, double minimum)
{
    auto *box = named(new QDoubleSpinBox(parent), name);
    box->setDecimals(2);
    box->setRange(minimum, LengthLimit);
    box->setSingleStep(step);
    // With keyboard tracking off, valueChanged fires once when typing is committed rather than per
    // keystroke, so the preview is not redrawn for every digit.
    box->setKeyboardTracking(false);
    return box;
}

} // namespace

bool showPrinterSetup(QWidget *parent, QPrinter *printer)
{
    // With no printer there is nothing to set up, and no dialog is shown.
    if (!printer)
        return false;
    QPrintDialog dialog(printer, parent);
    dialog.setWindowTitle(QObject::tr("Printer Setup"));
    dialog.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintShowPageSize);
    // The system dialog's confirming button reads "Print"; here it only
    // keeps the choice.
    for (QDialogButtonBox *box : dialog.findChildren<QDialogButtonBox *>()) {
        if (QPushButton *ok = box->button(QDialogButtonBox::Ok))
            ok->setText(QObject::tr("OK"));
    }
    // True only when accepted; QPrintDialog writes the choice into printer.
    return dialog.exec() == QDialog::Accepted;
}

PrintLayoutDialog::PrintLayoutDialog(QPrinter *printer, const QImage &picture,
                                     const PrintLayoutSettings &layout, QWidget *parent)
    : QDialog(parent), m_printer(printer), PrintBitmap(picture)
{
    setObjectName(QStringLiteral("TFrmPrint"));
    setWindowTitle(tr("Print"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    // print, setupClicked and showPrintDialog call the dialogs through these members.
    // choosePrinter keeps the system dialog's own "Print" button because it is the step just
    // before printing.
    choosePrinter = [](QWidget *parent, QPrinter *printer) {
        QPrintDialog dialog(printer, parent);
        dialog.setOptions(QAbstractPrintDialog::PrintToFile |
                          QAbstractPrintDialog::PrintShowPageSize);
        return dialog.exec() == QDialog::Accepted;
    };
    printerSetup = &showPrinterSetup;
    message = [](QWidget *parent, QMessageBox::Icon icon, const QString &caption,
                 const QString &text) {
        QMessageBox box(icon, caption, text, QMessageBox::Ok, parent);
        box.exec();
    };

    // The form comes first because applyLayout fills its boxes. setupPrint comes last because the
    // first preview needs the layout and the connected watchers.
    buildForm();
    applyLayout(layout);
    connect(&m_printWatcher, &QFutureWatcher<QString>::finished, this,
            &PrintLayoutDialog::printDone);
    // The reduced copy replaces the grey block that the preview draws while m_previewPicture is
    // null.
    connect(&m_previewPictureWatcher, &QFutureWatcher<QImage>::finished, this, [this] {
        m_previewPicture = m_previewPictureWatcher.result();
        updatePreview();
    });
    setupPrint();
    // Fixed at the hint once every widget exists.
    setFixedSize(sizeHint());
}

PrintLayoutDialog::~PrintLayoutDialog()
{
    // The job paints on the printer the program keeps: it must end first.
    m_printWatcher.waitForFinished();
    // The reduction is waited for as well, so no worker is still running while the dialog's
    // members are destroyed.
    m_previewPictureWatcher.waitForFinished();
}

void PrintLayoutDialog::buildForm()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 8);

    AdvPanel1 = named(new QFrame(this), "AdvPanel1");
    fillBackground(AdvPanel1, Qt::white);
    AdvPanel1->setFrameShape(QFrame::StyledPanel);
    auto *bar = new QHBoxLayout(AdvPanel1);
    bar->setContentsMargins(8, 6, 8, 6);
    auto button = [this, bar](const char *name, const QString &text, QStyle::StandardPixmap icon) {
        auto *b = named(new QPushButton(style()->standardIcon(icon), text, AdvPanel1), name);
        // Not auto-default, so Enter does not press these buttons.
        b->setAutoDefault(false);
        bar->addWidget(b);
        return b;
    };
    BtnSetup = button("BtnSetup", tr(" Printer setup"), QStyle::SP_FileDialogDetailedView);
    BtnPrint = button("BtnPrint", tr(" Print"), QStyle::SP_DialogApplyButton);
    BtnClose = button("BtnClose", tr(" Close"), QStyle::SP_DialogCloseButton);
    bar->addStretch();
    LabelBusy = named(new QLabel(AdvPanel1), "LabelBusy");
    bar->addWidget(LabelBusy);
    outer->addWidget(AdvPanel1);

    auto *body = new QHBoxLayout;
    body->setContentsMargins(8, 4, 8, 0);
    outer->addLayout(body);
    auto *left = new QGridLayout;
    body->addLayout(left);

    auto *unitGroup = named(new QGroupBox(tr("Unit"), this), "GroupBoxUnit");
    auto *unitLayout = new QVBoxLayout(unitGroup);
    ComboBoxUnit = named(new QComboBox(unitGroup), "ComboBoxUnit");
    ComboBoxUnit->addItems({tr("Inch"), tr("mm")});
    unitLayout->addWidget(ComboBoxUnit);
    left->addWidget(unitGroup, 0, 0);

    auto *orientGroup = named(new QGroupBox(tr("Orientation"), this), "GroupBoxOrientation");
    auto *orientLayout = new QVBoxLayout(orientGroup);
    RadioButtonP = named(new QRadioButton(tr("Portrait"), orientGroup), "RadioButtonP");
    RadioButtonL = named(new QRadioButton(tr("Landscape"), orientGroup), "RadioButtonL");
    orientLayout->addWidget(RadioButtonP);
    orientLayout->addWidget(RadioButtonL);
    left->addWidget(orientGroup, 0, 1);

    auto *posGroup = named(new QGroupBox(tr("Image Position"), this), "GroupBoxPosition");
    auto *posLayout = new QGridLayout(posGroup);
    posLayout->setSpacing(2);
    m_positions = new QButtonGroup(this);
    m_positions->setExclusive(true);
    for (const PositionButton &pb : PositionButtons) {
        auto *b = named(new QToolButton(posGroup), pb.name);
        // The tag is split into column and row, and the button goes into the grid at that cell, so
        // the grid mirrors the page.
        const int column = pb.tag / 10 - 1;
        const int row = pb.tag % 10 - 1;
        b->setCheckable(true);
        b->setAutoRaise(true);
        b->setIcon(positionGlyph(column, row));
        b->setIconSize(QSize(20, 20));
        m_positions->addButton(b, pb.tag);
        posLayout->addWidget(b, row, column);
    }
    left->addWidget(posGroup, 1, 0);

    auto *marginGroup = named(new QGroupBox(tr("Margins"), this), "GroupBoxMargins");
    auto *marginLayout = new QGridLayout(marginGroup);
    SpinEditMTop = lengthBox(marginGroup, "SpinEditMTop", 0.01, 0);
    SpinEditMLeft = lengthBox(marginGroup, "SpinEditMLeft", 0.01, 0);
    SpinEditMRight = lengthBox(marginGroup, "SpinEditMRight", 0.01, 0);
    SpinEditMBottom = lengthBox(marginGroup, "SpinEditMBottom", 0.01, 0);
    // One row per margin: the label in column 0, its box in column 1.
    int r = 0;
    for (auto [text, box] :
         {std::pair{tr("Top"), SpinEditMTop}, std::pair{tr("Left"), SpinEditMLeft},
          std::pair{tr("Right"), SpinEditMRight}, std::pair{tr("Bottom"), SpinEditMBottom}}) {
        auto *label = new QLabel(text, marginGroup);
        label->setBuddy(box);
        marginLayout->addWidget(label, r, 0);
        marginLayout->addWidget(box, r, 1);
        ++r;
    }
    left->addWidget(marginGroup, 1, 1);

    auto *sizeGroup = named(new QGroupBox(tr("Image Size"), this), "GroupBoxSize");
    auto *sizeLayout = new QGridLayout(sizeGroup);
    ComboBoxSize = named(new QComboBox(sizeGroup), "ComboBoxSize");
    ComboBoxSize->addItems(
        {tr("Normal"), tr("Fit to page"), tr("Stretch to page"), tr("Custom size")});
    sizeLayout->addWidget(ComboBoxSize, 0, 0, 1, 4);
    Label6 = named(new QLabel(tr("Width"), sizeGroup), "Label6");
    Label7 = named(new QLabel(tr("Height"), sizeGroup), "Label7");
    // The custom size has a minimum of 0.01 because printImageRect places nothing at zero.
    SpinEditWidth = lengthBox(sizeGroup, "SpinEditWidth", 0.1, 0.01);
    SpinEditHeight = lengthBox(sizeGroup, "SpinEditHeight", 0.1, 0.01);
    Label6->setBuddy(SpinEditWidth);
    Label7->setBuddy(SpinEditHeight);
    sizeLayout->addWidget(Label6, 1, 0);
    sizeLayout->addWidget(SpinEditWidth, 1, 1);
    sizeLayout->addWidget(Label7, 1, 2);
    sizeLayout->addWidget(SpinEditHeight, 1, 3);
    CheckBoxPAR = named(new QCheckBox(tr("Preserve aspect ratio"), sizeGroup), "CheckBoxPAR");
    sizeLayout->addWidget(CheckBoxPAR, 2, 0, 1, 4);
    left->addWidget(sizeGroup, 2, 0, 1, 2);
    left->setRowStretch(3, 1);

    auto *previewGroup = named(new QGroupBox(tr("Preview"), this), "GroupBoxPreview");
    auto *previewLayout = new QVBoxLayout(previewGroup);
    PanelBack = named(new QFrame(previewGroup), "PanelBack");
    PanelBack->setFixedSize(PreviewPanelSize);
    PanelBack->setFrameShape(QFrame::NoFrame);
    fillBackground(PanelBack, QColor(128, 128, 128));
    auto *paintBox = new PaintBox(PanelBack);
    PaintBoxBack = named(static_cast<QWidget *>(paintBox), "PaintBoxBack");
    // PaintBoxBack covers the whole panel and ImagePage is its child, so the shadow it paints lies
    // under the page label.
    PaintBoxBack->setGeometry(QRect(QPoint(0, 0), PreviewPanelSize));
    ImagePage = named(new QLabel(PaintBoxBack), "ImagePage");
    ImagePage->hide();
    // ImagePage stays hidden until the first preview, so no shadow is drawn before then.
    paintBox->paint = [this](QPainter &p) {
        if (ImagePage->isVisibleTo(PaintBoxBack))
            drawSoftShadow(p, ImagePage->geometry().adjusted(0, 0, -2, -2), 4, Qt::black);
    };
    previewLayout->addWidget(PanelBack);
    body->addWidget(previewGroup, 0, Qt::AlignTop);

    connect(BtnClose, &QPushButton::clicked, this, &PrintLayoutDialog::reject);
    connect(BtnPrint, &QPushButton::clicked, this, &PrintLayoutDialog::print);
    connect(BtnSetup, &QPushButton::clicked, this, &PrintLayoutDialog::setupClicked);
    connect(m_positions, &QButtonGroup::idClicked, this, &PrintLayoutDialog::positionClicked);
    // The margin boxes are wired to sizeModeChanged as well, so they redraw the preview; repeating
    // its enabling step is harmless.
    connect(ComboBoxSize, &QComboBox::currentIndexChanged, this,
            &PrintLayoutDialog::sizeModeChanged);
    for (QDoubleSpinBox *box : {SpinEditMTop, SpinEditMLeft, SpinEditMRight, SpinEditMBottom})
        connect(box, &QDoubleSpinBox::valueChanged, this, &PrintLayoutDialog::sizeModeChanged);
    // Width, height and aspect only matter in Custom mode, which customSizeChanged checks.
    for (QDoubleSpinBox *box : {SpinEditWidth, SpinEditHeight})
        connect(box, &QDoubleSpinBox::valueChanged, this, &PrintLayoutDialog::customSizeChanged);
    connect(CheckBoxPAR, &QCheckBox::toggled, this, &PrintLayoutDialog::customSizeChanged);
    connect(ComboBoxUnit, &QComboBox::currentIndexChanged, this, &PrintLayoutDialog::unitChanged);
    // clicked, not toggled, so the setChecked in selectPrinterOrientation does not write back to
    // the printer.
    connect(RadioButtonP, &QRadioButton::clicked, this, &PrintLayoutDialog::orientationClicked);
    connect(RadioButtonL, &QRadioButton::clicked, this, &PrintLayoutDialog::orientationClicked);
}

void PrintLayoutDialog::applyLayout(const PrintLayoutSettings &l)
{
    // The lengths are taken as they are, in the unit given with them.
    m_unit = l.unit == PrintUnit::Millimetre ? PrintUnit::Millimetre : PrintUnit::Inch;
    {
        // Blocked so that unitChanged does not convert lengths that already are in the given unit.
        const QSignalBlocker block(ComboBoxUnit);
        ComboBoxUnit->setCurrentIndex(int(m_unit));
    }
    // setValue clamps each length to its box's range and two decimals.
    SpinEditMTop->setValue(l.marginTop);
    SpinEditMLeft->setValue(l.marginLeft);
    SpinEditMRight->setValue(l.marginRight);
    SpinEditMBottom->setValue(l.marginBottom);
    SpinEditWidth->setValue(l.sizeWidth);
    SpinEditHeight->setValue(l.sizeHeight);
    CheckBoxPAR->setChecked(l.keepAspect);
    // An out-of-range mode goes to the nearest valid one; for example, 7 becomes Custom.
    const int mode = std::clamp(int(l.size), 0, 3);
    {
        const QSignalBlocker block(ComboBoxSize);
        ComboBoxSize->setCurrentIndex(mode);
    }
    // Called once by hand because the combo's signal was blocked: it sets the custom fields'
    // enabled state and redraws.
    sizeModeChanged();
}

PrintLayoutSettings PrintLayoutDialog::layout() const
{
    PrintLayoutSettings l;
    l.unit = m_unit;
    l.marginTop = SpinEditMTop->value();
    l.marginLeft = SpinEditMLeft->value();
    l.marginRight = SpinEditMRight->value();
    l.marginBottom = SpinEditMBottom->value();
    // The combo's items are in PrintSizeMode's order, so the index is the mode.
    l.size = PrintSizeMode(ComboBoxSize->currentIndex());
    l.sizeWidth = SpinEditWidth->value();
    l.sizeHeight = SpinEditHeight->value();
    l.keepAspect = CheckBoxPAR->isChecked();
    return l;
}

int PrintLayoutDialog::column() const
{
    // Before any position is recorded this gives centre, top, the same place as button 21.
    return PositionTag > 0 ? PositionTag / 10 - 1 : 1;
}

int PrintLayoutDialog::row() const
{
    return PositionTag > 0 ? PositionTag % 10 - 1 : 0;
}

std::optional<QRectF> PrintLayoutDialog::imageRect() const
{
    if (!usable(m_printer))
        return std::nullopt;
    const PrintPage page = pageOf(m_printer);
    const PrintLayoutSettings l = layout();
    // The custom size in inches, fitted to the picture's proportions when keepAspect is set. It is
    // computed in every mode; the other modes ignore it.
    const QSizeF custom =
        effectiveCustomSize(QSizeF(toInches(l.sizeWidth, l.unit), toInches(l.sizeHeight, l.unit)),
                            l.keepAspect, PrintBitmap.size());
    const std::optional<QRectF> r = printImageRect(page, marginsInInches(l), l.size, column(),
                                                   row(), PrintBitmap.size(), custom);
    if (!r)
        return std::nullopt;
    // Device pixels: the units printPage draws in and the ones updatePreview converts back.
    return toDevicePixels(*r, page);
}

bool PrintLayoutDialog::busy() const
{
    return m_printing;
}

void PrintLayoutDialog::setupPrint()
{
    // The preview picture comes first, so the first preview has a picture or knows one is being
    // reduced.
    makePreviewPicture();
    if (!usable(m_printer)) {
        // Without a usable printer the dialog opens without a preview; the
        // printer can still be chosen with "Printer setup" or Print.
        m_positions->button(21)->setChecked(true);
        PositionTag = 21;
        return;
    }
    selectPrinterOrientation();
    // click() emits idClicked; positionClicked records 21 and draws the first preview.
    m_positions->button(21)->click();
}

void PrintLayoutDialog::makePreviewPicture()
{
    if (PrintBitmap.width() <= PreviewPictureExtent &&
        PrintBitmap.height() <= PreviewPictureExtent) {
        m_previewPicture = PrintBitmap;
        return;
    }
    // Until the worker finishes, m_previewPicture stays as it is, and updatePreview draws a grey
    // block wherever it is null.
    m_previewPictureWatcher.setFuture(QtConcurrent::run(&reducedForPreview, PrintBitmap));
}

void PrintLayoutDialog::positionClicked(int tag)
{
    PositionTag = tag;
    updatePreview();
}

void PrintLayoutDialog::sizeModeChanged()
{
    // Nothing is drawn until a position has been recorded.
    if (PositionTag > 0)
        updatePreview();
    const bool custom = ComboBoxSize->currentIndex() == int(PrintSizeMode::Custom);
    for (QWidget *w : std::initializer_list<QWidget *>{Label6, Label7, SpinEditWidth,
                                                       SpinEditHeight, CheckBoxPAR})
        w->setEnabled(custom);
}

void PrintLayoutDialog::customSizeChanged()
{
    // Width, height and aspect changes redraw only in Custom mode, the only mode that uses them.
    if (PositionTag > 0 && ComboBoxSize->currentIndex() == int(PrintSizeMode::Custom))
        updatePreview();
}

void PrintLayoutDialog::unitChanged(int index)
{
    const PrintUnit to = index == 1 ? PrintUnit::Millimetre : PrintUnit::Inch;
    if (to == m_unit)
        return;
    // updatePreview returns while this is set. The boxes are rewritten one by one, and halfway
    // through layout() would mix values in two units under the old m_unit.
    ConvertingUnits = true;
    const double step = to == PrintUnit::Millimetre ? 0.1 : 0.01;
    for (QDoubleSpinBox *box : {SpinEditMTop, SpinEditMLeft, SpinEditMRight, SpinEditMBottom,
                                SpinEditWidth, SpinEditHeight}) {
        // For example, 1.00 inch becomes 25.4 mm, and 25 mm becomes 0.98 inch (0.98425 rounded to
        // hundredths).
        box->setValue(convertLength(box->value(), m_unit, to));
        box->setSingleStep(step);
    }
    m_unit = to;
    ConvertingUnits = false;
}

void PrintLayoutDialog::orientationClicked()
{
    if (!m_printer)
        return;
    // The new orientation changes the printer's page rectangle, which the preview reads.
    m_printer->setPageOrientation(RadioButtonP->isChecked() ? QPageLayout::Portrait
                                                            : QPageLayout::Landscape);
    updatePreview();
}

void PrintLayoutDialog::selectPrinterOrientation()
{
    // setChecked does not emit clicked, so this does not call back into orientationClicked.
    const bool landscape = m_printer->pageLayout().orientation() == QPageLayout::Landscape;
    (landscape ? RadioButtonL : RadioButtonP)->setChecked(true);
}

void PrintLayoutDialog::setupClicked()
{
    // A cancelled or missing setup changes nothing.
    if (!m_printer || !printerSetup || !printerSetup(this, m_printer))
        return;
    // The printer chosen may be usable where the first was not.
    if (usable(m_printer))
        selectPrinterOrientation();
    // If the printer is still unusable, updatePreview returns and the last preview stays.
    updatePreview();
}

void PrintLayoutDialog::updatePreview()
{
    // While a job runs the printer belongs to it; the preview waits.
    if (ConvertingUnits || busy() || !usable(m_printer))
        return;
    const QRectF pageRect = m_printer->pageRect(QPrinter::DevicePixel);
    const double P = pageRect.width();
    const double Q = pageRect.height();
    const QSize panel = PanelBack->size();
    // The page is scaled to fit the panel less 8 pixels on each side. For example, a 4800 × 6600
    // page in a 216 × 216 panel gives s = max(6600/200, 4800/200) = 33, a size of 145 × 200, and
    // an origin of (36, 8).
    const double s = std::max(Q / (panel.height() - 16), P / (panel.width() - 16));
    const QSize size(std::max(1, int(std::lround(P / s))), std::max(1, int(std::lround(Q / s))));
    const QRect bounds(QPoint(int(std::lround((panel.width() - size.width()) / 2.0)),
                              int(std::lround((panel.height() - size.height()) / 2.0))),
                       size);
    ImagePage->show();
    // The label moves only when the page size or orientation changes; PaintBoxBack is then
    // repainted so the shadow follows it.
    if (ImagePage->geometry() != bounds) {
        ImagePage->setGeometry(bounds);
        PaintBoxBack->update();
    }

    const PrintPage page = pageOf(m_printer);
    // kx and ky are preview pixels per inch of printable area.
    const double kx = size.width() / page.printable.width();
    const double ky = size.height() / page.printable.height();
    QImage shot(size, QImage::Format_RGB32);
    shot.fill(Qt::white);
    QPainter p(&shot);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const std::optional<QRectF> rect = imageRect();
    if (rect) {
        // Device pixels are divided by dpi to get inches, then multiplied by k to get preview
        // pixels.
        const QRectF target(rect->x() / page.dpiX * kx, rect->y() / page.dpiY * ky,
                            rect->width() / page.dpiX * kx, rect->height() / page.dpiY * ky);
        if (m_previewPicture.isNull())
            p.fillRect(target.intersected(QRectF(shot.rect())), QColor(200, 200, 200));
        else
            drawClipped(p, target, m_previewPicture, QRectF(shot.rect()));
    }
    // The same inch margins that imageRect used.
    const PrintMargins m = marginsInInches(layout());
    const QSizeF area = printArea(page, m);
    if (area.width() > 0 && area.height() > 0) {
        // The margins, dashed, in a pen that inverts what lies beneath it so
        // it shows on the picture and on the paper alike.
        p.setCompositionMode(QPainter::RasterOp_NotDestination);
        QPen pen(Qt::black, 1, Qt::DashLine);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // Shrunk by one pixel so the right and bottom dashes fall inside the image.
        p.drawRect(QRectF(m.left * kx, m.top * ky, area.width() * kx, area.height() * ky)
                       .toRect()
                       .adjusted(0, 0, -1, -1));
    } else {
        // With no room left, a red notice replaces the margin outline.
        p.setPen(QColor(192, 0, 0));
        p.drawText(shot.rect().adjusted(6, 6, -6, -6), Qt::AlignCenter | Qt::TextWordWrap,
                   tr("The margins are larger than the page"));
    }
    p.end();
    m_preview = shot;
    ImagePage->setPixmap(QPixmap::fromImage(shot));
}

void PrintLayoutDialog::print()
{
    if (busy() || !m_printer)
        return;
    // noRoom is false when the printer is unusable, so a printer can still be chosen; only a
    // usable page that leaves no room stops the print.
    auto noRoom = [this] {
        if (!usable(m_printer))
            return false;
        const QSizeF area = printArea(pageOf(m_printer), marginsInInches(layout()));
        return !(area.width() > 0 && area.height() > 0);
    };
    const QString noRoomText =
        tr("The margins are larger than the page: there is no room left for the picture.\n"
           "Make the margins smaller or choose a larger paper.");
    // Checked before the printer dialog, so the user is not sent through it for a layout that
    // cannot print.
    if (noRoom()) {
        message(this, QMessageBox::Warning, tr("Warning"), noRoomText);
        return;
    }
    // A cancelled choice returns without a message.
    if (!choosePrinter || !choosePrinter(this, m_printer))
        return;
    if (usable(m_printer))
        selectPrinterOrientation();
    updatePreview();
    // The paper chosen just now may be smaller.
    if (noRoom()) {
        message(this, QMessageBox::Warning, tr("Warning"), noRoomText);
        return;
    }
    // Null here when the printer is still unusable or the picture gets no size on this page.
    const std::optional<QRectF> target = imageRect();
    if (!target) {
        message(this, QMessageBox::Critical, tr("Error"), tr("Printer error!"));
        // printed is emitted with the error text, as printDone also does.
        emit printed(tr("Printer error!"));
        return;
    }
    // Busy before the worker starts, so nothing else touches the printer while it runs.
    setBusy(true);
    // The worker draws the full PrintBitmap, not the preview copy, into the device-pixel target.
    m_printWatcher.setFuture(QtConcurrent::run(&printPage, m_printer, PrintBitmap, *target));
}

void PrintLayoutDialog::printDone()
{
    // Cleared before updatePreview, which returns while busy.
    setBusy(false);
    updatePreview();
    const QString error = m_printWatcher.result();
    if (!error.isEmpty())
        message(this, QMessageBox::Critical, tr("Error"), tr("Printer error!") + u'\n' + error);
    emit printed(error);
}

void PrintLayoutDialog::setBusy(bool on)
{
    m_printing = on;
    // Disables every direct child, then re-enables the panel and its label so "Printing..." stays
    // readable, and disables the three buttons on their own.
    for (QWidget *w : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        w->setEnabled(!on);
    LabelBusy->setText(on ? tr("Printing...") : QString());
    LabelBusy->setEnabled(true);
    AdvPanel1->setEnabled(true);
    for (QPushButton *b : {BtnSetup, BtnPrint, BtnClose})
        b->setEnabled(!on);
    if (on)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

void PrintLayoutDialog::reject()
{
    // The page is still going to the printer.
    if (busy())
        return;
    QDialog::reject();
}

void showPrintDialog(QWidget *parent, QPrinter *printer, const QImage &picture,
                     PrintLayoutSettings *layout)
{
    // With a null picture or no printer, nothing is shown.
    if (picture.isNull() || !printer)
        return;
    PrintLayoutDialog dialog(printer, picture, layout ? *layout : PrintLayoutSettings(), parent);
    // The warning comes before the form; the dialog still opens so a printer can be chosen.
    if (!usable(printer))
        dialog.message(parent, QMessageBox::Warning, QObject::tr("Warning"),
                       QObject::tr("Printer is not valid!"));
    dialog.exec();
    // The layout is written back however the dialog was closed.
    if (layout)
        *layout = dialog.layout();
}
