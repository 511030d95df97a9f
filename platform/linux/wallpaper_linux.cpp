/*
 * Sets or removes the desktop wallpaper through whichever mechanism the running desktop offers.
 * chooseWallpaperBackend picks a backend from the environment, and createDesktopWallpaper builds
 * the matching object. GSettingsWallpaper runs a settings program per key. PlasmaWallpaper sends a
 * script to the Plasma shell over D-Bus. PortalWallpaper calls the desktop portal and then waits
 * for its asynchronous Response signal. Every backend reads an empty path as a request to remove
 * the wallpaper, and reports failure as false with a translated reason in *error when error is
 * non-null.
 */
#include "wallpaper.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTimer>
#include <QUrl>
#include <QUuid>

namespace {

const QString PortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString PlasmaService = QStringLiteral("org.kde.plasmashell");
constexpr int ProcessTimeoutMs = 15000;
constexpr int BusTimeoutMs = 20000;
// The portal may ask the user first.
constexpr int PortalAnswerTimeoutMs = 120000;

QString fileUri(const QString &path)
{
    return path.isEmpty() ? QString() : QString::fromUtf8(QUrl::fromLocalFile(path).toEncoded());
}

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

bool sessionBusUp(QString *error)
{
    if (QDBusConnection::sessionBus().isConnected())
        return true;
    setError(error, QObject::tr("There is no desktop session bus to reach the desktop through."));
    return false;
}

} // namespace

// --- choosing ----------------------------------------------------------------

WallpaperBackend chooseWallpaperBackend(const QProcessEnvironment &env, bool portalRunning)
{
    // An explicit override in ORVANE_WALLPAPER_BACKEND beats any detection. Unknown values fall
    // through to detection; "none" disables the wallpaper even when a portal runs.
    const QString forced = env.value(QStringLiteral("ORVANE_WALLPAPER_BACKEND")).toLower();
    if (forced == QLatin1String("gnome"))
        return WallpaperBackend::GSettings;
    if (forced == QLatin1String("cinnamon"))
        return WallpaperBackend::Cinnamon;
    if (forced == QLatin1String("kde"))
        return WallpaperBackend::Plasma;
    if (forced == QLatin1String("portal"))
        return WallpaperBackend::Portal;
    if (forced == QLatin1String("none"))
        return WallpaperBackend::None;

    // The three variables are consulted in order, and only the first non-empty one is used.
    // XDG_CURRENT_DESKTOP can hold a colon-separated list such as "ubuntu:GNOME", which matches at
    // its first entry.
    QString desktops = env.value(QStringLiteral("XDG_CURRENT_DESKTOP"));
    if (desktops.isEmpty())
        desktops = env.value(QStringLiteral("XDG_SESSION_DESKTOP"));
    if (desktops.isEmpty())
        desktops = env.value(QStringLiteral("DESKTOP_SESSION"));
    // The list runs from the most to the least specific name.
    for (const QString &raw : desktops.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        const QString name = raw.trimmed().toLower();
        if (name == QLatin1String("kde") || name == QLatin1String("plasma") ||
            name == QLatin1String("plasmawayland"))
            return WallpaperBackend::Plasma;
        if (name == QLatin1String("x-cinnamon") || name == QLatin1String("cinnamon"))
            return WallpaperBackend::Cinnamon;
        if (name == QLatin1String("gnome") || name == QLatin1String("gnome-classic") ||
            name == QLatin1String("gnome-flashback") || name == QLatin1String("ubuntu") ||
            name == QLatin1String("unity") || name == QLatin1String("budgie") ||
            name == QLatin1String("budgie-desktop") || name == QLatin1String("pantheon") ||
            name == QLatin1String("pop") || name == QLatin1String("cosmic"))
            return WallpaperBackend::GSettings;
    }
    // A portal is only a fallback for desktops whose names are not recognised.
    return portalRunning ? WallpaperBackend::Portal : WallpaperBackend::None;
}

bool wallpaperPortalRunning()
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    // A failed or invalid bus reply counts as no portal.
    const QDBusReply<bool> reply = bus.interface()->isServiceRegistered(PortalService);
    return reply.isValid() && reply.value();
}

std::unique_ptr<DesktopWallpaper> createDesktopWallpaper(WallpaperBackend kind)
{
    switch (kind) {
    case WallpaperBackend::GSettings:
        return std::make_unique<GSettingsWallpaper>();
    case WallpaperBackend::Cinnamon:
        return std::make_unique<GSettingsWallpaper>(
            QStringLiteral("org.cinnamon.desktop.background"), QStringLiteral("gsettings"),
            QStringLiteral("Cinnamon"));
    case WallpaperBackend::Plasma:
        return std::make_unique<PlasmaWallpaper>();
    case WallpaperBackend::Portal:
        return std::make_unique<PortalWallpaper>();
    case WallpaperBackend::None:
        break;
    }
    return nullptr;
}

std::unique_ptr<DesktopWallpaper> createDesktopWallpaper()
{
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Ask the bus only when the desktop's name does not decide.
    WallpaperBackend kind = chooseWallpaperBackend(env, false);
    // The first pass gives None only when neither the override nor the desktop name decided. A
    // forced "none" stays None on the second pass too, because the override is checked first.
    if (kind == WallpaperBackend::None)
        kind = chooseWallpaperBackend(env, wallpaperPortalRunning());
    return createDesktopWallpaper(kind);
}

// --- gsettings ---------------------------------------------------------------

GSettingsWallpaper::GSettingsWallpaper(QString schema, QString program, QString desktopName)
    : m_schema(std::move(schema)), m_program(std::move(program)),
      m_desktopName(std::move(desktopName))
{
}

QString GSettingsWallpaper::pictureOption(WallpaperStyle style)
{
    switch (style) {
    case WallpaperStyle::Center:
        return QStringLiteral("centered");
    case WallpaperStyle::Tile:
        return QStringLiteral("wallpaper");
    case WallpaperStyle::Stretch:
        break;
    }
    // Stretch, and any style value not listed above, maps to "stretched".
    return QStringLiteral("stretched");
}

bool GSettingsWallpaper::run(const QStringList &arguments, QString *output, QString *error) const
{
    QProcess process;
    process.start(m_program, arguments);
    // Both waits are bounded so that a hanging program cannot freeze the caller. After a timeout
    // the process is killed and given one more second to be reaped.
    if (!process.waitForStarted(ProcessTimeoutMs)) {
        setError(error, QObject::tr("The program \"%1\" that sets the %2 wallpaper could not be "
                                    "started: %3")
                            .arg(m_program, m_desktopName, process.errorString()));
        return false;
    }
    if (!process.waitForFinished(ProcessTimeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        setError(error, QObject::tr("The program \"%1\" did not finish.").arg(m_program));
        return false;
    }
    // Standard error is read before the exit check so that the program's own message becomes the
    // reason. The generic exit-code message is used only when the program printed nothing.
    const QString errText = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        setError(error, errText.isEmpty() ? QObject::tr("The program \"%1\" failed (exit code %2).")
                                                .arg(m_program)
                                                .arg(process.exitCode())
                                          : errText);
        return false;
    }
    // Standard output is read only on success and only when the caller asked for it.
    if (output)
        *output = QString::fromLocal8Bit(process.readAllStandardOutput());
    return true;
}

bool GSettingsWallpaper::setWallpaper(const QString &path, WallpaperStyle style, QString *error)
{
    QString keys;
    QString why;
    // list-keys serves two purposes. It fails when the schema is not installed, which gives a
    // clear error before anything is changed, and its output tells which optional keys exist.
    if (!run({QStringLiteral("list-keys"), m_schema}, &keys, &why)) {
        setError(error, QObject::tr("The %1 background settings (%2) are not available: %3")
                            .arg(m_desktopName, m_schema, why));
        return false;
    }
    const QStringList keyList = keys.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QString uri = fileUri(path);
    QList<QStringList> sets;
    sets.append({QStringLiteral("picture-uri"), uri});
    // picture-uri-dark is set only when the schema has it, because writing a missing key would
    // make the set command fail.
    if (keyList.contains(QLatin1String("picture-uri-dark")))
        sets.append({QStringLiteral("picture-uri-dark"), uri});
    // With an empty path, picture-uri is set to an empty string and picture-options to "none",
    // which leaves the desktop without a picture.
    sets.append({QStringLiteral("picture-options"),
                 path.isEmpty() ? QStringLiteral("none") : pictureOption(style)});
    // Keys are set one by one in the order appended, and the loop stops at the first failure. Keys
    // set before the failure are not reverted.
    for (const QStringList &kv : sets) {
        if (!run({QStringLiteral("set"), m_schema, kv[0], kv[1]}, nullptr, &why)) {
            setError(error, QObject::tr("The %1 wallpaper setting \"%2\" could not be changed: %3")
                                .arg(m_desktopName, kv[0], why));
            return false;
        }
    }
    return true;
}

// --- KDE Plasma ----------------------------------------------------------------

QString PlasmaWallpaper::script(const QString &path, WallpaperStyle style)
{
    // Plasma's image fill modes: 0 stretch, 3 tile, 6 centre.
    int fill = 0;
    if (style == WallpaperStyle::Tile)
        fill = 3;
    else if (style == WallpaperStyle::Center)
        fill = 6;
    QString quoted =
        QString::fromUtf8(QJsonDocument(QJsonArray{fileUri(path)}).toJson(QJsonDocument::Compact));
    quoted = quoted.mid(1, quoted.size() - 2); // a JavaScript string literal
    // The script updates every desktop (containment) of the shell. An empty URI switches each
    // desktop to the plain-colour plugin instead of writing an image. Otherwise the image plugin
    // is selected before its configuration group is chosen and the image and fill mode are
    // written.
    return QStringLiteral("var uri = %1;\n"
                          "var all = desktops();\n"
                          "for (var i = 0; i < all.length; ++i) {\n"
                          "    var d = all[i];\n"
                          "    if (uri === \"\") {\n"
                          "        d.wallpaperPlugin = \"org.kde.color\";\n"
                          "        continue;\n"
                          "    }\n"
                          "    d.wallpaperPlugin = \"org.kde.image\";\n"
                          "    d.currentConfigGroup = [\"Wallpaper\", \"org.kde.image\", "
                          "\"General\"];\n"
                          "    d.writeConfig(\"Image\", uri);\n"
                          "    d.writeConfig(\"FillMode\", %2);\n"
                          "}\n")
        .arg(quoted)
        .arg(fill);
}

bool PlasmaWallpaper::setWallpaper(const QString &path, WallpaperStyle style, QString *error)
{
    if (!sessionBusUp(error))
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        PlasmaService, QStringLiteral("/PlasmaShell"), QStringLiteral("org.kde.PlasmaShell"),
        QStringLiteral("evaluateScript"));
    call << script(path, style);
    // The call blocks for up to 20 seconds. Only an error reply counts as failure; the script's
    // return value is not inspected.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, BusTimeoutMs);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        setError(error, QObject::tr("KDE Plasma did not take the wallpaper: %1")
                            .arg(reply.errorMessage().isEmpty() ? reply.errorName()
                                                                : reply.errorMessage()));
        return false;
    }
    return true;
}

// --- desktop portal --------------------------------------------------------------

namespace {

// Receives the portal's answer to one request.
class PortalAnswer : public QObject
{
    Q_OBJECT
public:
    // The local loop in which setWallpaper waits; onResponse quits it.
    QEventLoop loop;
    // Set when the Response signal has arrived, which tells a received answer apart from a
    // timeout.
    bool answered = false;
    // Portal response codes are 0 for success, 1 for cancelled by the user, and 2 for ended
    // otherwise. The default of 2 reads as a failure if the field is ever used without an answer.
    uint response = 2;

public slots:
    void onResponse(uint code, const QVariantMap &)
    {
        answered = true;
        response = code;
        loop.quit();
    }
};

} // namespace

bool PortalWallpaper::setWallpaper(const QString &path, WallpaperStyle, QString *error)
{
    // The portal's Wallpaper interface has no call that removes a wallpaper, so an empty path
    // fails with advice instead.
    if (path.isEmpty()) {
        setError(error, QObject::tr("This desktop lets programs set a wallpaper but not remove "
                                    "it. Choose a plain background in the desktop's settings."));
        return false;
    }
    if (!sessionBusUp(error))
        return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The request's object path follows from our bus name and the token, so
    // the answer is listened for before the request can send it.
    const QString token =
        QStringLiteral("orvane") + QUuid::createUuid().toString(QUuid::Id128).left(16);
    // The portal builds the request path from the caller's unique bus name without its leading
    // colon and with dots replaced by underscores. For example, ":1.42" and the token
    // "orvane0123abcd" give ".../request/1_42/orvane0123abcd". The token is the UUID's first 16
    // hex digits, so it stays a valid path element.
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString requestPath =
        QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
    PortalAnswer answer;
    // The subscription is made before the method call, so a Response sent right after the request
    // is created cannot be missed.
    bus.connect(PortalService, requestPath, QStringLiteral("org.freedesktop.portal.Request"),
                QStringLiteral("Response"), &answer, SLOT(onResponse(uint, QVariantMap)));

    QDBusMessage call = QDBusMessage::createMethodCall(
        PortalService, QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Wallpaper"), QStringLiteral("SetWallpaperURI"));
    QVariantMap options;
    options.insert(QStringLiteral("handle_token"), token);
    // set-on "background" leaves the lock screen unchanged, and show-preview false asks the portal
    // not to show its own preview dialog.
    options.insert(QStringLiteral("show-preview"), false);
    options.insert(QStringLiteral("set-on"), QStringLiteral("background"));
    // The first argument is an empty parent-window identifier, because no window is handed to the
    // portal.
    call << QString() << fileUri(path) << options;
    const QDBusMessage reply = bus.call(call, QDBus::Block, BusTimeoutMs);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        // The subscription is removed on every exit path because answer is a local object that is
        // destroyed when the function returns.
        bus.disconnect(PortalService, requestPath, QStringLiteral("org.freedesktop.portal.Request"),
                       QStringLiteral("Response"), &answer, SLOT(onResponse(uint, QVariantMap)));
        setError(error, QObject::tr("The desktop portal did not take the wallpaper: %1")
                            .arg(reply.errorMessage().isEmpty() ? reply.errorName()
                                                                : reply.errorMessage()));
        return false;
    }
    // The answer may already have arrived while the blocking call ran. Otherwise the local loop
    // runs until onResponse quits it, or until the timer quits it after 120 seconds, since the
    // portal may be waiting for the user. The timer is tied to the loop, so it is dropped with the
    // loop.
    if (!answer.answered) {
        QTimer::singleShot(PortalAnswerTimeoutMs, &answer.loop, &QEventLoop::quit);
        answer.loop.exec();
    }
    // The disconnect must happen before answer goes out of scope, or a late Response would be
    // delivered to a destroyed object.
    bus.disconnect(PortalService, requestPath, QStringLiteral("org.freedesktop.portal.Request"),
                   QStringLiteral("Response"), &answer, SLOT(onResponse(uint, QVariantMap)));
    if (!answer.answered) {
        setError(error, QObject::tr("The desktop portal did not answer."));
        return false;
    }
    // Code 1 means the user dismissed the portal's request. Any other non-zero code, including the
    // default 2, is reported as a generic failure.
    if (answer.response == 1) {
        setError(error, QObject::tr("The wallpaper was not changed: the desktop's request was "
                                    "cancelled."));
        return false;
    }
    if (answer.response != 0) {
        setError(error, QObject::tr("The desktop portal could not set the wallpaper."));
        return false;
    }
    return true;
}

#include "wallpaper_linux.moc"
