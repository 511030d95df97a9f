/*
 * Runs the "Set Wallpaper" dialog and clearing the wallpaper. The dialog draws a small monitor
 * whose screen shows the picture placed as Center, Tile or Stretch, scaled from the real screen
 * size in device pixels. The three previews are painted once on a worker and stored in m_previews,
 * and changing the combo box only picks one of them. OK asks confirm, then runs setOrClear on a
 * worker while the controls are locked. setDone unlocks them and either accepts or reports the
 * error. clearWallpaper uses the same setOrClear with a null picture and reports through a
 * self-deleting watcher.
 */
#include "wallpaperdialog.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QtConcurrent>

#include <cmath>

namespace {

const QColor DesktopColour(0, 78, 152);

// The nearest integer, halves to the even neighbour.
int nearest(double x)
{
    return int(std::nearbyint(x));
}

QImage resampled(const QImage &picture, const QRect &source, QSize size)
{
    // A zero-sized target or an empty source gives a null image, which callers skip or draw as
    // nothing.
    if (size.width() < 1 || size.height() < 1 || source.isEmpty())
        return {};
    return picture.copy(source).scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage monitorPicture(const QImage &screen)
{
    QImage monitor(WallpaperDialog::MonitorSize, QImage::Format_ARGB32_Premultiplied);
    monitor.fill(Qt::transparent);
    QPainter p(&monitor);
    p.setRenderHint(QPainter::Antialiasing);
    const QRect bezel(1, 1, 174, 140);
    p.setPen(QColor(90, 90, 90));
    p.setBrush(QColor(200, 200, 196));
    p.drawRoundedRect(bezel, 6, 6);
    p.setBrush(QColor(170, 170, 166));
    p.drawRect(QRect(72, 141, 32, 8));
    p.drawRoundedRect(QRect(44, 149, 88, 9), 3, 3);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QColor(60, 60, 60));
    p.setBrush(Qt::NoBrush);
    // The frame sits one pixel outside the top and left of MonitorScreen, and the screen image,
    // MonitorScreen's size, is drawn inside it.
    p.drawRect(WallpaperDialog::MonitorScreen.adjusted(-1, -1, 0, 0));
    p.drawImage(WallpaperDialog::MonitorScreen.topLeft(), screen);
    return monitor;
}

void showError(QWidget *parent, const QString &message)
{
    QMessageBox::warning(parent, QObject::tr("Set Wallpaper"), message);
}

QString setOrClear(const WallpaperBackendFactory &factory, const QImage &picture,
                   WallpaperStyle style)
{
    // The backend is made inside this function, which runs on a worker thread, as the factory's
    // contract in the header allows.
    std::shared_ptr<DesktopWallpaper> desktop;
    if (factory)
        desktop = factory();
    else
        desktop = createDesktopWallpaper();
    QString error;
    // A null picture means clear: clearWallpaper passes QImage() here, and the dialog refuses to
    // start with one.
    const bool ok = picture.isNull() ? clearDesktopWallpaper(desktop.get(), &error)
                                     : applyWallpaper(desktop.get(), picture, style, &error);
    if (ok)
        return {};
    // A failure with no message still returns a non-empty string, because callers treat an empty
    // string as success.
    return error.isEmpty() ? QObject::tr("The desktop did not take the wallpaper.") : error;
}

} // namespace

QImage WallpaperDialog::paintPreview(const QImage &picture, WallpaperStyle style, QSize screenSize)
{
    const int W = MonitorScreen.width();
    const int H = MonitorScreen.height();
    QImage screen(W, H, QImage::Format_RGB32);
    screen.fill(DesktopColour);
    // A null picture or an empty screen size gives only the plain desktop colour, which is also
    // the placeholder shown before the previews are ready.
    if (picture.isNull() || screenSize.isEmpty())
        return screen;
    const int w = picture.width();
    const int h = picture.height();
    const int SW = screenSize.width();
    const int SH = screenSize.height();
    QPainter p(&screen);
    switch (style) {
    case WallpaperStyle::Center: {
        // Each axis alone: the middle of a larger picture fills the screen, a
        // smaller one is centred at its share of the screen.
        auto axis = [](int size, int screenSize, int previewSize, int *from, int *length, int *to,
                       int *toLength) {
            // Example with preview width 152 and screen width 1000: a picture 2000 wide gives from
            // 500 and length 1000, drawn over all 152. A picture 500 wide gives c =
            // nearest(500*152/2000) = 38, so it is drawn at 38 with a width of 76.
            if (size > screenSize) {
                *from = nearest((size - screenSize) / 2.0);
                *length = screenSize;
                *to = 0;
                *toLength = previewSize;
            } else {
                const int c = nearest(double(screenSize - size) * previewSize / (2.0 * screenSize));
                *from = 0;
                *length = size;
                *to = c;
                *toLength = previewSize - 2 * c;
            }
        };
        int sx, sw, dx, dw, sy, sh, dy, dh;
        axis(w, SW, W, &sx, &sw, &dx, &dw);
        axis(h, SH, H, &sy, &sh, &dy, &dh);
        const QImage part = resampled(picture, QRect(sx, sy, sw, sh), QSize(dw, dh));
        if (!part.isNull())
            p.drawImage(dx, dy, part);
        break;
    }
    case WallpaperStyle::Tile: {
        // A tile is at most one screen in size and is scaled by the same factor as the screen. A
        // 500x400 picture on 1000x750 gives a 76x60 tile, since 400*112/750 ≈ 59.7 rounds to 60.
        // The max(1, …) keeps a tiny picture from giving an empty tile.
        const QRect source(0, 0, std::min(w, SW), std::min(h, SH));
        const QSize tileSize(std::max(1, nearest(double(source.width()) * W / SW)),
                             std::max(1, nearest(double(source.height()) * H / SH)));
        const QImage tile = resampled(picture, source, tileSize);
        p.fillRect(screen.rect(), QBrush(tile));
        break;
    }
    case WallpaperStyle::Stretch:
        p.drawImage(0, 0, resampled(picture, picture.rect(), QSize(W, H)));
        break;
    }
    return screen;
}

WallpaperDialog::WallpaperDialog(const QImage &picture, const QString &path,
                                 WallpaperBackendFactory backend, QWidget *parent)
    : QDialog(parent), m_picture(picture), m_backend(std::move(backend))
{
    setObjectName(QStringLiteral("TFrmWallpaper"));
    setWindowTitle(tr("Set Wallpaper"));
    setFixedSize(412, 296);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    // The size is counted in device pixels, so on a screen with a 2.0 ratio, 1280x720 logical
    // becomes 2560x1440. With no screen, 1024x768 is used.
    m_screenSize = screen ? screen->size() * screen->devicePixelRatio() : QSize(1024, 768);

    auto *shape = new QFrame(this);
    shape->setObjectName(QStringLiteral("Shape1"));
    shape->setFrameShape(QFrame::Box);
    shape->setGeometry(8, 8, 396, 176);

    ImageBack = new QLabel(this);
    ImageBack->setObjectName(QStringLiteral("ImageBack"));
    ImageBack->setGeometry((412 - MonitorSize.width()) / 2, 16, MonitorSize.width(),
                           MonitorSize.height());

    auto *label1 = new QLabel(tr("Position:"), this);
    label1->setObjectName(QStringLiteral("Label1"));
    label1->setGeometry(8, 196, 60, 22);

    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->addItems({tr("Center"), tr("Tile"), tr("Stretch")});
    // The combo rows are in the same order as the enum values, because style() and showPreview use
    // the index as a WallpaperStyle and as an index into m_previews.
    ComboBox1->setCurrentIndex(int(WallpaperStyle::Stretch));
    ComboBox1->setGeometry(72, 194, 130, 24);
    label1->setBuddy(ComboBox1);

    Label3 = new QLabel(path.isEmpty() ? tr("File") : path, this);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->setGeometry(8, 226, 396, 18);
    Label3->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Label3->setToolTip(path);

    auto *label2 = new QLabel(tr("Click button \"Ok\" to set wallpaper with this picture"), this);
    label2->setObjectName(QStringLiteral("Label2"));
    label2->setGeometry(8, 246, 396, 18);

    Button1 = new QPushButton(tr("&Ok"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setDefault(true);
    Button1->setGeometry(246, 264, 75, 25);
    Button2 = new QPushButton(tr("&Cancel"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setGeometry(329, 264, 75, 25);

    // confirm and reportError are public and can be replaced after construction; setWallpaper
    // skips the question when confirm is empty.
    confirm = [](QWidget *parent) {
        return QMessageBox::warning(
                   parent, tr("Warning"), tr("The wallpaper will be changed, are you sure?"),
                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
    };
    reportError = showError;

    connect(ComboBox1, &QComboBox::currentIndexChanged, this, &WallpaperDialog::showPreview);
    connect(Button1, &QPushButton::clicked, this, &WallpaperDialog::setWallpaper);
    connect(Button2, &QPushButton::clicked, this, &WallpaperDialog::reject);
    connect(&m_setWatcher, &QFutureWatcher<QString>::finished, this, &WallpaperDialog::setDone);

    // A large photo takes a while to scale: the previews are made on a worker
    // and the monitor shows the plain desktop until they are there.
    showPreview();
    connect(&m_previewWatcher, &QFutureWatcher<QList<QImage>>::finished, this, [this] {
        const QList<QImage> previews = m_previewWatcher.result();
        // At most three images are copied into the array of three previews.
        for (int i = 0; i < 3 && i < previews.size(); ++i)
            m_previews[i] = previews[i];
        showPreview();
    });
    if (!picture.isNull())
        m_previewWatcher.setFuture(QtConcurrent::run([picture, size = m_screenSize] {
            return QList<QImage>{paintPreview(picture, WallpaperStyle::Center, size),
                                 paintPreview(picture, WallpaperStyle::Tile, size),
                                 paintPreview(picture, WallpaperStyle::Stretch, size)};
        }));
}

WallpaperDialog::~WallpaperDialog()
{
    // Both workers are waited for, so a finished signal cannot reach a dialog that has been
    // destroyed, and a wallpaper change is never cut off halfway.
    m_previewWatcher.waitForFinished();
    m_setWatcher.waitForFinished();
}

WallpaperStyle WallpaperDialog::style() const
{
    // If the combo box has no current row it reports -1, and clamping turns that into 0 so style()
    // always gives one of the three placements.
    return WallpaperStyle(std::clamp(ComboBox1->currentIndex(), 0, 2));
}

bool WallpaperDialog::busy() const
{
    return m_setWatcher.isRunning();
}

void WallpaperDialog::showPreview()
{
    QImage screen = m_previews[int(style())];
    // Until the worker delivers, or when the picture is null, the slot is empty and the plain
    // desktop is shown.
    if (screen.isNull())
        screen = paintPreview({}, style(), m_screenSize);
    ImageBack->setPixmap(QPixmap::fromImage(monitorPicture(screen)));
}

void WallpaperDialog::setWallpaper()
{
    // busy() stops a second click from starting another write. The confirmation comes before the
    // null-picture check, so the user is asked first.
    if (busy() || (confirm && !confirm(this)))
        return;
    if (m_picture.isNull()) {
        reportError(this, tr("There is no picture to make the wallpaper."));
        return;
    }
    // Locking the controls keeps the placement from changing while the worker uses the value
    // style() returned here.
    Button1->setEnabled(false);
    Button2->setEnabled(false);
    ComboBox1->setEnabled(false);
    setCursor(Qt::BusyCursor);
    // setOrClear gets its own copies of the factory, the picture and the style, and setDone runs
    // when it finishes.
    m_setWatcher.setFuture(QtConcurrent::run(setOrClear, m_backend, m_picture, style()));
}

void WallpaperDialog::setDone()
{
    unsetCursor();
    Button1->setEnabled(true);
    Button2->setEnabled(true);
    ComboBox1->setEnabled(true);
    const QString error = m_setWatcher.result();
    if (error.isEmpty()) {
        accept();
        return;
    }
    // The dialog stays open: another placement or Cancel.
    if (reportError)
        reportError(this, error);
}

void WallpaperDialog::reject()
{
    // While the wallpaper is being set, Escape, Cancel and the close box are ignored, so the
    // dialog stays until setDone decides.
    if (!busy())
        QDialog::reject();
}

void showWallpaper(QWidget *parent, const QImage &picture, const QString &path,
                   WallpaperBackendFactory backend)
{
    WallpaperDialog dialog(picture, path, std::move(backend), parent);
    // Centred on the screen.
    if (QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen())
        dialog.move(screen->availableGeometry().center() - dialog.rect().center());
    dialog.exec();
}

QFuture<QString> clearWallpaper(QWidget *parent, WallpaperBackendFactory backend,
                                std::function<void(QWidget *, const QString &)> report)
{
    if (!report)
        report = [](QWidget *parent, const QString &message) {
            QMessageBox::warning(parent, QObject::tr("Clear Wallpaper"), message);
        };
    QFuture<QString> future =
        QtConcurrent::run(setOrClear, std::move(backend), QImage(), WallpaperStyle::Stretch);
    // The watcher is a child of parent, so if parent is destroyed first the watcher goes with it
    // and no report is made. With a null parent it frees itself through deleteLater.
    auto *watcher = new QFutureWatcher<QString>(parent);
    QObject::connect(watcher, &QFutureWatcher<QString>::finished, watcher,
                     [watcher, parent, report] {
                         const QString error = watcher->result();
                         if (!error.isEmpty())
                             report(parent, error);
                         watcher->deleteLater();
                     });
    watcher->setFuture(future);
    return future;
}
