/*
 * Finds the installed desktop applications and the default one for a file, starts that
 * application, and asks a file manager over the session D-Bus to show a file or its properties.
 * Desktop files are read from the application folders in the order the standard locations give,
 * and the first file of a given name decides. openWithDefault runs through defaultApplicationFor
 * and launchApplication, which splits the Exec line with expandExec and starts the program
 * detached. Nothing is cached between calls, so every lookup reads the files again.
 */
#include "desktopapps.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace {

// Duplicates are dropped keeping their first place, so the precedence order of the standard
// locations survives.
QStringList applicationFolders()
{
    QStringList dirs;
    for (const QString &d : QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation))
        if (!dirs.contains(d))
            dirs << d;
    return dirs;
}

// The [Desktop Entry] group of a desktop file; empty when it is not one we can start.
std::optional<DesktopApp> readDesktopFile(const QString &fileName, const QString &id)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    QHash<QString, QString> values;
    bool inEntry = false;
    // Every group but [Desktop Entry] is skipped, and localized keys such as Name[xx] count as
    // keys of their own that are never read.
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        if (line.startsWith(u'[')) {
            inEntry = line == u"[Desktop Entry]";
            continue;
        }
        const int eq = line.indexOf(u'=');
        // Skips lines without '=', lines that start with '=', and comment lines.
        if (!inEntry || eq <= 0 || line.startsWith(u'#'))
            continue;
        const QString key = line.left(eq).trimmed();
        // When a key repeats, its first value is kept.
        if (!values.contains(key))
            values.insert(key, line.mid(eq + 1).trimmed());
    }
    // Only visible applications with a command are offered; Hidden and NoDisplay hide an entry
    // only when they are exactly "true".
    if (values.value(QStringLiteral("Type")) != u"Application" ||
        values.value(QStringLiteral("Exec")).isEmpty() ||
        values.value(QStringLiteral("Hidden")) == u"true" ||
        values.value(QStringLiteral("NoDisplay")) == u"true")
        return std::nullopt;
    DesktopApp app;
    app.id = id;
    // Without a Name the id shows instead, for example "foo.desktop".
    app.name = values.value(QStringLiteral("Name"), id);
    app.exec = values.value(QStringLiteral("Exec"));
    app.icon = values.value(QStringLiteral("Icon"));
    app.mimeTypes = values.value(QStringLiteral("MimeType")).split(u';', Qt::SkipEmptyParts);
    return app;
}

std::optional<DesktopApp> findApp(const QString &id)
{
    for (const QString &dir : applicationFolders()) {
        const QString file = QDir(dir).filePath(id);
        // The first folder that has the file decides even when that file is hidden or unusable, so
        // a user's copy can hide a system entry.
        if (QFileInfo::exists(file))
            return readDesktopFile(file, id);
    }
    return std::nullopt;
}

// Default applications from the mimeapps.list files, most important first.
QStringList defaultsFromLists(const QString &mime)
{
    // The config folders come before the application folders, and the ids keep that order, so
    // earlier files take precedence.
    QStringList files;
    for (const QString &d :
         QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation))
        files << QDir(d).filePath(QStringLiteral("mimeapps.list"));
    for (const QString &d : applicationFolders())
        files << QDir(d).filePath(QStringLiteral("mimeapps.list"));
    QStringList ids;
    for (const QString &name : files) {
        QFile f(name);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        bool inDefaults = false;
        while (!f.atEnd()) {
            const QString line = QString::fromUtf8(f.readLine()).trimmed();
            if (line.startsWith(u'[')) {
                inDefaults = line == u"[Default Applications]";
                continue;
            }
            // The type must match exactly and with the same letter case, followed directly by '='.
            if (inDefaults && line.startsWith(mime + u'='))
                ids << line.mid(mime.size() + 1).split(u';', Qt::SkipEmptyParts);
        }
    }
    return ids;
}

bool callFileManager(const QString &method, const QString &path,
                     QDBus::CallMode mode = QDBus::Block)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString service = QStringLiteral("org.freedesktop.FileManager1");
    // Without a bus or a registered file manager, no call is made and the result is false.
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(service))
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        service, QStringLiteral("/org/freedesktop/FileManager1"), service, method);
    // The FileManager1 methods take a list of URIs and a startup id, which is left empty here.
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    const QDBusMessage reply = bus.call(call, mode, 3000);
    // An error reply, or no answer within 3000 ms, counts as failure.
    return reply.type() == QDBusMessage::ReplyMessage;
}

} // namespace

QList<DesktopApp> installedApplications()
{
    QList<DesktopApp> apps;
    QStringList seen;
    for (const QString &dir : applicationFolders()) {
        const QFileInfoList files =
            QDir(dir).entryInfoList({QStringLiteral("*.desktop")}, QDir::Files, QDir::Name);
        for (const QFileInfo &fi : files) {
            if (seen.contains(fi.fileName()))
                continue; // a user's own copy hides the system one
            seen << fi.fileName();
            if (auto app = readDesktopFile(fi.filePath(), fi.fileName()))
                apps << *app;
        }
    }
    std::sort(apps.begin(), apps.end(), [](const DesktopApp &a, const DesktopApp &b) {
        return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
    });
    return apps;
}

DesktopApp defaultApplicationFor(const QString &path)
{
    // The name decides, as it does in file managers; the content only when
    // the name says nothing.
    const QMimeDatabase mimes;
    // If the extension gives only the default type, application/octet-stream, the content is
    // sniffed instead.
    QMimeType type = mimes.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    if (type.isDefault())
        type = mimes.mimeTypeForFile(path, QMimeDatabase::MatchContent);
    QStringList names{type.name()};
    // The exact type is tried first, then its aliases, then its ancestors, so a type with no
    // default falls back to a parent type's default.
    names << type.aliases() << type.allAncestors();
    for (const QString &mime : names) {
        for (const QString &id : defaultsFromLists(mime))
            if (auto app = findApp(id))
                return *app;
    }
    // The second pass runs over the applications sorted by name, so the first application
    // alphabetically that lists the type wins.
    const QList<DesktopApp> apps = installedApplications();
    for (const QString &mime : names) {
        if (mime == u"application/octet-stream")
            continue; // every file is one; that says nothing about who can open it
        for (const DesktopApp &app : apps)
            if (app.mimeTypes.contains(mime))
                return app;
    }
    // An empty id tells openWithDefault that no association was found.
    return DesktopApp();
}

QStringList expandExec(const QString &exec, const QString &path)
{
    // Split the way the desktop entry format quotes: double quotes group,
    // backslash escapes inside them.
    QStringList parts;
    QString current;
    bool quoted = false;
    bool any = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        // A backslash escapes only inside quotes; outside them it is kept as it stands.
        if (quoted && c == u'\\' && i + 1 < exec.size()) {
            current += exec[++i];
        } else if (c == u'"') {
            quoted = !quoted;
            any = true;
        } else if (c.isSpace() && !quoted) {
            // Setting any keeps a quoted empty string as an empty argument; for example `app "" x`
            // gives "app", "", "x".
            if (any || !current.isEmpty())
                parts << current;
            current.clear();
            any = false;
        } else {
            current += c;
        }
    }
    if (any || !current.isEmpty())
        parts << current;

    QStringList out;
    bool placed = false;
    for (const QString &p : parts) {
        // A field code is replaced only when it is a whole argument; "--file=%f" is passed through
        // unchanged.
        if (p == u"%f" || p == u"%F") {
            out << path;
            placed = true;
        } else if (p == u"%u" || p == u"%U") {
            out << QString::fromUtf8(QUrl::fromLocalFile(path).toEncoded());
            placed = true;
        } else if (p == u"%i" || p == u"%c" || p == u"%k" || p == u"%d" || p == u"%D" ||
                   p == u"%n" || p == u"%N" || p == u"%v" || p == u"%m") {
            // These codes are dropped without leaving an empty argument.
            continue;
        } else {
            QString arg = p;
            arg.replace(QStringLiteral("%%"), QStringLiteral("%"));
            out << arg;
        }
    }
    // An Exec line with no file code gets the path as its last argument; for example "viewer"
    // becomes "viewer", path.
    if (!placed && !out.isEmpty())
        out << path;
    return out;
}

bool launchApplication(const DesktopApp &app, const QString &path, QString *error)
{
    QStringList args = expandExec(app.exec, path);
    if (args.isEmpty()) {
        if (error)
            *error = QObject::tr("The program has no command to start.");
        return false;
    }
    // The first word is the program and the rest are its arguments; no shell is involved.
    const QString program = args.takeFirst();
    if (!QProcess::startDetached(program, args)) {
        if (error)
            *error = QObject::tr("\"%1\" could not be started.").arg(program);
        return false;
    }
    return true;
}

OpenResult openWithDefault(const QString &path, QString *error)
{
    // The file's existence is checked before any lookup, so a vanished file reports Failed with a
    // reason.
    if (!QFileInfo::exists(path)) {
        if (error)
            *error = QObject::tr("The file no longer exists.");
        return OpenResult::Failed;
    }
    const DesktopApp app = defaultApplicationFor(path);
    // No error text is set here; NoAssociation itself is the answer.
    if (app.id.isEmpty())
        return OpenResult::NoAssociation;
    return launchApplication(app, path, error) ? OpenResult::Started : OpenResult::Failed;
}

bool showPropertiesInFileManager(const QString &path)
{
    // A file manager that takes its time to answer does not hold the
    // window up meanwhile.
    return callFileManager(QStringLiteral("ShowItemProperties"), path, QDBus::BlockWithGui);
}

bool showItemInFileManager(const QString &path)
{
    // A folder is opened itself with ShowFolders, and anything else is selected in its parent with
    // ShowItems.
    return callFileManager(QFileInfo(path).isDir() ? QStringLiteral("ShowFolders")
                                                   : QStringLiteral("ShowItems"),
                           path);
}
