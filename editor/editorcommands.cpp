/*
 * Builds the editor's commands from one fixed table: each entry becomes a QAction owned by the
 * window widget and stored under its number, and each zoom percent gets an action of its own.
 * Every command action reports through triggered with its number, and every zoom action through
 * zoomTriggered with its percent, so menus, tool bar and keys share one handler path. Only actions
 * with a key are added to the owner widget.
 */
#include "editorcommands.h"

#include <QAction>
#include <QWidget>

QList<int> editorZoomValues()
{
    // The values are in ascending order, and each one also names its action: 150 gives M_Zoom150
    // with the caption 150%.
    return {10, 25, 50, 75, 100, 150, 200, 300, 400, 500};
}

const QList<EditorCommandInfo> &EditorCommandTable::table()
{
    using K = QKeySequence;
    // Built once on the first call and shared afterwards; an empty hint means none, and K() means
    // no key. The command numbers here are all distinct, so each one keys its own entry in the
    // action hash.
    static const QList<EditorCommandInfo> t{
        {ECmd::Open, "M_Open", "&Open", "Open", K(Qt::CTRL | Qt::Key_O)},
        {ECmd::Save, "M_Save", "&Save", "Save", K(Qt::CTRL | Qt::Key_S)},
        {ECmd::SaveAs, "M_SaveAs", "Save &As...", "", K()},
        {ECmd::PrinterSetup, "M_PrinterSetup", "Prin&ter Setup", "", K()},
        {ECmd::Print, "M_Print", "&Print", "Print", K()},
        {ECmd::Exit, "M_Exit", "E&xit", "", K(Qt::ALT | Qt::Key_F4)},
        {ECmd::FileProperties, "M_FilePropeties", "&File Properties", "", K()},
        {ECmd::ImageProperties, "M_ImageProperties", "&Image Properties", "Image Properties", K()},
        {ECmd::Undo, "M_Undo", "&Undo ", "", K(Qt::CTRL | Qt::Key_Z)},
        {ECmd::Redo, "M_Redo", "&Redo ", "", K(Qt::CTRL | Qt::Key_Y)},
        {ECmd::Cut, "M_Cut", "Cu&t", "", K(Qt::CTRL | Qt::Key_X)},
        {ECmd::Copy, "M_Copy", "&Copy", "", K(Qt::CTRL | Qt::Key_C)},
        {ECmd::Paste, "M_Paste", "&Paste", "", K(Qt::CTRL | Qt::Key_V)},
        {ECmd::DeleteSelection, "M_DeleteSelection", "&Delete Selection", "", K(Qt::Key_Delete)},
        {ECmd::DeSelect, "M_DeSelect", "&DeSelect", "", K()},
        {ECmd::InvertSelect, "M_InvertSelect", "&Invert Select", "", K()},
        {ECmd::Resize, "M_Resize", "Re&size", "", K()},
        {ECmd::Rotate, "M_Rotate", "&Rotate", "", K()},
        {ECmd::Contrast, "M_Contrast", "&Contrast", "", K()},
        {ECmd::RGB, "M_RGB", "R&GB", "", K()},
        {ECmd::HSL, "M_HSL", "&HSL", "", K()},
        {ECmd::Negative, "M_Negative", "&Negative", "", K()},
        {ECmd::ConvertToGray, "M_ConverttoGray", "Con&vert To Gray", "", K()},
        {ECmd::Equalize, "M_Equalize", "&Equalize", "", K()},
        {ECmd::Blur, "M_Blur", "&Blur", "", K()},
        {ECmd::Edge, "M_Edge", "E&dge", "", K()},
        {ECmd::Emboss, "M_Emboss", "E&mboss", "", K()},
        {ECmd::RemoveRedEyes, "M_RemoveRedEyes", "Remove Red E&yes", "", K()},
        {ECmd::SoftShadow, "M_SoftShadow", "So&ft Shadow", "", K()},
        {ECmd::Fit, "M_Fit", "&Fit", "Fit", K(Qt::CTRL | Qt::Key_0)},
        {ECmd::RealSize, "M_RealSize", "&Real Size", "Real Size", K()},
        {ECmd::Zoom, "M_Zoom", "&Zoom", "Zoom", K()},
        {ECmd::BackgroundColor, "M_BackgroundColor", "Background &Color", "", K()},
        {ECmd::HelpContent, "M_HelpContent", "&Help Content", "", K(Qt::Key_F1)},
        {ECmd::HomePage, "M_HomePage", "&Home Page", "", K()},
        {ECmd::About, "M_About", "&About...", "", K()},
        {ECmd::PriorImage, "A_PriorImage", "Prior Image", "Prior image in current folder",
         K(Qt::Key_PageUp)},
        {ECmd::NextImage, "A_NextImage", "Next Image", "Next image in current folder",
         K(Qt::Key_PageDown)},
        {ECmd::ZoomIn, "A_ZoomIn", "Zoom In", "", K(QKeySequence::ZoomIn)},
        {ECmd::ZoomOut, "A_ZoomOut", "Zoom Out", "", K(QKeySequence::ZoomOut)},
    };
    return t;
}

EditorCommandTable::EditorCommandTable(QWidget *owner) : QObject(owner)
{
    for (const EditorCommandInfo &c : table()) {
        auto *a = new QAction(QString::fromUtf8(c.text), owner);
        a->setObjectName(QString::fromLatin1(c.name));
        // The number rides along in the action's data, so code holding only the QAction can tell
        // which command it is.
        a->setData(c.number);
        if (!c.shortcut.isEmpty()) {
            // For ZoomIn and ZoomOut, the list set next replaces this single key but keeps it
            // first, so it stays the primary one.
            a->setShortcut(c.shortcut);
            // Ctrl+= is Ctrl++ without Shift, and the keypad has its own keys.
            if (c.number == ECmd::ZoomIn)
                a->setShortcuts({c.shortcut, QKeySequence(Qt::CTRL | Qt::Key_Equal),
                                 QKeySequence(QKeyCombination(
                                     Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_Plus))});
            else if (c.number == ECmd::ZoomOut)
                a->setShortcuts(
                    {c.shortcut, QKeySequence(QKeyCombination(
                                     Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_Minus))});
            // The shortcuts work wherever the focus is in the window, also
            // while the menu bar is hidden.
            a->setShortcutContext(Qt::WindowShortcut);
            // Qt takes an action's key only from widgets it is added to, so this is what makes the
            // key live; actions without a key are never added.
            owner->addAction(a);
        }
        // Tests the first character: for an empty hint it is the terminator, and no tool tip or
        // status tip is set.
        if (*c.hint) {
            a->setToolTip(QString::fromUtf8(c.hint));
            a->setStatusTip(QString::fromUtf8(c.hint));
        }
        // The Zoom item only opens its submenu.
        if (c.number != ECmd::Zoom)
            connect(a, &QAction::triggered, this, [this, n = c.number] { Q_EMIT triggered(n); });
        m_actions.insert(c.number, a);
    }
    // Zoom actions get no key and are not added to the owner; they are kept apart from m_actions,
    // so action() never returns one.
    for (int z : editorZoomValues()) {
        auto *a = new QAction(QStringLiteral("%1%").arg(z), owner);
        a->setObjectName(QStringLiteral("M_Zoom%1").arg(z));
        a->setData(z);
        connect(a, &QAction::triggered, this, [this, z] { Q_EMIT zoomTriggered(z); });
        m_zoomActions.insert(z, a);
    }
}
