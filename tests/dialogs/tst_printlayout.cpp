// The print layout dialog: pages printed to PDF and rendered back show the
// picture where the size modes and positions put it; units, margins that
// leave no room, printing off the window's thread, and the editor's PRINT
// section in EditorRec.ini.
#include "editorprint.h"
#include "editorsettings.h"
#include "editorwindow.h"
#include "inifile.h"
#include "printlayoutdialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {

// Pure blue, well inside the ranges isPicture accepts, so the picture's pixels can be told apart
// from anything else drawn on the page or preview.
const QColor PictureColour(0, 0, 255);

// A solid picture whose file claimed 72 pixels per inch: "Normal" must not
// care.
QImage solidPicture(int w, int h)
{
    // RGB32 has no alpha, so every pixel prints as the solid colour and pictureBox sees a filled
    // rectangle.
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(PictureColour);
    image.setDotsPerMeterX(2835);
    image.setDotsPerMeterY(2835);
    return image;
}

// A PDF printer at 100 pixels per inch on a 5 × 6 inch sheet with half an
// inch it cannot print on all round: the printable area is 4 × 5 inches.
std::unique_ptr<QPrinter> pdfPrinter(const QString &file)
{
    // The setResolution below overrides the high-resolution default, so one device pixel is a
    // hundredth of an inch. That is the scale renderPdf asks pdftoppm for, so the 5 × 6 inch sheet
    // renders to 500 × 600 pixels.
    auto p = std::make_unique<QPrinter>(QPrinter::HighResolution);
    p->setOutputFormat(QPrinter::PdfFormat);
    p->setOutputFileName(file);
    p->setResolution(100);
    // ExactMatch keeps the custom 5 × 6 inch size instead of letting it be matched to a nearby
    // standard paper size.
    p->setPageSize(QPageSize(QSizeF(5, 6), QPageSize::Inch, QString(), QPageSize::ExactMatch));
    p->setPageMargins(QMarginsF(0.5, 0.5, 0.5, 0.5), QPageLayout::Inch);
    return p;
}

// Antialiased edges, where blue blends into white, gain red and green. A half-blended pixel such
// as (128, 128, 255) fails the red test, so the box holds only mostly-blue pixels.
bool isPicture(QRgb c)
{
    return qBlue(c) > 160 && qRed(c) < 100 && qGreen(c) < 100;
}

// Builds the bounding box of every matching pixel by uniting one-pixel rectangles, so gaps inside
// do not matter. With no matching pixel the result stays an invalid QRect, which the no-room test
// relies on. Every pixel is scanned, so a 500 × 600 page costs 300000 checks.
QRect pictureBox(const QImage &image)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (isPicture(image.pixel(x, y)))
                box |= QRect(x, y, 1, 1);
    return box;
}

// The first page of pdf as pixels, one per printer pixel.
QImage renderPdf(const QString &pdf)
{
    // With -singlefile, pdftoppm writes the base name plus .png and no page number, which is the
    // name read back below. The -r 100 option matches the printer's resolution.
    const QString base = pdf + QStringLiteral(".render");
    QProcess p;
    p.start(QStringLiteral("pdftoppm"),
            {QStringLiteral("-r"), QStringLiteral("100"), QStringLiteral("-png"),
             QStringLiteral("-singlefile"), pdf, base});
    // A program that cannot start also fails waitForFinished, so any failure yields a null image
    // that callers check with isNull.
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return {};
    return QImage(base + QStringLiteral(".png"));
}

// QRect::right() is one less than left plus width, so the far edges are taken as left + width and
// top + height. That compares like with like against QRectF's right() and bottom(), which are x +
// width and y + height.
bool near(const QRectF &expected, const QRect &box, double tolerance)
{
    return std::abs(box.left() - expected.left()) <= tolerance &&
           std::abs(box.top() - expected.top()) <= tolerance &&
           std::abs(box.left() + box.width() - expected.right()) <= tolerance &&
           std::abs(box.top() + box.height() - expected.bottom()) <= tolerance;
}

QString text(const QRectF &r)
{
    return QStringLiteral("(%1, %2) %3 x %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Widgets are looked up by object name, so these tests depend on the names set in the dialog's
// form.
template <typename T> T *child(QWidget *dialog, const char *name)
{
    return dialog->findChild<T *>(QString::fromLatin1(name));
}

// Arguments run top, left, right, bottom, the same order as the margin lists in the data tables.
void setMargins(QWidget *d, double top, double left, double right, double bottom)
{
    child<QDoubleSpinBox>(d, "SpinEditMTop")->setValue(top);
    child<QDoubleSpinBox>(d, "SpinEditMLeft")->setValue(left);
    child<QDoubleSpinBox>(d, "SpinEditMRight")->setValue(right);
    child<QDoubleSpinBox>(d, "SpinEditMBottom")->setValue(bottom);
}

// Indexed [column][row]: the first index picks left, centre or right and the second picks top,
// centre or bottom. So [1][0] is BtnCenterTop, the button opensWithItsDefaults expects to be
// checked.
const char *const PositionNames[3][3] = {
    {"BtnLeftTop", "BtnLeftCenter", "BtnLeftBottom"},
    {"BtnCenterTop", "BtnCenterCenter", "BtnCenterBottom"},
    {"BtnRightTop", "BtnRightCenter", "BtnRightBottom"},
};

// Records one call of the dialog's message hook instead of showing a box.
struct Message
{
    QMessageBox::Icon icon;
    QString caption;
    QString text;
};

// Prints from dialog to its PDF printer without the system print dialog;
// the error of the job.
QString printNow(PrintLayoutDialog &dialog)
{
    // Accepting without changes lets the job go to the PDF file set up by pdfPrinter.
    dialog.choosePrinter = [](QWidget *, QPrinter *) { return true; };
    // The spy is attached before print(), so an emission during the call is not missed.
    QSignalSpy printed(&dialog, &PrintLayoutDialog::printed);
    dialog.print();
    if (!printed.wait(30000))
        return QStringLiteral("no job ended");
    // The signal's first argument is the job's error text. An empty string means success, which is
    // why callers compare against QString().
    return printed.at(0).at(0).toString();
}

} // namespace

class TestPrintLayout : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void pageShowsPicture_data();
    void pageShowsPicture();
    void opensWithItsDefaults();
    void unitsConvert();
    void marginsLeavingNoRoomPrintNothing_data();
    void marginsLeavingNoRoomPrintNothing();
    void printingLeavesTheWindowFree();
    void printFailureIsReported();
    void unusablePrinterIsTold();
    void printSettingsRoundTrip();
    void printSettingsDamaged_data();
    void printSettingsDamaged();
    void editorKeepsTheLayout();
    void printerSetupOnlyChooses();

private:
    // One directory serves the whole run. Each test names its PDF after itself or its data tag, so
    // rows never overwrite each other's output.
    QTemporaryDir m_dir;
};

void TestPrintLayout::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // QSKIP in initTestCase skips every test function, including those that never render a PDF.
    if (QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty())
        QSKIP("pdftoppm is needed to look at the printed pages");
}

void TestPrintLayout::pageShowsPicture_data()
{
    QTest::addColumn<bool>("landscape");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("keepAspect");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("row");
    QTest::addColumn<QRectF>("expected"); // inches from the printable area's top left

    // Margins top 0.25, left 1.0, right 0.5, bottom 0.75 leave 2.5 × 4 inches
    // of the 4 × 5 printable area; the picture is 600 × 300 pixels.
    struct Mode
    {
        const char *name;
        int mode;
        bool keepAspect;
        QSizeF size;
    };
    // Fit scales the 2:1 picture to the 2.5 inch width, giving 1.25 high, since using all 4 inches
    // of height would need 8 of width. Custom keeping 2:1 inside 1.5 × 1.5 is limited by the
    // width, giving 0.75 high.
    const Mode modes[] = {
        {"normal", 0, true, {2.0, 1.0}},       // 300 pixels an inch
        {"fit", 1, true, {2.5, 1.25}},         // meets the sides
        {"stretch", 2, true, {2.5, 4.0}},      // the whole area
        {"custom", 3, true, {1.5, 0.75}},      // 1.5 × 1.5 keeping 2:1
        {"custom-free", 3, false, {1.5, 1.5}}, // 1.5 × 1.5 as it is
    };
    const char *const where[3] = {"left", "centre", "right"};
    const char *const height[3] = {"top", "centre", "bottom"};
    for (const Mode &m : modes) {
        for (int c = 0; c < 3; ++c) {
            for (int r = 0; r < 3; ++r) {
                // The leftover room is split by column and row: index 0 takes none, 1 takes half
                // and 2 takes all. For fit at bottom-right, x = 1.0 + 2 × (2.5 − 2.5) / 2 = 1.0
                // and y = 0.25 + 2 × (4.0 − 1.25) / 2 = 3.0, giving (1.0, 3.0) with size 2.5 ×
                // 1.25. The 1.0 and 0.25 are the left and top margins.
                const QRectF rect(1.0 + c * (2.5 - m.size.width()) / 2,
                                  0.25 + r * (4.0 - m.size.height()) / 2, m.size.width(),
                                  m.size.height());
                // Tags such as "fit bottom-right" also name the PDF file, so five modes times nine
                // positions make 45 distinct rows.
                QTest::addRow("%s %s-%s", m.name, height[r], where[c])
                    << false << m.mode << m.keepAspect << c << r << rect;
            }
        }
    }
    // Turned, the printable area is 5 × 4 and the margins leave 3.5 × 3.
    QTest::newRow("landscape stretch")
        << true << 2 << true << 1 << 1 << QRectF(1.0, 0.25, 3.5, 3.0);
    // Fit in 3.5 × 3 is limited by the width, giving 3.5 × 1.75. At the bottom, y = 0.25 + (3.0 −
    // 1.75) = 1.5.
    QTest::newRow("landscape fit bottom-right")
        << true << 1 << true << 2 << 2 << QRectF(1.0, 1.5, 3.5, 1.75);
}

void TestPrintLayout::pageShowsPicture()
{
    QFETCH(bool, landscape);
    QFETCH(int, mode);
    QFETCH(bool, keepAspect);
    QFETCH(int, column);
    QFETCH(int, row);
    QFETCH(QRectF, expected);

    const QString pdf = m_dir.filePath(QStringLiteral("%1.pdf").arg(QTest::currentDataTag()));
    auto printer = pdfPrinter(pdf);
    PrintLayoutDialog dialog(printer.get(), solidPicture(600, 300));
    setMargins(&dialog, 0.25, 1.0, 0.5, 0.75);
    child<QComboBox>(&dialog, "ComboBoxSize")->setCurrentIndex(mode);
    // Width and height are set in every row, but only the custom rows' expected sizes depend on
    // them.
    child<QDoubleSpinBox>(&dialog, "SpinEditWidth")->setValue(1.5);
    child<QDoubleSpinBox>(&dialog, "SpinEditHeight")->setValue(1.5);
    child<QCheckBox>(&dialog, "CheckBoxPAR")->setChecked(keepAspect);
    // The turn and the position are both in force before the preview and the page are made, and
    // every expected rectangle assumes both.
    if (landscape)
        child<QRadioButton>(&dialog, "RadioButtonL")->click();
    child<QToolButton>(&dialog, PositionNames[column][row])->click();

    // The preview shows the printable area with the picture in the same
    // place, to within a pixel or two of its scale.
    const QImage preview = dialog.preview();
    QVERIFY(!preview.isNull());
    // k is preview pixels per inch: the preview width over the printable width (4 inches portrait,
    // 5 landscape). The next check requires the height to agree within 0.05 inch, so the preview
    // keeps the printable area's shape.
    const double k = preview.width() / (landscape ? 5.0 : 4.0);
    QVERIFY(std::abs(preview.height() / k - (landscape ? 4.0 : 5.0)) < 0.05);
    const QRectF previewExpected(expected.x() * k, expected.y() * k, expected.width() * k,
                                 expected.height() * k);
    const QRect previewBox = pictureBox(preview);
    // Two preview pixels of slack allow for the scaled preview rounding edges that the expected
    // rectangle keeps fractional.
    QVERIFY2(near(previewExpected, previewBox, 2),
             qPrintable(text(previewBox) + QStringLiteral(" for ") + text(previewExpected)));

    QCOMPARE(printNow(dialog), QString());
    const QImage page = renderPdf(pdf);
    QVERIFY2(!page.isNull(), "the PDF could not be rendered");
    // 500 × 600 is the 5 × 6 inch sheet at 100 pixels an inch; turned, it is 600 × 500.
    QCOMPARE(page.size(), landscape ? QSize(600, 500) : QSize(500, 600));
    // Device pixels, from the sheet's corner: half an inch of unprintable
    // edge comes first.
    const QRectF onSheet((expected.x() + 0.5) * 100, (expected.y() + 0.5) * 100,
                         expected.width() * 100, expected.height() * 100);
    const QRect box = pictureBox(page);
    // For landscape stretch, onSheet is (150, 75) with a size of 350 × 300 pixels. One device
    // pixel of slack covers edge rounding, since the page and the expected rectangle share a
    // scale.
    QVERIFY2(near(onSheet, box, 1),
             qPrintable(text(box) + QStringLiteral(" for ") + text(onSheet)));
}

void TestPrintLayout::opensWithItsDefaults()
{
    auto printer = pdfPrinter(m_dir.filePath(QStringLiteral("defaults.pdf")));
    PrintLayoutDialog dialog(printer.get(), solidPicture(40, 20));
    // The default-constructed settings are the dialog's starting layout, so the defaults are
    // defined in PrintLayoutSettings and checked here through the widgets.
    QCOMPARE(dialog.layout(), PrintLayoutSettings());
    QCOMPARE(child<QComboBox>(&dialog, "ComboBoxSize")->currentText(),
             QStringLiteral("Fit to page"));
    QCOMPARE(child<QComboBox>(&dialog, "ComboBoxUnit")->currentText(), QStringLiteral("Inch"));
    QVERIFY(child<QToolButton>(&dialog, "BtnCenterTop")->isChecked());
    QCOMPARE(dialog.column(), 1);
    QCOMPARE(dialog.row(), 0);
    QVERIFY(child<QRadioButton>(&dialog, "RadioButtonP")->isChecked());
    // The custom-size fields and their labels stay disabled until the custom mode (index 3) is
    // chosen, as the next lines show.
    for (const char *name : {"SpinEditWidth", "SpinEditHeight", "CheckBoxPAR", "Label6", "Label7"})
        QVERIFY2(!child<QWidget>(&dialog, name)->isEnabled(), name);
    child<QComboBox>(&dialog, "ComboBoxSize")->setCurrentIndex(3);
    QVERIFY(child<QDoubleSpinBox>(&dialog, "SpinEditWidth")->isEnabled());
    // isVisibleTo checks that the preview label would show once the dialog does, without the
    // dialog being shown.
    QVERIFY(child<QLabel>(&dialog, "ImagePage")->isVisibleTo(&dialog));
}

void TestPrintLayout::unitsConvert()
{
    auto printer = pdfPrinter(m_dir.filePath(QStringLiteral("units.pdf")));
    // Lengths come in the unit stored with them, unconverted, and the steps
    // stay as designed until the unit is changed here.
    PrintLayoutSettings stored;
    // Only the unit and the top margin are set. The other lengths keep their default values and
    // are read as millimetres without conversion, which is why the width later shows 0.1 inch.
    stored.unit = PrintUnit::Millimetre;
    stored.marginTop = 25.4;
    PrintLayoutDialog dialog(printer.get(), solidPicture(40, 20), stored);
    auto *top = child<QDoubleSpinBox>(&dialog, "SpinEditMTop");
    auto *width = child<QDoubleSpinBox>(&dialog, "SpinEditWidth");
    auto *unit = child<QComboBox>(&dialog, "ComboBoxUnit");
    // In the unit combo, index 1 is millimetres and index 0 is inches.
    QCOMPARE(unit->currentIndex(), 1);
    QCOMPARE(top->value(), 25.4);
    // After a unit change, inches step by 0.01 and millimetres by 0.1, as the checks below show. A
    // dialog that opens in millimetres still has the designed steps of 0.01 and 0.1.
    QCOMPARE(top->singleStep(), 0.01);
    QCOMPARE(width->singleStep(), 0.1);

    unit->setCurrentIndex(0);
    QCOMPARE(top->value(), 1.0);
    // 2.5 / 25.4 = 0.0984, which rounds to 0.10 at the two decimals used for inches.
    QCOMPARE(width->value(), 0.1); // 2.5 mm
    QCOMPARE(width->singleStep(), 0.01);
    width->setValue(2.5);
    unit->setCurrentIndex(1);
    QCOMPARE(top->value(), 25.4);
    // 2.5 inches × 25.4 = 63.5 mm.
    QCOMPARE(width->value(), 63.5);
    QCOMPARE(top->singleStep(), 0.1);
    unit->setCurrentIndex(0);
    QCOMPARE(top->value(), 1.0);
    // Back in inches the values are exact again, so switching repeatedly does not drift for these
    // lengths.
    QCOMPARE(width->value(), 2.5);

    // The rounding steps, halves to the even step.
    const struct
    {
        double length;
        PrintUnit to;
        double expected;
    } cases[] = {
        {0.125, PrintUnit::Millimetre, 3.2}, // 3.175
        {1.0, PrintUnit::Millimetre, 25.4},  //
        {25.4, PrintUnit::Inch, 1.0},        //
        {3.175, PrintUnit::Inch, 0.12},      // 0.125 -> the even hundredth
        {12.7, PrintUnit::Inch, 0.5},        //
        {0.0, PrintUnit::Inch, 0.0},         //
    };
    for (const auto &c : cases) {
        // Each case converts from the other unit, so the 0.125 is in inches and the 3.175 is in
        // millimetres.
        const PrintUnit from = c.to == PrintUnit::Inch ? PrintUnit::Millimetre : PrintUnit::Inch;
        QCOMPARE(convertLength(c.length, from, c.to), c.expected);
    }
}

void TestPrintLayout::marginsLeavingNoRoomPrintNothing_data()
{
    QTest::addColumn<QList<double>>("margins"); // top, left, right, bottom in inches
    QTest::addColumn<bool>("smallerPaper");     // chosen in the system print dialog
    // The printable area is 4 × 5 inches, so margins of 2.5 + 2.5 leave −1 inch of width.
    QTest::newRow("too wide") << QList<double>{1, 2.5, 2.5, 1} << false;
    // 3 + 3 leaves −1 inch of height.
    QTest::newRow("too tall") << QList<double>{3, 1, 1, 3} << false;
    // 2 + 2 leaves exactly zero width, which still counts as no room.
    QTest::newRow("exactly the width") << QList<double>{1, 2, 2, 1} << false;
    // One-inch margins fit the 5 × 6 sheet, but the 2 × 2 sheet is set in choosePrinter, so the
    // check must be made after the printer is chosen.
    QTest::newRow("paper chosen too small") << QList<double>{1, 1, 1, 1} << true;
}

void TestPrintLayout::marginsLeavingNoRoomPrintNothing()
{
    QFETCH(QList<double>, margins);
    QFETCH(bool, smallerPaper);
    const QString pdf =
        m_dir.filePath(QStringLiteral("noroom-%1.pdf").arg(QTest::currentDataTag()));
    auto printer = pdfPrinter(pdf);
    PrintLayoutDialog dialog(printer.get(), solidPicture(600, 300));
    setMargins(&dialog, margins[0], margins[1], margins[2], margins[3]);
    QList<Message> messages;
    // Warnings are captured instead of shown, so the test can count them without a modal box
    // blocking it.
    dialog.message = [&messages](QWidget *, QMessageBox::Icon icon, const QString &caption,
                                 const QString &text) {
        messages.append({icon, caption, text});
    };
    dialog.choosePrinter = [smallerPaper](QWidget *, QPrinter *printer) {
        if (smallerPaper)
            printer->setPageSize(
                QPageSize(QSizeF(2, 2), QPageSize::Inch, QString(), QPageSize::ExactMatch));
        return true;
    };
    QSignalSpy printed(&dialog, &PrintLayoutDialog::printed);
    // The empty layout can be seen before printing only when the margins already fail on the
    // original paper. The small-paper row still has room until choosePrinter runs.
    if (!smallerPaper) {
        QVERIFY(!dialog.imageRect());
        QVERIFY(!pictureBox(dialog.preview()).isValid());
    }
    dialog.print();
    // A short wait lets any queued work run, so a job started by mistake would show up in the
    // checks below.
    QTest::qWait(50);
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages[0].icon, QMessageBox::Warning);
    QVERIFY2(messages[0].text.contains(QStringLiteral("margins")), qPrintable(messages[0].text));
    QVERIFY(!dialog.busy());
    QCOMPARE(printed.size(), 0);
    // There is no PDF file at all, so nothing was sent to the printer.
    QVERIFY(!QFileInfo::exists(pdf));
}

void TestPrintLayout::printingLeavesTheWindowFree()
{
    // A large noisy picture makes a PDF that takes a while to compress.
    QImage picture(4000, 3000, QImage::Format_RGB32);
    // A fixed seed makes the same picture on every run.
    quint32 seed = 1;
    for (int y = 0; y < picture.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            // Each pixel advances a linear congruential step. The top 24 bits of the seed become
            // the RGB value and alpha is forced to opaque.
            seed = seed * 1664525u + 1013904223u;
            line[x] = 0xff000000u | (seed >> 8);
        }
    }
    const QString pdf = m_dir.filePath(QStringLiteral("large.pdf"));
    auto printer = pdfPrinter(pdf);
    PrintLayoutDialog dialog(printer.get(), picture);
    dialog.choosePrinter = [](QWidget *, QPrinter *) { return true; };
    // The dialog is shown so that reject() below could hide it and isVisible means something.
    dialog.show();
    QSignalSpy printed(&dialog, &PrintLayoutDialog::printed);
    QElapsedTimer clock;
    clock.start();
    dialog.print();
    // The time is read before any checks, so it covers only how long print() itself took.
    const qint64 returned = clock.elapsed();
    QVERIFY(dialog.busy());
    QVERIFY(!child<QPushButton>(&dialog, "BtnPrint")->isEnabled());
    dialog.reject(); // not while the page is going out
    QVERIFY(dialog.isVisible());
    QVERIFY(printed.wait(60000));
    qInfo("print() returned after %lld ms; the job took %lld ms", returned, clock.elapsed());
    // Returning in under 50 ms while busy() was still true shows that print() hands the job off
    // and returns before it ends.
    QVERIFY(returned < 50);
    QCOMPARE(printed.at(0).at(0).toString(), QString());
    QVERIFY(!dialog.busy());
    QVERIFY(child<QPushButton>(&dialog, "BtnPrint")->isEnabled());
    // More than 100000 bytes shows the noisy picture really went into the file.
    QVERIFY(QFileInfo(pdf).size() > 100000);
}

void TestPrintLayout::printFailureIsReported()
{
    // The folder is never created, so the PDF cannot be written and the job must fail.
    auto printer = pdfPrinter(m_dir.filePath(QStringLiteral("no-such-folder/page.pdf")));
    PrintLayoutDialog dialog(printer.get(), solidPicture(600, 300));
    QList<Message> messages;
    dialog.message = [&messages](QWidget *, QMessageBox::Icon icon, const QString &caption,
                                 const QString &text) {
        messages.append({icon, caption, text});
    };
    dialog.choosePrinter = [](QWidget *, QPrinter *) { return true; };
    dialog.show();
    QSignalSpy printed(&dialog, &PrintLayoutDialog::printed);
    dialog.print();
    // The job is over but its outcome not yet told: the dialog stays until
    // it is.
    QThreadPool::globalInstance()->waitForDone();
    QVERIFY(dialog.busy());
    dialog.reject();
    QVERIFY(dialog.isVisible());
    QVERIFY(printed.wait(10000));
    QVERIFY(!printed.at(0).at(0).toString().isEmpty());
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages[0].icon, QMessageBox::Critical);
    QCOMPARE(messages[0].caption, QStringLiteral("Error"));
    QVERIFY2(messages[0].text.startsWith(QStringLiteral("Printer error!")),
             qPrintable(messages[0].text));
    // After the report the dialog is idle again and Print can be pressed once more.
    QVERIFY(!dialog.busy());
    QVERIFY(child<QPushButton>(&dialog, "BtnPrint")->isEnabled());
}

void TestPrintLayout::unusablePrinterIsTold()
{
    // Paper that its own unprintable edges cover entirely.
    auto printer = pdfPrinter(m_dir.filePath(QStringLiteral("unusable.pdf")));
    // Unprintable edges of 2.5 + 2.5 inches cover the 5 inch width, and 3 + 3 cover the 6 inch
    // height.
    printer->setPageMargins(QMarginsF(2.5, 3, 2.5, 3), QPageLayout::Inch);
    QStringList seen;
    // The warning comes first, then the dialog opens without a preview.
    std::function<void()> look = [&seen, &look] {
        QWidget *w = QApplication::activeModalWidget();
        if (auto *box = qobject_cast<QMessageBox *>(w)) {
            seen << box->windowTitle() << box->text();
            box->accept();
        } else if (auto *d = qobject_cast<PrintLayoutDialog *>(w)) {
            seen << (child<QLabel>(d, "ImagePage")->isVisibleTo(d) ? "preview" : "no preview");
            d->reject();
            return;
        }
        QTimer::singleShot(10, look);
    };
    // A zero delay runs look once showPrintDialog's first modal loop is processing events.
    QTimer::singleShot(0, look);
    showPrintDialog(nullptr, printer.get(), solidPicture(40, 20));
    QCOMPARE(seen, QStringList({"Warning", "Printer is not valid!", "no preview"}));
}

void TestPrintLayout::printSettingsRoundTrip()
{
    PrintLayoutSettings s;
    s.unit = PrintUnit::Millimetre;
    s.marginTop = 25.4;
    s.marginLeft = 12.7;
    // A zero margin and the small height of 0.1 check that edge values survive saving as they are.
    s.marginRight = 0;
    s.marginBottom = 101.6;
    s.size = PrintSizeMode::Custom;
    s.sizeWidth = 63.5;
    s.sizeHeight = 0.1;
    s.keepAspect = false;

    const QString path = m_dir.filePath(QStringLiteral("EditorRec.ini"));
    IniFile ini(path);
    // A key already in the section must survive saving and keep its place ahead of the print keys,
    // as the key order below requires.
    ini.writeString(QStringLiteral("PRINT"), QStringLiteral("Other"), QStringLiteral("kept"));
    savePrintSettings(ini, s);
    QVERIFY(ini.save());
    IniFile back(path);
    QVERIFY(back.load());
    QCOMPARE(loadPrintSettings(back), s);
    QCOMPARE(back.readString(QStringLiteral("PRINT"), QStringLiteral("Other"), QString()),
             QStringLiteral("kept"));
    QCOMPARE(back.keys(QStringLiteral("PRINT")),
             QStringList({"Other", "Unit", "MarginTop", "MarginLeft", "MarginRight", "MarginBottom",
                          "Size", "SizeWidth", "SizeHeight", "PAR"}));
    // The margin is written with a decimal point and no padding digits.
    QVERIFY(back.serialize().contains("MarginTop=25.4\n"));
    // An empty file gives the dialog's own starting layout.
    QCOMPARE(loadPrintSettings(IniFile()), PrintLayoutSettings());
}

void TestPrintLayout::printSettingsDamaged_data()
{
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<PrintLayoutSettings>("expected");
    PrintLayoutSettings d;
    // Each unreadable or out-of-range value falls back to its default rather than spoiling the
    // section; an empty value counts as unreadable.
    QTest::newRow("words") << QByteArray("MarginTop=wide\nSizeWidth=\n") << d;
    QTest::newRow("not finite") << QByteArray("MarginTop=nan\nMarginLeft=inf\n") << d;
    QTest::newRow("unknown unit and mode") << QByteArray("Unit=7\nSize=9\n") << d;
    QTest::newRow("negative mode") << QByteArray("Size=-1\n") << d;
    PrintLayoutSettings comma = d;
    comma.marginTop = 25.4;
    // A comma as the decimal separator is still read, so 25,4 gives 25.4.
    QTest::newRow("decimal comma") << QByteArray("MarginTop=25,4\n") << comma;
    PrintLayoutSettings mm = d;
    mm.unit = PrintUnit::Millimetre;
    mm.keepAspect = false;
    mm.size = PrintSizeMode::Normal;
    // The lowercase unit key is still found, so key lookup ignores case. PAR=0 clears keepAspect
    // and Size=0 selects Normal.
    QTest::newRow("plain values") << QByteArray("unit=1\nPAR=0\nSize=0\n") << mm;
}

void TestPrintLayout::printSettingsDamaged()
{
    QFETCH(QByteArray, section);
    QFETCH(PrintLayoutSettings, expected);
    IniFile ini;
    // The section header is prepended, so each row supplies only its key lines.
    ini.parse("[PRINT]\n" + section);
    QCOMPARE(loadPrintSettings(ini), expected);
}

void TestPrintLayout::editorKeepsTheLayout()
{
    // A fresh data folder means EditorRec.ini starts empty, so any layout found later was written
    // by this run.
    QTemporaryDir home;
    QVERIFY(home.isValid());
    auto printer = pdfPrinter(home.filePath(QStringLiteral("editor.pdf")));
    const QString dataFolder = home.path() + QLatin1Char('/');
    QStringList seen;
    {
        EditorWindow window(dataFolder);
        EditorDialogs dialogs;
        // The editor asks this provider for the printer each time, so both runs use the PDF
        // printer.
        connectEditorPrinting(window, dialogs, [&printer] { return printer.get(); });
        QVERIFY(dialogs.print);
        // First run: inches and 1.0; switch to mm and close.
        QTimer::singleShot(0, this, [&seen] {
            auto *d = qobject_cast<PrintLayoutDialog *>(QApplication::activeModalWidget());
            if (!d)
                return;
            // QString::number(1.0) gives "1", the first entry expected.
            seen << QString::number(child<QDoubleSpinBox>(d, "SpinEditMTop")->value());
            // Switching to millimetres converts the shown 1 inch to 25.4, and closing keeps that
            // layout for the next run.
            child<QComboBox>(d, "ComboBoxUnit")->setCurrentIndex(1);
            child<QPushButton>(d, "BtnClose")->click();
        });
        dialogs.print(&window, solidPicture(40, 20));
        // Second run: mm and 25.4 again.
        QTimer::singleShot(0, this, [&seen] {
            auto *d = qobject_cast<PrintLayoutDialog *>(QApplication::activeModalWidget());
            if (!d)
                return;
            seen << child<QComboBox>(d, "ComboBoxUnit")->currentText()
                 << QString::number(child<QDoubleSpinBox>(d, "SpinEditMTop")->value());
            d->reject();
        });
        dialogs.print(&window, solidPicture(40, 20));
        // Settings reach EditorRec.ini only here. The window is destroyed at the end of the block,
        // before the file is read.
        window.saveSettings();
    }
    QCOMPARE(seen, QStringList({"1", "mm", "25.4"}));
    IniFile ini(dataFolder + QStringLiteral("EditorRec.ini"));
    QVERIFY(ini.load());
    const PrintLayoutSettings kept = loadPrintSettings(ini);
    QCOMPARE(kept.unit, PrintUnit::Millimetre);
    QCOMPARE(kept.marginTop, 25.4);
    // 63.5 is the default width of 2.5 converted to millimetres when the unit was switched in the
    // first run.
    QCOMPARE(kept.sizeWidth, 63.5);
}

void TestPrintLayout::printerSetupOnlyChooses()
{
    auto printer = pdfPrinter(m_dir.filePath(QStringLiteral("setup.pdf")));
    QString title;
    QStringList buttons;
    QTimer::singleShot(0, this, [&title, &buttons] {
        auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!d)
            return;
        title = d->windowTitle();
        // Only visible buttons count, with their & mnemonic markers removed, so hidden buttons of
        // the system dialog are ignored.
        for (QPushButton *b : d->findChildren<QPushButton *>())
            if (b->isVisible())
                buttons << b->text().remove(u'&');
        d->reject();
    });
    // The dialog was rejected, so showPrinterSetup reports false.
    QVERIFY(!showPrinterSetup(nullptr, printer.get()));
    QCOMPARE(title, QStringLiteral("Printer Setup"));
    QVERIFY2(buttons.contains(QStringLiteral("OK")), qPrintable(buttons.join(u',')));
    // The setup dialog offers OK but no Print, so it only chooses the printer.
    QVERIFY2(!buttons.contains(QStringLiteral("Print")), qPrintable(buttons.join(u',')));
}

QTEST_MAIN(TestPrintLayout)
#include "tst_printlayout.moc"
