#include "editorwindow.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VimagoEditor"));

    TFrmEditor window;
    const QStringList args = QApplication::arguments();
    if (args.size() > 1)
        window.setStartFile(args.at(1));
    window.show();
    return app.exec();
}
