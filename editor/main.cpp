#include "editorwindow.h"
#include "pathhelpers.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VimagoEditor"));
    QApplication::setApplicationDisplayName(QString::fromLatin1(EditorTitle));

    EditorWindow window(dataFolder(DataKind::Settings));
    // One optional argument: the file to edit. Further ones are ignored.
    const QStringList args = QApplication::arguments();
    if (args.size() > 1)
        window.setStartFile(args.at(1));
    window.show();
    return app.exec();
}
