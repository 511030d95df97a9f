#include "editorwindow.h"

#include <QMenuBar>
#include <QStatusBar>

TFrmEditor::TFrmEditor(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("FrmEditor"));
    setWindowTitle(QStringLiteral("Vimago Editor"));
    resize(800, 600);
    menuBar()->addMenu(tr("&File"))->addAction(tr("E&xit"), this, &QWidget::close);
    statusBar();
}
