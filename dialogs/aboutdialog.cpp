#include "aboutdialog.h"

#include <QDesktopServices>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSvgRenderer>
#include <QVBoxLayout>

namespace {

// Renders the SVG into size × ratio device pixels and records the ratio, so the pixmap draws at
// size logical pixels. For example, 64 at ratio 2.0 gives 128 × 128 pixels.
QPixmap logo(AboutProgram program, int size, qreal ratio)
{
    QSvgRenderer svg(program == AboutProgram::Viewer
                         ? QStringLiteral(":/orvane/icons/org.orvane.Orvane.svg")
                         : QStringLiteral(":/orvane/icons/org.orvane.VimagoEditor.svg"));
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    svg.render(&p, QRectF(0, 0, size, size));
    return pixmap;
}

// The same identifier names the icon files in programIcon and the desktop file name in
// setProgramIdentity.
QString applicationId(AboutProgram program)
{
    return program == AboutProgram::Viewer ? QStringLiteral("org.orvane.Orvane")
                                           : QStringLiteral("org.orvane.VimagoEditor");
}

// Caption, URL and shown text are each HTML-escaped before going into the rich text, so an
// ampersand or quote cannot break the markup. The URL is fully percent-encoded first.
QLabel *linkLabel(QWidget *parent, const char *name, const QString &caption, const QUrl &url,
                  const QString &shown)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::RichText);
    label->setText(caption.toHtmlEscaped() + QStringLiteral("&nbsp;&nbsp;<a href=\"") +
                   url.toString(QUrl::FullyEncoded).toHtmlEscaped() + QStringLiteral("\">") +
                   shown.toHtmlEscaped() + QStringLiteral("</a>"));
    // Only link interaction is enabled and external links are not opened by the label itself.
    // Activation therefore arrives as linkActivated, which the constructor routes through openUrl.
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    return label;
}

} // namespace

AboutDialog::AboutDialog(AboutProgram program, const QString &homePage,
                         const QList<LibraryVersion> &libraries, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("FrmAbout"));
    setWindowTitle(program == AboutProgram::Viewer ? tr("About Vimago Free Image Viewer")
                                                   : tr("About Vimago Editor"));
    // A fixed box: a title and a close button, nothing to minimise or maximise.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    // The default opener. Because openUrl is a member, it can be swapped for another callable once
    // the dialog exists.
    openUrl = [](const QUrl &url) { return QDesktopServices::openUrl(url); };

    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(8);
    auto *top = new QHBoxLayout;
    ImageLogo = new QLabel(this);
    ImageLogo->setObjectName(QStringLiteral("ImageLogo"));
    ImageLogo->setPixmap(logo(program, 64, devicePixelRatioF()));
    top->addWidget(ImageLogo, 0, Qt::AlignTop);
    top->addSpacing(12);

    auto *links = new QVBoxLayout;
    // The home page text serves both as the shown text and, parsed, as the link target.
    LabelHomePage = linkLabel(this, "LabelHomePage", tr("Homepage:"), QUrl(homePage), homePage);
    const QString email = QString::fromLatin1(OrvaneContactAddress);
    LabelEmail =
        linkLabel(this, "LabelEmail", tr("Email:"), QUrl(QStringLiteral("mailto:") + email), email);
    links->addWidget(LabelHomePage);
    links->addWidget(LabelEmail);
    links->addStretch();
    top->addLayout(links, 1);
    layout->addLayout(top);

    Bevel1 = new QFrame(this);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameShape(QFrame::HLine);
    Bevel1->setFrameShadow(QFrame::Sunken);
    layout->addWidget(Bevel1);

    LabelRights = new QLabel(tr("Copyright \u00a9 2026 the Orvane developers."), this);
    LabelRights->setObjectName(QStringLiteral("LabelRights"));
    layout->addWidget(LabelRights);
    LabelLicence = new QLabel(tr("Free software under the GNU General Public License, version 3 "
                                 "or (at your option) any later version (GPL-3.0-or-later). It "
                                 "comes with no warranty."),
                              this);
    LabelLicence->setObjectName(QStringLiteral("LabelLicence"));
    LabelLicence->setWordWrap(true);
    layout->addWidget(LabelLicence);
    // The library versions are turned into one text that fills %1 in the translated sentence.
    LabelLibraries = new QLabel(tr("Built on %1.").arg(libraryVersionsText(libraries)), this);
    LabelLibraries->setObjectName(QStringLiteral("LabelLibraries"));
    LabelLibraries->setWordWrap(true);
    LabelLibraries->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(LabelLibraries);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    BtnOk = new QPushButton(tr("&Ok"), this);
    BtnOk->setObjectName(QStringLiteral("BtnOk"));
    BtnOk->setDefault(true);
    buttons->addWidget(BtnOk);
    layout->addLayout(buttons);

    connect(BtnOk, &QPushButton::clicked, this, &QDialog::accept);
    // Both labels share one handler. openUrl is read at click time, so replacing or clearing it
    // later still takes effect.
    for (QLabel *label : {LabelHomePage, LabelEmail}) {
        connect(label, &QLabel::linkActivated, this, [this](const QString &link) {
            if (openUrl)
                openUrl(QUrl(link));
        });
    }

    // A fixed box, as wide as its texts want at a readable line length.
    constexpr int Width = 420;
    // The layout must be activated before its heights are queried. The height is taken for the
    // fixed width of 420 because the word-wrapped labels grow taller as they get narrower.
    layout->activate();
    setFixedSize(Width, layout->hasHeightForWidth() ? layout->totalHeightForWidth(Width)
                                                    : sizeHint().height());
    // Centres on the parent's screen, or on the primary screen when there is no parent. rect()
    // already reflects the fixed size set just above.
    const QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    if (screen)
        move(screen->availableGeometry().center() - rect().center());
}

QIcon programIcon(AboutProgram program)
{
    QIcon icon;
    // Registers one PNG per size, with paths built from the application identifier, and QIcon
    // chooses among them by requested size.
    for (int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(
            QStringLiteral(":/orvane/icons/%1x%1/%2.png").arg(size).arg(applicationId(program)),
            QSize(size, size));
    return icon;
}

void setProgramIdentity(AboutProgram program)
{
    // Sets the desktop file name and the default window icon for the whole application, which
    // applies to every window that sets no icon of its own.
    QGuiApplication::setDesktopFileName(applicationId(program));
    QGuiApplication::setWindowIcon(programIcon(program));
}

void showAbout(QWidget *parent, AboutProgram program, const QString &homePage,
               const QList<LibraryVersion> &libraries)
{
    // exec blocks until the box closes, and the dialog on the stack is destroyed on return.
    AboutDialog dialog(program, homePage, libraries, parent);
    dialog.exec();
}
