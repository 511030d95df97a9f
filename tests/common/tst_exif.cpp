/*
 * Tests the EXIF reader and the file information listing: the value-to-text helpers, the 40-line
 * EXIF listing of tab-separated label and value, the file, image and description sections of
 * listFileInfo, and files that are missing, unreadable, cut short or scrambled. When the exiftool
 * program is installed and the corpus folder named by ORVANE_CORPUS exists, the readings are
 * compared with exiftool's JSON output, and otherwise those tests are skipped. Helpers in the
 * anonymous namespace pick values out of listings by label, run exiftool, and make truncated
 * copies of corpus files in temporary folders. Texts that depend on the locale use a fixed US
 * English locale.
 */
#include "exif.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Fixes the decimal point and digit grouping, so expected texts such as "1,536Byte" hold on any
// machine.
const QLocale English(QLocale::English, QLocale::UnitedStates);

QString corpusDir(const QString &sub)
{
    // ORVANE_CORPUS must be defined as a string literal when this file is compiled; sub names a
    // folder or file under it.
    return QStringLiteral(ORVANE_CORPUS) + u'/' + sub;
}

// The value of the line with this label, or a null string when there is none.
QString valueOf(const QStringList &lines, const QString &label)
{
    for (const QString &l : lines) {
        // Matching the label together with its tab keeps a label that is a prefix of a longer one
        // from matching the longer line.
        if (l.startsWith(label + u'\t'))
            return l.mid(label.size() + 1);
    }
    return QString();
}

QString labelOf(const QString &line)
{
    // Returns the text before the first tab, so a heading line such as "//File", which has no tab,
    // comes back whole.
    return line.section(u'\t', 0, 0);
}

// Runs exiftool with the arguments and gives its JSON objects by file name:
// numbers as numbers, or as exiftool prints them.
QHash<QString, QJsonObject> exiftool(const QStringList &arguments, QString *error,
                                     bool numbers = true)
{
    QProcess p;
    // -j asks for JSON output, and -n asks for raw numbers instead of exiftool's formatted values.
    p.start(QStringLiteral("exiftool"),
            QStringList{"-j"} + (numbers ? QStringList{"-n"} : QStringList{}) + arguments);
    // Two minutes leave room for a whole corpus in one run. On a timeout or a failed start, the
    // reason comes from QProcess and an empty map is returned.
    if (!p.waitForFinished(120000)) {
        *error = p.errorString();
        return {};
    }
    QHash<QString, QJsonObject> byName;
    const QJsonArray all = QJsonDocument::fromJson(p.readAllStandardOutput()).array();
    for (const QJsonValue &v : all) {
        const QJsonObject o = v.toObject();
        // Keys are bare file names, so callers look entries up with QFileInfo::fileName of their
        // own paths.
        byName.insert(QFileInfo(o.value("SourceFile").toString()).fileName(), o);
    }
    // When the output parses to no objects, exiftool's standard error becomes the reason.
    if (byName.isEmpty())
        *error = QString::fromLocal8Bit(p.readAllStandardError());
    return byName;
}

bool haveExiftool()
{
    return !QStandardPaths::findExecutable(QStringLiteral("exiftool")).isEmpty();
}

// Copies source into dir under name, keeping only the first length bytes when length is not
// negative. Any read or write failure gives an empty path, which callers check.
QString copyOf(const QTemporaryDir &dir, const QString &source, const QString &name,
               qint64 length = -1)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return QString();
    QByteArray data = in.readAll();
    if (length >= 0)
        data.truncate(length);
    const QString path = dir.filePath(name);
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(data) != data.size())
        return QString();
    return path;
}

} // namespace

class TestExif : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void exposureText_data();
    void exposureText();
    void valueTables();
    void realText();
    void dateTimeText();
    void noExif();
    void defaultsForMissingTags();
    void fileSection();
    void sizeOver4GiB();
    void unreadableFile();
    void agreesWithExiftool();
    void writtenTagsRoundTrip();
    void brokenSamples_data();
    void brokenSamples();
    void brokenFixtures_data();
    void brokenFixtures();
    void scrambledDirectoryGivesNoValues();
    void formatListing();
};

// Rows of one second or more expect a reduced fraction: 12.5 gives 25/2 and 20.1 gives 201/10.
// Below a second, most rows expect 1/N with N being 1/seconds rounded: 10/2187 is 1/218.7, so it
// shows as 1/219, and 1/6.5 shows as 1/7. Tenths such as 0.3, 0.4 and 0.8, and also 10/13, keep
// their own fractions. A negative value shows as -1/1 and NaN as 0/1.
void TestExif::exposureText_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("1/250") << 0.004 << "1/250";
    QTest::newRow("1/60 exact") << 1.0 / 60 << "1/60";
    QTest::newRow("1/60 rounded") << 0.0166667 << "1/60";
    QTest::newRow("1/3") << 1.0 / 3 << "1/3";
    QTest::newRow("0.3") << 0.3 << "3/10";
    QTest::newRow("2.5") << 2.5 << "5/2";
    QTest::newRow("1") << 1.0 << "1/1";
    QTest::newRow("30") << 30.0 << "30/1";
    QTest::newRow("missing") << -1.0 << "-1/1";
    QTest::newRow("zero") << 0.0 << "0/1";
    QTest::newRow("12.5 keeps its fraction") << 12.5 << "25/2";
    QTest::newRow("20.1 keeps its fraction") << 20.1 << "201/10";
    QTest::newRow("not a number") << qQNaN() << "0/1";
    // Microseconds truncated made these 5/3201 and 20703/1000000.
    QTest::newRow("1/640") << 1.0 / 640 << "1/640";
    QTest::newRow("1/48.3 as cameras round it") << 1.0 / 48.3 << "1/48";
    QTest::newRow("1/8000") << 1.0 / 8000 << "1/8000";
    // Under a second: 1/N with N rounded (1/3200 and 10/2187 once read
    // 8/25641 and 7/1531, 1/6.5 read 2/13), except the tenths cameras use as
    // speeds of their own.
    QTest::newRow("1/3200") << 1.0 / 3200 << "1/3200";
    QTest::newRow("10/2187") << 10.0 / 2187 << "1/219";
    QTest::newRow("1/6.5") << 1 / 6.5 << "1/7";
    QTest::newRow("1/1.6") << 1 / 1.6 << "1/2";
    QTest::newRow("0.4") << 0.4 << "2/5";
    QTest::newRow("0.5") << 0.5 << "1/2";
    QTest::newRow("0.8") << 0.8 << "4/5";
    QTest::newRow("1/1.3") << 10.0 / 13 << "10/13"; // read 76923/100000
    QTest::newRow("0.7") << 0.7 << "7/10";
    QTest::newRow("0.999") << 0.999 << "1/1";
}

void TestExif::exposureText()
{
    QFETCH(double, seconds);
    QFETCH(QString, text);
    QCOMPARE(::exposureText(seconds), text);
}

// Each table maps an EXIF code to its text, and a code outside a table gives an empty text. The
// exception is the sensing method, whose unknown codes fall back to the number itself, as with 1
// and -1.
void TestExif::valueTables()
{
    QCOMPARE(orientationText(1), QString("Top Left-hand"));
    QCOMPARE(orientationText(8), QString("Left-hand Bottom"));
    QCOMPARE(orientationText(9), QString());
    QCOMPARE(orientationText(-1), QString());
    QCOMPARE(resolutionUnitText(2), QString("Inch"));
    QCOMPARE(positioningText(2), QString("Datum Point"));
    QCOMPARE(exposureProgramText(5), QString("Program Creative (slow program)"));
    QCOMPARE(exposureProgramText(0), QString());
    QCOMPARE(meteringModeText(255), QString("Other"));
    QCOMPARE(lightSourceText(21), QString("D65"));
    QCOMPARE(lightSourceText(4), QString());
    QCOMPARE(flashText(7), QString("Flash fired and strobe return light detected"));
    QCOMPARE(flashText(16), QString());
    QCOMPARE(colorSpaceText(65535), QString("Uncalibrated"));
    QCOMPARE(sensingMethodText(2), QString("1 Chip Color Area Sensor"));
    QCOMPARE(sensingMethodText(1), QString("1"));
    QCOMPARE(sensingMethodText(-1), QString("-1"));
    QCOMPARE(fileSourceText(3), QString("Digital Still Camera"));
    QCOMPARE(fileSourceText(1), QString("Directly Photographed"));
    QCOMPARE(fileSourceText(2), QString());
}

void TestExif::realText()
{
    // Numbers are written without an exponent, trailing zeros or grouping, with up to fifteen
    // significant digits (1/3 shows fifteen 3s), and the decimal separator follows the locale, so
    // German gives 2,8.
    QCOMPARE(::realText(72, English), QString("72"));
    QCOMPARE(::realText(2.8, English), QString("2.8"));
    QCOMPARE(::realText(1234567, English), QString("1234567"));
    QCOMPARE(::realText(1.0 / 3, English), QString("0.333333333333333"));
    QCOMPARE(::realText(-1000, English), QString("-1000"));
    QCOMPARE(::realText(2.8, QLocale(QLocale::German, QLocale::Germany)), QString("2,8"));
}

void TestExif::dateTimeText()
{
    const QDateTime morning(QDate(2008, 1, 2), QTime(10, 0, 5));
    // The short date, with the year in four digits (American English's own
    // short date writes 08).
    const QString date = QStringLiteral("1/2/2008");
    const QString text = ::dateTimeText(morning, English);
    QVERIFY2(text.startsWith(date + ' '), qPrintable(text));
    QVERIFY2(text.contains("10:00:05"), qPrintable(text));
    QVERIFY2(text.endsWith("AM"), qPrintable(text)); // no time zone after the time
    // A time of exactly midnight drops the time part and leaves only the date.
    QCOMPARE(::dateTimeText(QDateTime(QDate(2008, 1, 2), QTime(0, 0)), English), date);
    // An invalid QDateTime gives an empty text.
    QCOMPARE(::dateTimeText(QDateTime(), English), QString());
    // Whatever the locale's own short form, the year must appear in four digits.
    for (const QLocale &locale :
         {QLocale(QLocale::English, QLocale::UnitedKingdom), QLocale(QLocale::German),
          QLocale(QLocale::French), QLocale(QLocale::Japanese), QLocale(QLocale::Dutch),
          QLocale(QLocale::Russian), QLocale(QLocale::Korean), QLocale::c()}) {
        const QString written = ::dateTimeText(QDateTime(QDate(2008, 1, 2), QTime(0, 0)), locale);
        QVERIFY2(written.contains(u"2008"), qPrintable(locale.name() + u' ' + written));
    }
}

void TestExif::noExif()
{
    QTemporaryDir dir;
    // Images that QImage saves carry no EXIF block. Both the tag reader and the path form of
    // listExif must then give nothing.
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::gray);
    for (const char *name : {"plain.png", "plain.jpg"}) {
        const QString path = dir.filePath(name);
        QVERIFY(image.save(path));
        const ExifTags tags = readExifTags(path);
        QVERIFY2(!tags.hasExif, name);
        QVERIFY(listExif(tags).isEmpty());
        QVERIFY(listExif(path).isEmpty());
    }
    // A missing file reports no EXIF and fills the optional error text.
    QString error;
    QVERIFY(!readExifTags(dir.filePath("missing.jpg"), &error).hasExif);
    QVERIFY(!error.isEmpty());
}

void TestExif::defaultsForMissingTags()
{
    // Tags a file lacks are printed with the reader's defaults.
    ExifTags tags;
    tags.hasExif = true;
    // With hasExif set, the listing has its 40 lines in a fixed order even though no tag was read.
    // Each line below shows the default that a missing tag prints as: empty for texts, -1 or 0 for
    // lengths and counts, and -1000 for APEX and EV values, with the unit still appended.
    const QStringList lines = listExif(tags, English);
    QCOMPARE(lines.size(), 40);
    const QStringList labels{"Image Description",
                             "Equipment Make",
                             "Camera Model",
                             "Orientation",
                             "X Resolution",
                             "Y Resolution",
                             "Resolution Unit",
                             "yCbCr Positioning",
                             "Software",
                             "DateTime",
                             "Copyright",
                             "Exposure Time",
                             "F-Number",
                             "Exposure Program",
                             "ISO Speed Rating",
                             "Exif Version",
                             "Datetime Original",
                             "Datetime Digitized",
                             "Shutter Speed",
                             "Aperture",
                             "Brightness",
                             "Exposure Bias Value",
                             "Max Aperture Value",
                             "Subject Distance",
                             "Metering Mode",
                             "Light Source",
                             "Flash Mode",
                             "Focal Length",
                             "SubsecTime",
                             "SubsecTimeOriginal",
                             "SubsecTimeDigitized",
                             "FlashPix Version",
                             "Color Space",
                             "Image Width",
                             "Image Height",
                             "Related Sound File",
                             "Exposure Index",
                             "Sensing Method",
                             "File Source",
                             "Scene Type"};
    QStringList got;
    for (const QString &l : lines)
        got << labelOf(l);
    QCOMPARE(got, labels);
    QCOMPARE(valueOf(lines, "Image Description"), QString(""));
    QCOMPARE(valueOf(lines, "X Resolution"), QString("-1 px"));
    QCOMPARE(valueOf(lines, "Exposure Time"), QString("-1/1 sec"));
    QCOMPARE(valueOf(lines, "F-Number"), QString("-1"));
    QCOMPARE(valueOf(lines, "ISO Speed Rating"), QString("0"));
    QCOMPARE(valueOf(lines, "Brightness"), QString("-1000 APEX"));
    QCOMPARE(valueOf(lines, "Exposure Bias Value"), QString("-1000 EV"));
    QCOMPARE(valueOf(lines, "Max Aperture Value"), QString("-1000 APEX"));
    QCOMPARE(valueOf(lines, "Subject Distance"), QString("-1 m"));
    QCOMPARE(valueOf(lines, "Focal Length"), QString("-1 mm"));
    QCOMPARE(valueOf(lines, "Orientation"), QString(""));
    QCOMPARE(valueOf(lines, "Image Width"), QString("0"));
    QCOMPARE(valueOf(lines, "Sensing Method"), QString("-1"));
    QCOMPARE(valueOf(lines, "Scene Type"), QString(""));
}

void TestExif::fileSection()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("note.txt");
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // 1536 bytes is 1.5 KB. The size line rounds this to 2KB and follows it with the exact
        // byte count.
        f.write(QByteArray(1536, 'a'));
        f.flush();
        QVERIFY(f.setFileTime(QDateTime(QDate(2008, 1, 2), QTime(0, 0)),
                              QFileDevice::FileModificationTime));
    }
    ImageParams params;
    params.type = ImageFileType::Png;
    params.width = 640;
    params.height = 480;
    params.dpiX = 72;
    params.dpiY = 96.5;
    params.frameCount = 1;
    ExifTags tags;
    tags.artist = "Someone";
    tags.xpTitle = "Title";

    // The image section comes from the params passed in, and the description section from the tags
    // passed in, so a plain text file lists as 640×480 here.
    const QStringList withImage = listFileInfo(path, true, params, tags, English);
    QStringList labels;
    // Headings begin with "//" and contain no tab, so labelOf keeps them whole.
    for (const QString &l : withImage)
        labels << labelOf(l);
    QCOMPARE(labels, (QStringList{"//File",
                                  "Name",
                                  "Type",
                                  "Size",
                                  "Create Time",
                                  "Last Access Time",
                                  "Last Write Time",
                                  "//Image",
                                  "Width",
                                  "Height",
                                  "DPI X",
                                  "DPI Y",
                                  "Image Count",
                                  "//Description",
                                  "Artist",
                                  "Title",
                                  "Comment",
                                  "Author",
                                  "Keywords",
                                  "Subject"}));
    QCOMPARE(valueOf(withImage, "Name"), QString("note.txt"));
    QCOMPARE(valueOf(withImage, "Type"), QMimeDatabase().mimeTypeForName("text/plain").comment());
    QCOMPARE(valueOf(withImage, "Size"), QString("2KB (1,536Byte)"));
    // A write time at midnight shows as a date only, as in dateTimeText.
    QCOMPARE(valueOf(withImage, "Last Write Time"), QString("1/2/2008"));
    QCOMPARE(valueOf(withImage, "Width"), QString("640 PIX"));
    QCOMPARE(valueOf(withImage, "DPI Y"), QString("96.5 DPI"));
    QCOMPARE(valueOf(withImage, "Image Count"), QString("1"));
    QCOMPARE(valueOf(withImage, "Artist"), QString("Someone"));
    QCOMPARE(valueOf(withImage, "Title"), QString("Title"));

    // Without the image part, or for a format the reader does not know, the
    // listing stops after the file's own lines.
    QCOMPARE(listFileInfo(path, false, params, tags, English).size(), 7);
    QCOMPARE(listFileInfo(path, true, ImageParams(), tags, English).size(), 7);
    // The short form, given no params or tags, also stops at the seven file lines for this file.
    QCOMPARE(listFileInfo(path, true).size(), 7);
}

void TestExif::sizeOver4GiB()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("big.bin");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Resizing a new file usually makes it sparse, so no gigabytes are written. Where resizing
    // fails or the size does not stick, the test is skipped.
    if (!f.resize(qint64(3221225472)) || f.size() != qint64(3221225472))
        QSKIP("the file system holds no sparse 3 GiB file");
    f.close();
    // Sizes past 32 bits must keep every digit: 3 GiB is 3,221,225,472 bytes, which is exactly
    // 3,145,728 KB.
    QCOMPARE(valueOf(listFileInfo(path, false, {}, {}, English), "Size"),
             QString("3,145,728KB (3,221,225,472Byte)"));
    // Growing the file to 5 GiB also passes 2^32, the boundary of an unsigned 32-bit count.
    QVERIFY(f.resize(qint64(5) << 30));
    QCOMPARE(valueOf(listFileInfo(path, false, {}, {}, English), "Size"),
             QString("5,242,880KB (5,368,709,120Byte)"));
}

void TestExif::unreadableFile()
{
    // A link to itself cannot be opened by anyone, root included (the
    // tests run as root, which file permissions do not stop).
    QTemporaryDir dir;
    const QString path = dir.filePath("locked.jpg");
    QVERIFY(QFile::link(path, path));
    QFile f(path);
    QVERIFY(!f.open(QIODevice::ReadOnly));
    const QStringList lines = listFileInfo(path, false, {}, {}, English);
    // With the file unopenable only three lines remain, the heading and the name among them.
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.first(), QString("//File"));
    QCOMPARE(valueOf(lines, "Name"), QString("locked.jpg"));
    QVERIFY(listExif(path).isEmpty());
}

void TestExif::agreesWithExiftool()
{
    const QDir dir(corpusDir("exif"));
    if (!dir.exists())
        QSKIP("corpus missing");
    if (!haveExiftool())
        QSKIP("exiftool is not installed");
    QStringList files;
    for (const QString &name : dir.entryList({"*.jpg"}, QDir::Files, QDir::Name))
        files << dir.filePath(name);
    QString error;
    // The first run, with -n, gives raw numbers for comparing values, and the second, printed run
    // gives exiftool's text form of exposure times.
    const QHash<QString, QJsonObject> reference = exiftool(
        QStringList{"-EXIF:DateTimeOriginal", "-EXIF:ModifyDate", "-EXIF:ExposureTime",
                    "-EXIF:FNumber", "-EXIF:ISO", "-EXIF:FocalLength", "-EXIF:Make", "-EXIF:Model",
                    "-EXIF:Artist", "-File:FileSize", "-File:ImageWidth", "-File:ImageHeight"} +
            files,
        &error);
    QVERIFY2(!reference.isEmpty(), qPrintable(error));
    const QHash<QString, QJsonObject> printed =
        exiftool(QStringList{"-EXIF:ExposureTime"} + files, &error, false);
    QVERIFY2(!printed.isEmpty(), qPrintable(error));

    // Takes the number before the first blank, which drops a unit such as "mm".
    auto number = [](const QString &value) { return English.toDouble(value.section(' ', 0, 0)); };
    for (const QString &path : std::as_const(files)) {
        const QString name = QFileInfo(path).fileName();
        const QJsonObject ref = reference.value(name);
        QVERIFY2(!ref.isEmpty(), qPrintable(name));
        const QByteArray where = name.toUtf8();
        const QStringList exif = listExif(readExifTags(path), English);
        QVERIFY2(exif.size() == 40, where);

        QCOMPARE(valueOf(exif, "Datetime Original"), ref.value("DateTimeOriginal").toString());
        QCOMPARE(valueOf(exif, "DateTime"), ref.value("ModifyDate").toString());
        // Compared after trimming, so blanks padding either end do not count.
        QCOMPARE(valueOf(exif, "Equipment Make").trimmed(), ref.value("Make").toString().trimmed());
        QCOMPARE(valueOf(exif, "Camera Model").trimmed(), ref.value("Model").toString().trimmed());
        // Without an EXIF rating the maker notes' is shown (tst_camerafiles).
        if (ref.contains("ISO"))
            QCOMPARE(valueOf(exif, "ISO Speed Rating").toInt(), ref.value("ISO").toInt());
        if (ref.contains("ExposureTime")) {
            // The fraction shown stands for exiftool's number; it may be a
            // nearby short fraction rather than the exact one.
            const QString exposure = valueOf(exif, "Exposure Time");
            QVERIFY2(exposure.endsWith(" sec"), qPrintable(exposure));
            const QString fraction = exposure.chopped(4);
            const double ours = English.toDouble(fraction.section(u'/', 0, 0)) /
                                English.toDouble(fraction.section(u'/', 1, 1));
            const double theirs = ref.value("ExposureTime").toDouble();
            // The shown fraction may differ from exiftool's number by at most 1 % of it. For
            // example, 1/77 ≈ 0.012987 against 0.013 is off by about 0.1 %.
            QVERIFY2(std::abs(ours - theirs) <= 0.01 * theirs,
                     qPrintable(QString("%1: %2 for %3").arg(name, exposure).arg(theirs)));
            // Where both write a time as 1/n, they write the same n.
            const QString theirText =
                printed.value(name).value("ExposureTime").toVariant().toString();
            if (fraction.startsWith("1/") && theirText.startsWith("1/"))
                QCOMPARE(fraction, theirText);
        } else {
            // Without the tag, exiftool's JSON has no key, and the reader must print its default.
            QCOMPARE(valueOf(exif, "Exposure Time"), QString("-1/1 sec"));
        }
        const struct
        {
            const char *label;
            const char *tag;
        } reals[] = {{"F-Number", "FNumber"}, {"Focal Length", "FocalLength"}};
        for (const auto &r : reals) {
            const double ours = number(valueOf(exif, r.label));
            // A tag that exiftool lacks compares as -1, which is also the reader's default for
            // these two lines.
            const double theirs = ref.value(r.tag).toDouble(-1);
            // The tolerance is one millionth of the value, but never less than one millionth in
            // absolute terms, which absorbs differences in decimal printing.
            QVERIFY2(
                std::abs(ours - theirs) <= 1e-6 * std::max(1.0, std::abs(theirs)),
                qPrintable(QString("%1 %2: %3 vs %4").arg(name, r.label).arg(ours).arg(theirs)));
        }

        // The image section needs readImageParams, and the listing must then agree with exiftool
        // on the file size and the pixel dimensions.
        const ParamsResult params = readImageParams(path);
        QVERIFY2(params.ok(), qPrintable(params.error));
        const QStringList info =
            listFileInfo(path, true, params.params, readExifTags(path), English);
        QCOMPARE(valueOf(info, "Name"), name);
        QCOMPARE(valueOf(info, "Artist").trimmed(), ref.value("Artist").toString().trimmed());
        const QString size = valueOf(info, "Size");
        // The exact byte count appears in parentheses after the KB text, grouped by the US English
        // locale.
        QVERIFY2(size.endsWith(" (" + English.toString(qint64(ref.value("FileSize").toDouble())) +
                               "Byte)"),
                 qPrintable(size));
        QCOMPARE(valueOf(info, "Width"), QString::number(ref.value("ImageWidth").toInt()) + " PIX");
        QCOMPARE(valueOf(info, "Height"),
                 QString::number(ref.value("ImageHeight").toInt()) + " PIX");
    }
}

void TestExif::writtenTagsRoundTrip()
{
    // Tags written by exiftool read back as written, including the Windows
    // tags and an exposure longer than ten seconds.
    if (!haveExiftool())
        QSKIP("exiftool is not installed");
    QTemporaryDir dir;
    const QString path = dir.filePath("tagged.jpg");
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QVERIFY(image.save(path));
    QProcess p;
    // The #= form makes exiftool write the raw numeric code instead of parsing a printed value.
    // -overwrite_original leaves no backup copy beside the file.
    p.start("exiftool",
            {"-q", "-overwrite_original", "-XPTitle=Harbour at dusk", "-XPComment=Über den Hafen",
             "-XPAuthor=A. Person", "-XPKeywords=sea;boats", "-XPSubject=Boats",
             "-Artist=A. Person", "-ExposureTime=12.5", "-Orientation#=6", "-Flash#=16",
             "-SensingMethod#=2", "-FileSource#=3", "-BrightnessValue=-2.5", path});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);

    const ExifTags tags = readExifTags(path);
    QVERIFY(tags.hasExif);
    const QStringList exif = listExif(tags, English);
    // 12.5 seconds is over ten seconds, and the fraction keeps its half: 25/2.
    QCOMPARE(valueOf(exif, "Exposure Time"), QString("25/2 sec"));
    QCOMPARE(valueOf(exif, "Orientation"), QString("Right-hand Top"));
    // Flash code 16 has no text in the table, so its line is empty.
    QCOMPARE(valueOf(exif, "Flash Mode"), QString(""));
    QCOMPARE(valueOf(exif, "Sensing Method"), QString("1 Chip Color Area Sensor"));
    QCOMPARE(valueOf(exif, "File Source"), QString("Digital Still Camera"));
    QCOMPARE(valueOf(exif, "Brightness"), QString("-2.5 APEX"));
    // This tag was never written, so it keeps the -1000 default.
    QCOMPARE(valueOf(exif, "Max Aperture Value"), QString("-1000 APEX"));

    ParamsResult params = readImageParams(path);
    QVERIFY(params.ok());
    const QStringList info = listFileInfo(path, true, params.params, tags, English);
    QCOMPARE(valueOf(info, "Title"), QString("Harbour at dusk"));
    QCOMPARE(valueOf(info, "Comment"), QString("Über den Hafen"));
    QCOMPARE(valueOf(info, "Author"), QString("A. Person"));
    QCOMPARE(valueOf(info, "Keywords"), QString("sea;boats"));
    QCOMPARE(valueOf(info, "Subject"), QString("Boats"));
    QCOMPARE(valueOf(info, "Artist"), QString("A. Person"));
}

void TestExif::brokenSamples_data()
{
    // Samples collected for the bugs they once caused in EXIF readers; each
    // still carries readable tags, which are listed (exiftool reads the same).
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("make");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("exposure");
    QTest::addColumn<QString>("original");
    QTest::newRow("corrupted") << "exifsamples_corrupted.jpg"
                               << "OLYMPUS IMAGING CORP."
                               << "u1020,S1020"
                               << "1/250 sec"
                               << "2015:09:08 11:02:17";
    QTest::newRow("type error") << "exifsamples_tests_33-type_error.jpg"
                                << "Canon"
                                << "Canon PowerShot G9"
                                << "1/1250 sec"
                                << "2008:05:25 19:31:26";
    QTest::newRow("empty") << "exifsamples_tests_35-empty.jpg"
                           << "CASIO COMPUTER CO.,LTD"
                           << "EX-Z750"
                           << "1/250 sec"
                           << "2005:07:19 18:25:29";
    QTest::newRow("memory error") << "exifsamples_tests_36-memory_error.jpg"
                                  << "CASIO COMPUTER CO.,LTD."
                                  << "EX-M2"
                                  << "1/40 sec"
                                  << "2002:04:21 00:30:33";
    QTest::newRow("GPS directory") << "exifsamples_tests_45-gps_ifd.jpg"
                                   << "Polyphony Digital Inc."
                                   << "Gran Turismo 5"
                                   << "1/59 sec"
                                   << "2012:06:23 06:55:49";
    // No exposure and no original time: the defaults.
    QTest::newRow("zero-length string") << "exifsamples_tests_67-0_length_string.jpg"
                                        << "samsung"
                                        << "SM-G930F"
                                        << "-1/1 sec"
                                        << "";
}

void TestExif::brokenSamples()
{
    QFETCH(QString, file);
    QFETCH(QString, make);
    QFETCH(QString, model);
    QFETCH(QString, exposure);
    QFETCH(QString, original);
    const QString path = QDir(corpusDir("exif")).filePath(file);
    if (!QFile::exists(path))
        QSKIP("corpus missing");
    // Even for these samples, the file section must list at least its seven lines.
    const QStringList info = listFileInfo(path, true);
    QVERIFY(info.size() >= 7);
    QCOMPARE(valueOf(info, "Name"), file);
    const QStringList exif = listExif(readExifTags(path), English);
    // Each sample must still give the full 40-line listing, with the values that exiftool also
    // reads.
    QCOMPARE(exif.size(), 40);
    QCOMPARE(valueOf(exif, "Equipment Make").trimmed(), make);
    QCOMPARE(valueOf(exif, "Camera Model").trimmed(), model);
    QCOMPARE(valueOf(exif, "Exposure Time"), exposure);
    QCOMPARE(valueOf(exif, "Datetime Original"), original);
}

void TestExif::brokenFixtures_data()
{
    // A real file cut short: its EXIF block takes bytes 20 to 7259.
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("listed");
    QTest::newRow("cut after the start marker") << 3 << false;
    QTest::newRow("cut in the segment header") << 12 << false;
    QTest::newRow("cut in the TIFF header") << 30 << false;
    QTest::newRow("cut in the first directory") << 200 << false;
    QTest::newRow("cut in the EXIF directory") << 1000 << false;
    QTest::newRow("cut in the thumbnail") << 4000 << false;
    // Only a cut beyond the end of the EXIF block leaves the block whole.
    QTest::newRow("cut after the EXIF block") << 20000 << true;
}

void TestExif::brokenFixtures()
{
    QFETCH(int, length);
    QFETCH(bool, listed);
    const QString source = corpusDir("exif/exifsamples_exif-org_nikon-e950.jpg");
    if (!QFile::exists(source))
        QSKIP("corpus missing");
    QTemporaryDir dir;
    // copyOf keeps just the first length bytes of the source in a fresh temporary folder.
    const QString path =
        copyOf(dir, source, QStringLiteral("exif_truncated_%1.jpg").arg(length), length);
    QVERIFY(!path.isEmpty());
    // Whatever the cut, the file section still lists.
    QVERIFY(listFileInfo(path, true).size() >= 7);
    // An EXIF block cut short is not read at all; one that is whole is.
    const QStringList exif = listExif(readExifTags(path), English);
    // A cut inside the block must give no EXIF lines at all, rather than a partial listing.
    if (!listed) {
        QCOMPARE(exif, QStringList());
        return;
    }
    QCOMPARE(exif.size(), 40);
    QCOMPARE(valueOf(exif, "Equipment Make").trimmed(), QString("NIKON"));
    QCOMPARE(valueOf(exif, "Camera Model").trimmed(), QString("E950"));
    QCOMPARE(valueOf(exif, "Exposure Time"), QString("1/77 sec"));
    QCOMPARE(valueOf(exif, "Datetime Original"), QString("2001:04:06 11:51:40"));
}

void TestExif::scrambledDirectoryGivesNoValues()
{
    // Garbage over the entries of the first directory (after its count):
    // the file still has EXIF data, but none of the garbage is taken for a
    // value; exiftool gives up on the directory too.
    const QString source = corpusDir("exif/exifsamples_exif-org_nikon-e950.jpg");
    if (!QFile::exists(source))
        QSKIP("corpus missing");
    QFile in(source);
    QVERIFY(in.open(QIODevice::ReadOnly));
    QByteArray scrambled = in.readAll();
    // A linear congruential generator with a fixed seed makes the garbage the same on every run.
    // The top byte of each state is written.
    quint32 seed = 12345;
    // Overwrites every third byte from offset 40, stopping at 2000 or at the end of the data.
    for (int i = 40; i < 2000 && i < scrambled.size(); i += 3) {
        seed = seed * 1103515245u + 12345u;
        scrambled[i] = char(seed >> 24);
    }
    QTemporaryDir dir;
    const QString path = dir.filePath("exif_scrambled_directory.jpg");
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(scrambled);
    out.close();
    QVERIFY(listFileInfo(path, true).size() >= 7);
    // The expected listing is that of an empty tag set with hasExif set, so every line holds its
    // default.
    ExifTags none;
    none.hasExif = true;
    QCOMPARE(listExif(readExifTags(path), English), listExif(none, English));
}

void TestExif::formatListing()
{
    // A "//" line becomes an unindented heading. Each other line is indented by two blanks, with
    // its label padded to the longest label plus two: "Long Label" has ten characters, so "Name"
    // is followed by eight blanks.
    const QString text = ::formatListing({"//File", "Name\ta.jpg", "Long Label\tx"});
    QCOMPARE(text, QString("File\n  Name        a.jpg\n  Long Label  x\n"));
}

// Runs the tests without a GUI application object; QImage and QProcess work without one.
QTEST_GUILESS_MAIN(TestExif)
#include "tst_exif.moc"
