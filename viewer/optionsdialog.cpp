/*
 * Builds and runs the Options dialog, whose three tabs (thumbnails, slide show, path history) are
 * filled from a ViewerSettings value and written back to it only when OK is pressed. Each
 * thumbnail control repaints a preview grid that uses the dialog's current values. The slide tab
 * runs a small slide show: Timer1 steps through sample pictures that a one-thread pool reads in
 * the background. It also edits a music list that showOptions saves after acceptance. ColorBox
 * supplies the colour pickers, and connectOptionsDialog hooks the whole dialog into MainWindow
 * with services taken from the window.
 */
#include "optionsdialog.h"

#include "imagereader.h"
#include "imageview.h"
#include "mainwindow.h"
#include "renamedialog.h"
#include "slideshowrules.h"
#include "thumbcell.h"
#include "thumbgrid.h"
#include "widgethelpers.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QtConcurrent/QtConcurrentRun>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The usual colours of a colour box, in its order.
struct NamedColor
{
    const char *name;
    // Written as 0xRRGGBB; the constructor turns each value into a colour ref with rgbToColorRef
    // before storing it as item data.
    QRgb rgb;
};
// The box lists these in this order, so index std::size(StandardColors) is where "Custom..."
// starts out and where setColorRef puts a colour of its own.
constexpr NamedColor StandardColors[] = {
    {"Black", 0x000000},  {"Maroon", 0x800000},  {"Green", 0x008000}, {"Olive", 0x808000},
    {"Navy", 0x000080},   {"Purple", 0x800080},  {"Teal", 0x008080},  {"Gray", 0x808080},
    {"Silver", 0xC0C0C0}, {"Red", 0xFF0000},     {"Lime", 0x00FF00},  {"Yellow", 0xFFFF00},
    {"Blue", 0x0000FF},   {"Fuchsia", 0xFF00FF}, {"Aqua", 0x00FFFF},  {"White", 0xFFFFFF},
};
// QComboBox::addItem stores its user data under Qt::UserRole, so findData and itemData with this
// role read back the colour refs.
constexpr int ColorRole = Qt::UserRole;
// -1 can never equal a real entry, because setColorRef keeps only the low 24 bits and so always
// stores a non-negative value.
constexpr int CustomColorItem = -1; // the data of "Custom..."

// A 16 x 12 swatch with a black outline; the rectangle is shrunk by one pixel so that its right
// and bottom edges fall inside the pixmap.
QIcon swatch(const QColor &colour)
{
    QPixmap pixmap(16, 12);
    pixmap.fill(colour);
    QPainter p(&pixmap);
    p.setPen(Qt::black);
    p.drawRect(pixmap.rect().adjusted(0, 0, -1, -1));
    return QIcon(pixmap);
}

// Colour refs become QColor only through colorRefToRgb, so every swatch and preview reads them the
// same way.
QColor fromColorRef(int colorRef)
{
    return QColor::fromRgb(colorRefToRgb(colorRef));
}

// Sizes offered: 50 x 50 to 150 x 150 in steps of 10.
constexpr int SmallestThumb = 50;
// Index i stands for size 50 + 10 * i, so the eleven items run from 50 to 150; chosenSize depends
// on this mapping.
constexpr int ThumbSizes = 11;
// The picture the grid preview shows in its cells.
constexpr QSize GridSampleSize(150, 113);
// What the slide preview reads the samples down to.
constexpr QSize SlideSampleSize(320, 240);
// The constructor looks for Smp1.jpg to Smp4.jpg in the Res folder.
constexpr int SampleCount = 4;

// A picture for the grid preview when the Res folder has no samples.
QImage paintedSample()
{
    // Sky gradient with two green hills; the ellipse coordinates are chosen for the 150 x 113
    // sample size.
    QImage image(GridSampleSize, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 0, image.height());
    sky.setColorAt(0, QColor(70, 130, 200));
    sky.setColorAt(1, QColor(200, 225, 245));
    p.fillRect(image.rect(), sky);
    p.setBrush(QColor(60, 120, 60));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRect(-40, 70, 150, 90));
    p.drawEllipse(QRect(60, 80, 150, 90));
    return image;
}

// Runs on the dialog's worker pool and returns one image per path, in path order, so index i still
// matches SampleFiles[i]; loadSamples then drops the null entries.
QList<QImage> readSamples(const QStringList &paths)
{
    QList<QImage> samples;
    for (const QString &path : paths) {
        ReadOptions options;
        options.target = SlideSampleSize;
        samples << readImage(path, options).image.convertToFormat(QImage::Format_RGB32);
    }
    return samples;
}

// An auto-raised tool button showing only an icon, with the hint as its tooltip.
QToolButton *iconButton(QWidget *parent, const char *name, const QString &hint, const QIcon &icon)
{
    auto *b = named(new QToolButton(parent), name);
    b->setIcon(icon);
    b->setToolTip(hint);
    b->setAutoRaise(true);
    return b;
}

// Black strip at least 20 pixels high with centred lime text, like the slide show's information
// lines.
QLabel *infoStrip(QWidget *parent, const char *name)
{
    auto *strip = named(new QLabel(parent), name);
    strip->setAlignment(Qt::AlignCenter);
    strip->setMinimumHeight(20);
    strip->setStyleSheet(QStringLiteral("background: black; color: rgb(0, 255, 0);"));
    return strip;
}

} // namespace

// --- ColorBox ---------------------------------------------------------------------

ColorBox::ColorBox(QWidget *parent) : QComboBox(parent)
{
    // Each standard colour stores its colour ref as item data, and "Custom..." comes last.
    for (const NamedColor &c : StandardColors)
        addItem(swatch(QColor::fromRgb(c.rgb)), tr(c.name), rgbToColorRef(c.rgb));
    addItem(tr("Custom..."), CustomColorItem);
    connect(this, &QComboBox::activated, this, &ColorBox::onActivated);
}

void ColorBox::setColorRef(int colorRef)
{
    // Only the low 24 bits are kept, so a value with extra high bits still matches a standard
    // item.
    m_colorRef = colorRef & 0xFFFFFF;
    int index = findData(m_colorRef, ColorRole);
    if (index < 0) {
        // A colour of its own takes the one place before "Custom...".
        const int own = int(std::size(StandardColors));
        // Any earlier colour of its own in that place is replaced, so the box never holds more
        // than one; after the first insert, "Custom..." moves to index 17.
        if (itemData(own, ColorRole).toInt() != CustomColorItem)
            removeItem(own);
        const QColor colour = fromColorRef(m_colorRef);
        insertItem(own, swatch(colour), colour.name(), m_colorRef);
        index = own;
    }
    setCurrentIndex(index);
    // Emitted even when the colour did not change, so the previews repaint after every call.
    Q_EMIT colorChanged(m_colorRef);
}

void ColorBox::onActivated(int index)
{
    // Connected to activated, so this runs only on a user's choice and not when code sets the
    // index.
    const int data = itemData(index, ColorRole).toInt();
    if (data != CustomColorItem) {
        setColorRef(data);
        return;
    }
    // With no chooser set, the choice counts as cancelled.
    const QColor chosen = chooseColor ? chooseColor(this, fromColorRef(m_colorRef)) : QColor();
    if (chosen.isValid())
        setColorRef(rgbToColorRef(chosen.rgb()));
    else
        setCurrentIndex(findData(m_colorRef, ColorRole)); // cancelled: as before
}

// --- music entries ------------------------------------------------------------------

QString musicEntryText(const QString &file, const QString &resFolder)
{
    // A file inside the Res folder is stored by its bare name (resFolder/Song.mp3 becomes
    // "Song.mp3"); any other file keeps its cleaned absolute path.
    const QFileInfo info(file);
    if (!resFolder.isEmpty() &&
        QDir::cleanPath(info.absolutePath()) == QDir::cleanPath(QDir(resFolder).absolutePath()))
        return info.fileName();
    return QDir::cleanPath(info.absoluteFilePath());
}

// --- the dialog -----------------------------------------------------------------

OptionsDialog::OptionsDialog(const ViewerSettings &settings, const OptionsServices &services,
                             QWidget *parent)
    : QDialog(parent), m_services(services), m_settings(settings)
{
    setObjectName(QStringLiteral("FrmOptions"));
    setWindowTitle(tr("Options"));
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
    fillWindowColor(this);
    // Uses the main window's player when one is given; otherwise the dialog owns a player of its
    // own.
    m_music = services.music ? services.music : new BackgroundMusic(this);
    // One thread, so the samples are read one after another and separately from the global pool.
    m_pool.setMaxThreadCount(1);

    // Only sample files that exist are listed; an empty Res folder leaves SampleFiles empty.
    for (int n = 1; n <= SampleCount; ++n) {
        const QString path =
            QDir(m_services.resFolder).filePath(QStringLiteral("Smp%1.jpg").arg(n));
        if (!m_services.resFolder.isEmpty() && QFileInfo(path).isFile())
            SampleFiles << path;
    }

    PageControl1 = named(new QTabWidget(this), "PageControl1");
    PageControl1->addTab(buildThumbnailPage(), tr("Thumbnail"));
    PageControl1->addTab(buildSlidePage(), tr("Slide"));
    PageControl1->addTab(buildHistoryPage(), tr("Path History"));
    // Leaving the slide tab while the preview runs stops it, which also stops its music.
    connect(PageControl1, &QTabWidget::currentChanged, this, [this] {
        if (previewRunning())
            stopPreview();
    });

    BtnOk = named(new QPushButton(tr("&Ok"), this), "BtnOk");
    BtnCancel = named(new QPushButton(tr("&Cancel"), this), "BtnCancel");
    BtnOk->setDefault(true);
    // interpretText commits a number still being typed in any spin box before accept, so
    // writeSettings sees it.
    connect(BtnOk, &QPushButton::clicked, this, [this] {
        // A value still being typed counts.
        for (QSpinBox *spin : findChildren<QSpinBox *>())
            spin->interpretText();
        accept();
    });
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BtnOk);
    buttons->addWidget(BtnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(PageControl1);
    layout->addLayout(buttons);
    // The dialog keeps its layout's size and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    Timer1 = named(new QTimer(this), "Timer1");
    connect(Timer1, &QTimer::timeout, this, &OptionsDialog::previewStep);
    // SpinEdit2 was made by buildSlidePage above; the interval never falls below 2000 ms, even
    // while a lower value is being typed.
    connect(SpinEdit2, &QSpinBox::valueChanged, this,
            [this](int value) { Timer1->setInterval(std::max(2000, value)); });

    // The controls are filled before the samples load, so the preview grid already has sizes and
    // colours when the pictures arrive.
    loadMusicList();
    loadControls(settings);
    Timer1->setInterval(std::max(2000, SpinEdit2->value()));
    loadSamples();
}

OptionsDialog::~OptionsDialog()
{
    // Stops the preview and music, then waits for the sample reader so it does not outlive the
    // members it reports to.
    if (previewRunning())
        stopPreview();
    m_sampleWatcher.waitForFinished();
}

QWidget *OptionsDialog::buildThumbnailPage()
{
    auto *page = new QWidget;
    ComboBox1 = named(new QComboBox(page), "ComboBox1");
    for (int i = 0; i < ThumbSizes; ++i) {
        const int s = SmallestThumb + 10 * i;
        ComboBox1->addItem(QStringLiteral("%1 x %1").arg(s));
    }
    ComboBoxBorderColor = named(new ColorBox(page), "ComboBoxBorderColor");
    ComboBoxBackColor = named(new ColorBox(page), "ComboBoxBackColor");
    ComboBoxBorderColor->chooseColor = m_services.chooseColor;
    ComboBoxBackColor->chooseColor = m_services.chooseColor;
    SpinEdit4 = named(new QSpinBox(page), "SpinEdit4");
    // Column space may be 10 to 50 and row space 5 to 50; updateGridPreview clamps to the same
    // ranges.
    SpinEdit4->setRange(10, 50);
    SpinEdit5 = named(new QSpinBox(page), "SpinEdit5");
    SpinEdit5->setRange(5, 50);

    RzRadioGroup1 = named(new QGroupBox(tr("Border"), page), "RzRadioGroup1");
    // Button ids 0 to 3 are the border types; checkedId is -1 while none is checked.
    m_borderButtons = new QButtonGroup(RzRadioGroup1);
    auto *radios = new QVBoxLayout(RzRadioGroup1);
    const QString styles[] = {tr(" None"), tr(" Normal"), tr(" With Shadow"),
                              tr(" With Rounded Corners")};
    for (int i = 0; i < 4; ++i) {
        auto *radio = new QRadioButton(styles[i], RzRadioGroup1);
        radio->setObjectName(QStringLiteral("RadioBorder%1").arg(i));
        m_borderButtons->addButton(radio, i);
        radios->addWidget(radio);
    }

    auto *form = new QFormLayout;
    form->addRow(tr("Size"), ComboBox1);
    form->addRow(tr("Border color"), ComboBoxBorderColor);
    form->addRow(tr("Background color"), ComboBoxBackColor);
    form->addRow(tr("Column space"), SpinEdit4);
    form->addRow(tr("Row space"), SpinEdit5);
    auto *left = new QVBoxLayout;
    left->addLayout(form);
    left->addWidget(RzRadioGroup1);
    left->addStretch(1);

    // The preview is the browser's own grid with four sample entries; its
    // frame shows the chosen background around two columns.
    auto *frame = new QWidget(page);
    frame->setFixedSize(300, 300);
    frame->setAutoFillBackground(true);
    PaintBox1 = named(new ThumbnailGrid(frame), "PaintBox1");
    PaintBox1->setFrameShape(QFrame::NoFrame);
    PaintBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    PaintBox1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The preview ignores the mouse and focus, so it can only be looked at.
    PaintBox1->setAttribute(Qt::WA_TransparentForMouseEvents);
    PaintBox1->setFocusPolicy(Qt::NoFocus);
    PaintBox1->setCellMargin(0);
    for (int i = 0; i < 4; ++i)
        PaintBox1->appendEntry(ThumbEntry{u'C', QString(), tr("File Name"), 3, QImage()});
    // Each cell is painted with the dialog's current border type and colours rather than the
    // stored settings, and the picture area leaves out the bottom 38 pixels of the cell.
    PaintBox1->setCellHook([this](QPainter &p, int, const QRect &cell, QRect &pictureRect) {
        ThumbCellLook look;
        look.borderType = m_borderButtons->checkedId();
        look.border = fromColorRef(ComboBoxBorderColor->colorRef());
        look.background = fromColorRef(ComboBoxBackColor->colorRef());
        paintThumbCell(p, cell, look, 0, tr("JPEG Image"), tr("File Name"));
        pictureRect = QRect(cell.topLeft(), QPoint(cell.right(), cell.bottom() - 38));
    });
    auto *right = new QVBoxLayout;
    right->addWidget(new QLabel(tr("Preview"), page));
    right->addWidget(frame);
    right->addStretch(1);

    auto *layout = new QHBoxLayout(page);
    layout->addLayout(left);
    layout->addLayout(right);

    // Every control on the page repaints the preview as soon as it changes.
    const auto repaint = [this] { updateGridPreview(); };
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, repaint);
    connect(ComboBoxBorderColor, &ColorBox::colorChanged, this, repaint);
    connect(ComboBoxBackColor, &ColorBox::colorChanged, this, repaint);
    connect(SpinEdit4, &QSpinBox::valueChanged, this, repaint);
    connect(SpinEdit5, &QSpinBox::valueChanged, this, repaint);
    connect(m_borderButtons, &QButtonGroup::idToggled, this, repaint);
    return page;
}

QWidget *OptionsDialog::buildSlidePage()
{
    auto *page = new QWidget;
    SpinEdit2 = named(new QSpinBox(page), "SpinEdit2");
    // Delay between pictures: 2000 to 10000 ms in steps of 100; duration is the transition time,
    // 300 to 2000 ms.
    SpinEdit2->setRange(2000, 10000);
    SpinEdit2->setSingleStep(100);
    SpinEdit3 = named(new QSpinBox(page), "SpinEdit3");
    SpinEdit3->setRange(300, 2000);
    SpinEdit3->setSingleStep(100);
    RzComboBoxSlideType = named(new QComboBox(page), "RzComboBoxSlideType");
    // The item index is the slide type that writeSettings stores.
    RzComboBoxSlideType->addItems(slideModeNames());
    // "&&" shows one literal ampersand instead of marking a shortcut key.
    RzCheckBox1 = named(new QCheckBox(tr("Display Path && File Information"), page), "RzCheckBox1");
    RzCheckBox2 = named(new QCheckBox(tr("Background Music"), page), "RzCheckBox2");

    LabelMusicList = named(new QLabel(tr("Music List"), page), "LabelMusicList");
    MusicList = named(new QListWidget(page), "MusicList");
    MusicList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    MusicList->setMinimumWidth(220);
    QStyle *st = style();
    BtnAdd = iconButton(page, "BtnAdd", tr("Add"),
                        QIcon::fromTheme(QStringLiteral("list-add"),
                                         st->standardIcon(QStyle::SP_FileDialogNewFolder)));
    BtnDel = iconButton(page, "BtnDel", tr("Delete"),
                        QIcon::fromTheme(QStringLiteral("list-remove"),
                                         st->standardIcon(QStyle::SP_DialogDiscardButton)));
    BtnMoveUp = iconButton(page, "BtnMoveUp", tr("Move Up"), st->standardIcon(QStyle::SP_ArrowUp));
    BtnMoveDown =
        iconButton(page, "BtnMoveDown", tr("Move Down"), st->standardIcon(QStyle::SP_ArrowDown));
    connect(BtnAdd, &QToolButton::clicked, this, &OptionsDialog::addMusic);
    connect(BtnDel, &QToolButton::clicked, this, &OptionsDialog::deleteMusic);
    connect(BtnMoveUp, &QToolButton::clicked, this, [this] { moveMusic(true); });
    connect(BtnMoveDown, &QToolButton::clicked, this, [this] { moveMusic(false); });

    auto *form = new QFormLayout;
    form->addRow(tr("Delay Time(MSec)"), SpinEdit2);
    form->addRow(tr("Duration(MSec)"), SpinEdit3);
    form->addRow(tr("Transition Mode"), RzComboBoxSlideType);
    auto *musicButtons = new QVBoxLayout;
    for (QToolButton *b : {BtnAdd, BtnDel, BtnMoveUp, BtnMoveDown})
        musicButtons->addWidget(b);
    musicButtons->addStretch(1);
    auto *music = new QHBoxLayout;
    music->addWidget(MusicList, 1);
    music->addLayout(musicButtons);
    auto *left = new QVBoxLayout;
    left->addLayout(form);
    left->addWidget(RzCheckBox1);
    left->addWidget(RzCheckBox2);
    left->addWidget(LabelMusicList);
    left->addLayout(music, 1);

    // The preview: a small slide show, black with lime information strips.
    auto *screen = new QWidget(page);
    fillBackground(screen, Qt::black);
    Panel3 = infoStrip(screen, "Panel3");
    Panel4 = infoStrip(screen, "Panel4");
    // Plain text, so a file path is never read as rich text.
    Panel4->setTextFormat(Qt::PlainText);
    ImageEnView1 = named(new ImageView(screen), "ImageEnView1");
    ImageEnView1->setBackgroundColor(Qt::black);
    ImageEnView1->setFrameShape(QFrame::NoFrame);
    ImageEnView1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ImageEnView1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ImageEnView1->setMouseMode(ImageView::MouseMode::None);
    ImageEnView1->setAutoShrink(true);
    ImageEnView1->setFixedSize(260, 195);
    auto *screenLayout = new QVBoxLayout(screen);
    screenLayout->setContentsMargins(0, 0, 0, 0);
    screenLayout->setSpacing(0);
    screenLayout->addWidget(Panel3);
    screenLayout->addWidget(ImageEnView1);
    screenLayout->addWidget(Panel4);
    Panel4->setFixedWidth(260);
    // The strips appear and disappear as the box is ticked, even during the preview.
    connect(RzCheckBox1, &QCheckBox::toggled, this, [this](bool on) {
        Panel3->setVisible(on);
        Panel4->setVisible(on);
    });

    BtnTest = named(new QPushButton(tr("Test"), page), "BtnTest");
    // A transition needs at least two pictures; loadSamples later re-checks this against the
    // samples that could actually be read.
    BtnTest->setEnabled(SampleFiles.size() > 1);
    connect(BtnTest, &QPushButton::clicked, this, &OptionsDialog::toggleTest);
    auto *right = new QVBoxLayout;
    right->addWidget(screen);
    right->addWidget(BtnTest, 0, Qt::AlignRight);
    right->addStretch(1);

    auto *layout = new QHBoxLayout(page);
    layout->addLayout(left, 1);
    layout->addLayout(right);
    return page;
}

QWidget *OptionsDialog::buildHistoryPage()
{
    auto *page = new QWidget;
    SpinEdit1 = named(new QSpinBox(page), "SpinEdit1");
    // History length: 5 to 200 entries.
    SpinEdit1->setRange(5, 200);
    BtnClear = named(new QPushButton(tr("Clear History"), page), "BtnClear");
    connect(BtnClear, &QPushButton::clicked, this, [this] {
        // Clearing acts at once through the service and does not wait for OK or undo on Cancel.
        if (m_services.clearHistory)
            m_services.clearHistory(this);
    });
    auto *form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    form->addRow(tr("Max Record Count"), SpinEdit1);
    auto *layout = new QVBoxLayout(page);
    layout->addLayout(form);
    layout->addWidget(BtnClear, 0, Qt::AlignLeft);
    layout->addStretch(1);
    return page;
}

void OptionsDialog::loadControls(const ViewerSettings &s)
{
    SpinEdit1->setValue(s.Count);
    SpinEdit2->setValue(s.Delay);
    SpinEdit3->setValue(s.Duration);
    // An out-of-range type leaves the box empty (-1), and writeSettings then keeps the old value.
    RzComboBoxSlideType->setCurrentIndex(
        s.Type >= 0 && s.Type < RzComboBoxSlideType->count() ? s.Type : -1);
    RzCheckBox1->setChecked(s.ShowInfo);
    Panel3->setVisible(s.ShowInfo);
    Panel4->setVisible(s.ShowInfo);
    RzCheckBox2->setChecked(s.Music);
    // A size none of the items names leaves the box empty; OK then keeps it.
    ComboBox1->setCurrentIndex(ComboBox1->findText(QStringLiteral("%1 x %1").arg(s.ThumbW)));
    ComboBoxBorderColor->setColorRef(s.ThumbBorderColor);
    ComboBoxBackColor->setColorRef(s.ThumbBackColor);
    SpinEdit4->setValue(s.ThumbSpaceW);
    SpinEdit5->setValue(s.ThumbSpaceH);
    // An unknown border type leaves every radio unchecked, so writeSettings keeps the stored type.
    if (QAbstractButton *b = m_borderButtons->button(s.ThumbBorderType))
        b->setChecked(true);
    // The final repaint covers the case where none of the calls above changed a value and so none
    // emitted a signal.
    updateGridPreview();
}

void OptionsDialog::writeSettings(ViewerSettings &s) const
{
    // Plain values are always copied; the three fields that can be left unselected are written
    // only when something is selected.
    s.Count = SpinEdit1->value();
    if (RzComboBoxSlideType->currentIndex() >= 0)
        s.Type = RzComboBoxSlideType->currentIndex();
    s.Delay = SpinEdit2->value();
    s.Duration = SpinEdit3->value();
    s.ShowInfo = RzCheckBox1->isChecked();
    s.Music = RzCheckBox2->isChecked();
    s.ThumbBorderColor = ComboBoxBorderColor->colorRef();
    s.ThumbBackColor = ComboBoxBackColor->colorRef();
    s.ThumbSpaceW = SpinEdit4->value();
    s.ThumbSpaceH = SpinEdit5->value();
    if (ComboBox1->currentIndex() >= 0)
        s.ThumbW = chosenSize();
    if (m_borderButtons->checkedId() >= 0)
        s.ThumbBorderType = m_borderButtons->checkedId();
}

int OptionsDialog::chosenSize() const
{
    const int index = ComboBox1->currentIndex();
    // With no item selected, the stored size is used, so a value of 125 keeps previewing and
    // saving as 125.
    return index >= 0 ? SmallestThumb + 10 * index : m_settings.ThumbW;
}

void OptionsDialog::updateGridPreview()
{
    // Returns until the thumbnail page has made both the radio group and the grid.
    if (!m_borderButtons || !PaintBox1)
        return;
    const int s = chosenSize();
    // The boxes may hold a typed value out of range.
    const int gapX = std::clamp(SpinEdit4->value(), 10, 50);
    const int gapY = std::clamp(SpinEdit5->value(), 5, 50);
    const QColor back = fromColorRef(ComboBoxBackColor->colorRef());
    PaintBox1->setCellSize(QSize(s, s + 20));
    PaintBox1->setGaps(gapX, gapY);
    PaintBox1->setBackgroundColor(back);
    // Always two columns and two rows; the frame shows as much of them as
    // it can (a grid too small for its cells would make room for a scroll bar).
    auto *frame = PaintBox1->parentWidget();
    // Width covers two columns with three gaps, e.g. s = 100 and gapX = 10 give 230; height is at
    // least the 300-pixel frame, e.g. max(300, 3 * 5 + 2 * 120 = 255) gives 300.
    PaintBox1->setGeometry(0, 0, 3 * gapX + 2 * s,
                           std::max(frame->height(), 3 * gapY + 2 * (s + 20)));
    QPalette p = frame->palette();
    p.setColor(QPalette::Window, back);
    frame->setPalette(p);
    PaintBox1->viewport()->update();
}

// --- music list -----------------------------------------------------------------

void OptionsDialog::loadMusicList()
{
    for (const MusicEntry &entry : readMusicList(m_services.musicListPath))
        appendMusicEntry(entry);
}

void OptionsDialog::appendMusicEntry(const MusicEntry &entry)
{
    // The item text is the stored entry text, and its checkbox holds the entry's checked flag.
    auto *item = new QListWidgetItem(entry.file, MusicList);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(entry.checked ? Qt::Checked : Qt::Unchecked);
    markMissing(item);
}

// An entry whose file is gone stays in the list (a disk may be unplugged
// only for now), greyed and passed over when the music plays.
void OptionsDialog::markMissing(QListWidgetItem *item)
{
    // An entry counts as missing when resolveMusicEntry cannot resolve its text against the Res
    // folder.
    const bool missing = resolveMusicEntry(item->text(), m_services.resFolder).isEmpty();
    item->setForeground(missing ? palette().brush(QPalette::Disabled, QPalette::Text)
                                : palette().brush(QPalette::Active, QPalette::Text));
    item->setToolTip(missing ? tr("File not found") : QString());
}

QList<MusicEntry> OptionsDialog::musicEntries() const
{
    QList<MusicEntry> entries;
    for (int i = 0; i < MusicList->count(); ++i) {
        const QListWidgetItem *item = MusicList->item(i);
        // Entries keep the list's order, and that order is written to the music list.
        entries.append({item->text(), item->checkState() == Qt::Checked});
    }
    return entries;
}

void OptionsDialog::addMusic()
{
    if (!m_services.chooseMusicFiles)
        return;
    const QStringList files = m_services.chooseMusicFiles(this, m_services.resFolder);
    if (files.isEmpty())
        return;
    // The file dialog names the file that had the focus first.
    QStringList ordered = files.mid(1);
    ordered << files.first();
    for (const QString &file : ordered)
        appendMusicEntry({musicEntryText(file, m_services.resFolder), false});
}

void OptionsDialog::deleteMusic()
{
    if (MusicList->selectedItems().isEmpty())
        return;
    // With no ask service the entries are deleted without a question.
    if (m_services.ask && m_services.ask(this, QMessageBox::Question, tr("Confirm"),
                                         tr("Delete selected musics from list, are you sure?"),
                                         QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    // Runs backwards so taking an item does not shift the indices still to be visited.
    for (int i = MusicList->count() - 1; i >= 0; --i)
        if (MusicList->item(i)->isSelected())
            delete MusicList->takeItem(i);
}

// Each selected entry moves past its unselected neighbour; a selected block
// already at the end stays.
void OptionsDialog::moveMusic(bool up)
{
    const int n = MusicList->count();
    // takeItem loses the selection, so the moved item is selected again and the block keeps moving
    // together on the next press.
    const auto move = [this](int from, int to) {
        QListWidgetItem *item = MusicList->takeItem(from);
        MusicList->insertItem(to, item);
        item->setSelected(true);
    };
    if (up) {
        // Top-down, a block such as selected 2 and 3 moves up one: 2 goes to 1, and then 3 passes
        // the unselected item that now sits at 2.
        for (int i = 1; i < n; ++i)
            if (MusicList->item(i)->isSelected() && !MusicList->item(i - 1)->isSelected())
                move(i, i - 1);
    } else {
        // Bottom-up for the same reason, so a selected block moves down as a whole.
        for (int i = n - 2; i >= 0; --i)
            if (MusicList->item(i)->isSelected() && !MusicList->item(i + 1)->isSelected())
                move(i, i + 1);
    }
}

// --- slide preview ---------------------------------------------------------------

void OptionsDialog::loadSamples()
{
    // The worker gets its own copy of the paths, so it never reads SampleFiles while this thread
    // changes it.
    const QStringList paths = SampleFiles;
    // The finished handler runs on the dialog's thread, where it can safely touch widgets.
    connect(&m_sampleWatcher, &QFutureWatcher<QList<QImage>>::finished, this, [this] {
        // Only the samples that could be read take part.
        const QList<QImage> read = m_sampleWatcher.result();
        QStringList readable;
        for (int i = 0; i < read.size(); ++i) {
            if (!read[i].isNull()) {
                m_samples << read[i];
                // value(i) takes the path with the same index, so SampleFiles and m_samples stay
                // aligned after null images are dropped.
                readable << SampleFiles.value(i);
            }
        }
        SampleFiles = readable;
        if (!previewRunning())
            BtnTest->setEnabled(SampleFiles.size() > 1);
        else if (!ImageEnView1->hasImage())
            previewStep(); // started before the samples were read
        // The grid uses the first sample stretched to 150 x 113, ignoring its aspect ratio, or a
        // painted picture when no sample could be read.
        m_gridSample = m_samples.isEmpty()
                           ? paintedSample()
                           : m_samples.first().scaled(GridSampleSize, Qt::IgnoreAspectRatio,
                                                      Qt::SmoothTransformation);
        for (int i = 0; i < PaintBox1->count(); ++i)
            PaintBox1->setPicture(i, m_gridSample);
    });
    // Runs on the dialog's own one-thread pool.
    m_sampleWatcher.setFuture(QtConcurrent::run(&m_pool, &readSamples, paths));
}

bool OptionsDialog::previewRunning() const
{
    // The preview is running exactly while its timer is active.
    return Timer1->isActive();
}

void OptionsDialog::toggleTest()
{
    if (previewRunning())
        stopPreview();
    else
        startPreview();
}

void OptionsDialog::setMusicControlsEnabled(bool on)
{
    // The music controls stay disabled while the preview plays, so the list cannot change under
    // playback.
    for (QWidget *w : std::initializer_list<QWidget *>{RzCheckBox2, LabelMusicList, MusicList,
                                                       BtnAdd, BtnDel, BtnMoveUp, BtnMoveDown})
        w->setEnabled(on);
}

void OptionsDialog::startPreview()
{
    setMusicControlsEnabled(false);
    BtnTest->setText(tr("Stop"));
    Timer1->start();
    // The first picture shows at once instead of after the first delay.
    previewStep();
    if (!RzCheckBox2->isChecked())
        return;
    // Music plays only when the box is ticked and the checked entries yield playable files.
    const QStringList files = playableMusicFiles(musicEntries(), m_services.resFolder);
    if (!files.isEmpty())
        m_music->playList(files, true);
}

void OptionsDialog::stopPreview()
{
    m_music->stopAndClose();
    setMusicControlsEnabled(true);
    BtnTest->setText(tr("Test"));
    Timer1->stop();
    ImageEnView1->clear();
    Panel3->clear();
    Panel4->clear();
}

void OptionsDialog::previewStep()
{
    if (m_samples.isEmpty())
        return; // not read yet, or nothing readable
    // Wraps to the first sample after the last, so the preview loops.
    if (SampleIndex >= m_samples.size())
        SampleIndex = 0;
    // The transition never lasts less than 300 ms, even while a smaller value is being typed.
    const int duration = std::max(300, SpinEdit3->value());
    const QImage &sample = m_samples.at(SampleIndex);
    Panel4->setText(SampleFiles.value(SampleIndex));
    Panel3->setText(QStringLiteral("JPEG 24bit %1x%2").arg(sample.width()).arg(sample.height()));
    // The frame on screen is captured before the new image is set, so the transition runs from the
    // old picture to the new one.
    const QImage from = ImageEnView1->captureFrame();
    ImageEnView1->setImage(sample);
    ImageEnView1->startTransition(from, slideTypeToTransition(RzComboBoxSlideType->currentIndex()),
                                  duration);
    ++SampleIndex;
}

// Covers OK, Cancel and closing the window alike, as all of them end in done.
void OptionsDialog::done(int result)
{
    // However the dialog closes, the preview and its music end.
    if (previewRunning())
        stopPreview();
    QDialog::done(result);
}

// --- running it --------------------------------------------------------------------

bool showOptions(QWidget *parent, ViewerSettings &settings, const OptionsServices &services)
{
    // The dialog works on its own copy, so the caller's settings change only after OK.
    OptionsDialog dialog(settings, services, parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    dialog.writeSettings(settings);
    QString error;
    // A failed music-list write is reported but still returns true, because the settings were
    // already updated.
    if (!writeMusicList(services.musicListPath, dialog.musicEntries(), &error) && services.ask)
        services.ask(parent, QMessageBox::Critical, QObject::tr("Error"), error, QMessageBox::Ok);
    return true;
}

void connectOptionsDialog(ViewerDialogs &dialogs, MainWindow &window)
{
    MainWindow *w = &window;
    // The services are built again each time the dialog opens, from the window the lambda holds.
    dialogs.options = [w](QWidget *parent, ViewerSettings &settings) {
        OptionsServices s;
        s.musicListPath = musicListPath(w->dataFolder());
        s.resFolder = musicResFolder();
        s.music = w->music();
        s.clearHistory = [w](QWidget *) { w->clearHistory(); };
        s.ask = w->prompts().ask;
        s.chooseColor = w->prompts().chooseColor;
        // Offers mp3, wav and mid files, starting in the folder that addMusic passes (the Res
        // folder).
        s.chooseMusicFiles = [](QWidget *parent, const QString &folder) {
            return QFileDialog::getOpenFileNames(parent, QObject::tr("Select Music"), folder,
                                                 QObject::tr("Music File (*.mp3 *.wav *.mid)"));
        };
        return showOptions(parent, settings, s);
    };
}
