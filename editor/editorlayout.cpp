// The controls of the editor's window: the tool bar, the tool box with its
// tools, the frame list beside the view, the status bar panes, the menus.
#include "editorwindow.h"

#include "framelist.h"
#include "imageview.h"
#include "toolglyphs.h"
#include "widgethelpers.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QToolButton>

namespace {

// The tool box's buttons by tag, with their hints and view modes.
struct ToolInfo
{
    // doToolBarCommand looks up Tools[tag] with the button group's id, which is int(tool). Each
    // entry must therefore sit at the index equal to its tool's value.
    EditorTool tool;
    // The object name given to the tool box button through named().
    const char *name;
    // Used as both tooltip and status tip. The status tip reaches the hint pane through
    // EditorWindow::event.
    const char *hint;
    // The mouse mode that doToolBarCommand gives the view when this tool is chosen.
    ImageView::MouseMode mode;
};
// Eight entries: doToolBarCommand accepts tags 0 to 7, and buildToolBox places m_toolButtons by
// these indices.
const ToolInfo Tools[] = {
    {EditorTool::None, "BtnNone", "None", ImageView::MouseMode::None},
    {EditorTool::RectSelect, "BtnRectSel", "Rectangle Select", ImageView::MouseMode::SelectRect},
    {EditorTool::CircleSelect, "BtnCirSel", "Circle Select", ImageView::MouseMode::SelectEllipse},
    {EditorTool::PolygonSelect, "BtnPolSel", "Polygon Select", ImageView::MouseMode::SelectPolygon},
    {EditorTool::MagicSelect, "BtnMagicSel", "Magic Select", ImageView::MouseMode::SelectMagicWand},
    {EditorTool::Pan, "BtnPan", "Pan", ImageView::MouseMode::Pan},
    {EditorTool::Zoom, "BtnZoom", "Zoom", ImageView::MouseMode::Zoom},
    {EditorTool::SetTransparent, "BtnSetTran", "Set Transparent",
     ImageView::MouseMode::SetTransparent},
};

} // namespace

// --- layout -------------------------------------------------------------------

void EditorWindow::buildLayout()
{
    // The central widget stacks the fixed-height tool bar strip above a body row that takes all
    // extra height.
    auto *central = named(new QWidget(this), "PanelMain");
    fillBackground(central, formColor);
    auto *outer = new QVBoxLayout(central);
    // No margins or spacing, so the strips meet each other and the window edges.
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    setCentralWidget(central);

    PanelToolBar = named(new QWidget(central), "PanelToolBar");
    // The 35-pixel height matches the end of the gradient below, so the fill ends exactly at the
    // bottom edge.
    PanelToolBar->setFixedHeight(35);
    // Without automatic fill, the gradient set as the Window brush would not be painted.
    PanelToolBar->setAutoFillBackground(true);
    {
        QPalette p = PanelToolBar->palette();
        // A vertical gradient over the strip's 35 pixels, white at the top fading into formColor
        // at the bottom.
        QLinearGradient g(0, 0, 0, 35);
        g.setColorAt(0, Qt::white);
        g.setColorAt(1, formColor);
        p.setBrush(QPalette::Window, g);
        PanelToolBar->setPalette(p);
    }
    outer->addWidget(PanelToolBar);

    // The body row holds the fixed-width tool box, then the splitter, which takes all remaining
    // width through stretch 1.
    auto *body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    outer->addLayout(body, 1);

    PanelTools = named(new QWidget(central), "PanelTools");
    // 66 pixels hold buildToolBox's 59-pixel panel plus its left margin of 3 and right margin of
    // 4.
    PanelTools->setFixedWidth(66);
    body->addWidget(PanelTools);

    Splitter1 = named(new QSplitter(Qt::Horizontal, central), "Splitter1");
    // Dragging the handle cannot shrink the frame list or the view to nothing.
    Splitter1->setChildrenCollapsible(false);
    body->addWidget(Splitter1, 1);

    // Made without a parent: adding it to the splitter gives it one. The frame list sits inside
    // PanelMImage, which sits inside this panel.
    PanelFrameList = named(new QWidget, "PanelFrameList");
    auto *frameLayout = new QVBoxLayout(PanelFrameList);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    PanelMImage = named(new QWidget(PanelFrameList), "PanelMImage");
    auto *mimageLayout = new QVBoxLayout(PanelMImage);
    mimageLayout->setContentsMargins(0, 0, 0, 0);
    FrameList = named(new FrameListWidget(PanelMImage), "FrameList");
    mimageLayout->addWidget(FrameList);
    frameLayout->addWidget(PanelMImage);
    // Splitter index 0 is the frame list; index 1 is the view panel added below.
    Splitter1->addWidget(PanelFrameList);
    // Queued: choosing a frame may ask, save and refill the list, which must
    // not happen inside the list's own selection signal.
    connect(FrameList, &FrameListWidget::frameChosen, this, &EditorWindow::frameListImageSelect,
            Qt::QueuedConnection);

    RzPanel5 = named(new QWidget, "RzPanel5");
    auto *viewLayout = new QVBoxLayout(RzPanel5);
    viewLayout->setContentsMargins(0, 0, 0, 0);
    Image = named(new ImageView(RzPanel5), "Image");
    Image->setBackgroundColor(Qt::white);
    Image->setSmoothEnlarge(false);
    // See-through parts of the picture show on grey and white squares.
    Image->setProperty("transparencyGrid", true);
    viewLayout->addWidget(Image);
    Splitter1->addWidget(RzPanel5);
    // Stretch is given only to index 1, so when the window widens the view grows and the frame
    // list keeps its width.
    Splitter1->setStretchFactor(1, 1);

    // Files dropped on the view open as the document; the context menu is
    // the window's.
    Image->setAcceptDrops(true);
    // EditorWindow::eventFilter handles only events whose target is Image->viewport(). Drops and
    // the filter must both be set on this same widget.
    Image->viewport()->setAcceptDrops(true);
    Image->viewport()->installEventFilter(this);

    // The status bar panes from left to right: spacer, hint, zoom, picture size, and the file
    // name, which takes the remaining width.
    RzStatusBar1 = named(new QStatusBar(this), "RzStatusBar1");
    RzStatusBar1->setFixedHeight(19);
    RzStatusBar1->setSizeGripEnabled(true);
    fillBackground(RzStatusBar1, formColor);
    setStatusBar(RzStatusBar1);
    // SPSpace is shown and hidden together with the tool box by setToolBoxVisible.
    SPSpace = named(new QLabel(RzStatusBar1), "SPSpace");
    SPSpace->setFixedWidth(65);
    SPNev = named(new QLabel(RzStatusBar1), "SPNev");
    SPNev->setFixedWidth(180);
    SPZoom = named(new QLabel(RzStatusBar1), "SPZoom");
    SPZoom->setFixedWidth(120);
    SPImageSize = named(new QLabel(RzStatusBar1), "SPImageSize");
    SPImageSize->setMinimumWidth(90);
    SPFileName = named(new QLabel(RzStatusBar1), "SPFileName");
    SPFileName->setMinimumWidth(10);
    RzStatusBar1->addWidget(SPSpace);
    RzStatusBar1->addWidget(SPNev);
    RzStatusBar1->addWidget(SPZoom);
    RzStatusBar1->addWidget(SPImageSize);
    RzStatusBar1->addWidget(SPFileName, 1);
}

void EditorWindow::buildMenus()
{
    // buildMenus must run before buildToolBar, which hands PopupMenu2 to BtnZoomValue.
    QMenuBar *bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    // A 0 in the list adds a separator, so a command numbered 0 could not be added through this
    // helper.
    auto add = [this](QMenu *menu, std::initializer_list<int> numbers) {
        for (int n : numbers) {
            if (n == 0)
                menu->addSeparator();
            else
                menu->addAction(action(n));
        }
    };

    // The ampersand marks the menu's keyboard mnemonic; the surrounding spaces widen the title.
    QMenu *file = bar->addMenu(tr(" &File "));
    file->setObjectName(QStringLiteral("M_File"));
    add(file, {ECmd::Open, ECmd::Save, ECmd::SaveAs, 0, ECmd::PrinterSetup, ECmd::Print, 0,
               ECmd::FileProperties, ECmd::ImageProperties, 0, ECmd::Exit});

    M_Edit = bar->addMenu(tr(" &Edit "));
    M_Edit->setObjectName(QStringLiteral("M_Edit"));
    add(M_Edit, {ECmd::Undo, ECmd::Redo, 0, ECmd::Cut, ECmd::Copy, ECmd::Paste,
                 ECmd::DeleteSelection, 0, ECmd::DeSelect, ECmd::InvertSelect});
    // Cut, Copy, Delete, Paste and the selection items are brought up to date just before the menu
    // opens.
    connect(M_Edit, &QMenu::aboutToShow, this, &EditorWindow::updateEditItems);

    QMenu *image = bar->addMenu(tr(" &Image "));
    image->setObjectName(QStringLiteral("M_Image"));
    add(image, {ECmd::Resize, ECmd::Rotate, ECmd::Contrast, ECmd::RGB, ECmd::HSL, 0, ECmd::Negative,
                ECmd::ConvertToGray, ECmd::Equalize, 0, ECmd::Blur, ECmd::Edge, ECmd::Emboss,
                ECmd::RemoveRedEyes, 0, ECmd::SoftShadow});

    QMenu *view = bar->addMenu(tr(" &View "));
    view->setObjectName(QStringLiteral("M_View"));
    // Each view toggle starts checked and calls M_ToolBarClick with its tag. That method flips the
    // panel's actual visibility and sets the check to match it. Clicking Tool Bar while shown
    // unchecks the item, then setToolBarVisible(false) sets it unchecked again.
    auto toggle = [this, view](const char *name, const QString &text, int tag) {
        QAction *a = view->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        a->setCheckable(true);
        a->setChecked(true);
        a->setData(tag);
        connect(a, &QAction::triggered, this, [this, tag] { M_ToolBarClick(tag); });
        return a;
    };
    // Tags 0, 1 and 3 match the cases of M_ToolBarClick; any other tag would do nothing there.
    M_ToolBar = toggle("M_ToolBar", tr("Tool Bar"), 0);
    M_ToolBox = toggle("M_ToolBox", tr("Tool Box"), 1);
    M_StatusBar = toggle("M_StatusBar", tr("Status Bar"), 3);
    view->addSeparator();
    add(view, {ECmd::Fit, ECmd::RealSize});
    // Each zoom value's action comes from the same zoomAction(z) lookup that
    // enableDocumentCommands uses to enable or disable it.
    auto *zoomMenu = new QMenu(this);
    zoomMenu->setObjectName(QStringLiteral("M_ZoomMenu"));
    for (int z : editorZoomValues())
        zoomMenu->addAction(m_commands->zoomAction(z));
    // Giving the Zoom command a menu makes it show as a cascading item in the View menu.
    action(ECmd::Zoom)->setMenu(zoomMenu);
    view->addAction(action(ECmd::Zoom));
    view->addSeparator();
    add(view, {ECmd::BackgroundColor});

    QMenu *help = bar->addMenu(tr(" &Help "));
    help->setObjectName(QStringLiteral("M_Help"));
    add(help, {ECmd::HelpContent, ECmd::HomePage, 0, ECmd::About});

    // The view's right-click menu. eventFilter shows whatever m_viewPopup points at, and
    // doToolBarCommand clears that pointer while the zoom tool is chosen.
    PopupMenu1 = named(new QMenu(this), "PopupMenu1");
    add(PopupMenu1,
        {ECmd::DeSelect, ECmd::InvertSelect, 0, ECmd::DeleteSelection, ECmd::Cut, ECmd::Copy});
    connect(PopupMenu1, &QMenu::aboutToShow, this, &EditorWindow::updateEditItems);
    m_viewPopup = PopupMenu1;

    // The zoom values again, as the drop-down of the tool bar's BtnZoomValue.
    PopupMenu2 = named(new QMenu(this), "PopupMenu2");
    for (int z : editorZoomValues())
        PopupMenu2->addAction(m_commands->zoomAction(z));
}

void EditorWindow::buildToolBar()
{
    // Margins of 4 around 26-pixel buttons use 34 of the strip's 35 pixels.
    auto *layout = new QHBoxLayout(PanelToolBar);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(1);
    const QStyle *st = style();
    // A button shows its command's own icon when it has one, else a standard style icon. Tying the
    // button to the action gives it the action's enabled state, tip and click.
    auto button = [&](const char *name, int number, QStyle::StandardPixmap icon) {
        auto *b = named(new QToolButton(PanelToolBar), name);
        QAction *a = action(number);
        if (a->icon().isNull())
            a->setIcon(st->standardIcon(icon));
        b->setDefaultAction(a);
        b->setFixedSize(26, 26);
        b->setAutoRaise(true);
        b->setToolButtonStyle(Qt::ToolButtonIconOnly);
        layout->addWidget(b);
        return b;
    };
    // 8-pixel gaps split the buttons into groups.
    auto gap = [&] { layout->addSpacing(8); };
    button("BtnOpen", ECmd::Open, QStyle::SP_DialogOpenButton);
    button("BtnSave", ECmd::Save, QStyle::SP_DialogSaveButton);
    button("BtnPrint", ECmd::Print, QStyle::SP_FileDialogDetailedView);
    gap();
    button("BtnPrior", ECmd::PriorImage, QStyle::SP_ArrowBack);
    button("BtnNext", ECmd::NextImage, QStyle::SP_ArrowForward);
    gap();
    button("BtnProperties", ECmd::ImageProperties, QStyle::SP_FileDialogInfoView);
    gap();
    button("BtnFit", ECmd::Fit, QStyle::SP_TitleBarMaxButton);
    button("BtnRealSize", ECmd::RealSize, QStyle::SP_TitleBarNormalButton);

    // The zoom values drop down from the button's lower left corner.
    BtnZoomValue = named(new QToolButton(PanelToolBar), "BtnZoomValue");
    BtnZoomValue->setText(tr("Zoom"));
    BtnZoomValue->setToolTip(tr("Zoom"));
    BtnZoomValue->setStatusTip(tr("Zoom"));
    BtnZoomValue->setIcon(toolIcon(EditorTool::Zoom));
    BtnZoomValue->setFixedSize(36, 26);
    BtnZoomValue->setAutoRaise(true);
    BtnZoomValue->setMenu(PopupMenu2);
    // InstantPopup opens the menu on any click, since the button has no command of its own.
    BtnZoomValue->setPopupMode(QToolButton::InstantPopup);
    layout->addWidget(BtnZoomValue);
    // The trailing stretch keeps the buttons packed to the left.
    layout->addStretch();
}

void EditorWindow::buildToolBox()
{
    auto *outer = new QVBoxLayout(PanelTools);
    // A left margin of 3 and right of 4 around the 59-pixel panel give the tool box's 66 pixels.
    outer->setContentsMargins(3, 4, 4, 4);
    RzPanel1 = named(new QFrame(PanelTools), "RzPanel1");
    static_cast<QFrame *>(RzPanel1)->setFrameShape(QFrame::StyledPanel);
    RzPanel1->setFixedSize(59, 172);
    fillBackground(RzPanel1, QColor(235, 241, 252));
    outer->addWidget(RzPanel1);
    outer->addStretch();

    auto *grid = new QGridLayout(RzPanel1);
    grid->setContentsMargins(5, 6, 5, 6);
    // Two 23-pixel columns with 2 pixels between them and margins of 5 take 58 of the panel's 59
    // pixels.
    grid->setHorizontalSpacing(2);
    grid->setVerticalSpacing(2);
    m_toolGroup = new QButtonGroup(this);
    // Exclusive: checking one tool button unchecks the one checked before.
    m_toolGroup->setExclusive(true);
    for (const ToolInfo &t : Tools) {
        auto *b = named(new QToolButton(RzPanel1), t.name);
        b->setCheckable(true);
        b->setAutoRaise(true);
        b->setFixedSize(23, 22);
        b->setIcon(toolIcon(t.tool));
        b->setToolTip(QString::fromLatin1(t.hint));
        b->setStatusTip(QString::fromLatin1(t.hint));
        // The id is the tool's value. idClicked passes it to doToolBarCommand, which uses it as
        // the index into Tools.
        m_toolGroup->addButton(b, int(t.tool));
        // m_toolButtons follows the order of Tools. The grid below relies on this: index 7 is Set
        // Transparent, 5 is Pan and 6 is Zoom.
        m_toolButtons << b;
    }
    auto separator = [this] {
        auto *line = new QFrame(RzPanel1);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        return line;
    };
    // Rows: None; rectangle and circle; polygon and magic wand; set
    // transparent; pan and zoom.
    grid->addWidget(m_toolButtons[0], 0, 0);
    grid->addWidget(separator(), 1, 0, 1, 2);
    grid->addWidget(m_toolButtons[1], 2, 0);
    grid->addWidget(m_toolButtons[2], 2, 1);
    grid->addWidget(m_toolButtons[3], 3, 0);
    grid->addWidget(m_toolButtons[4], 3, 1);
    grid->addWidget(separator(), 4, 0, 1, 2);
    grid->addWidget(m_toolButtons[7], 5, 0);
    grid->addWidget(separator(), 6, 0, 1, 2);
    grid->addWidget(m_toolButtons[5], 7, 0);
    grid->addWidget(m_toolButtons[6], 7, 1);
    // The empty last row takes the panel's spare height, keeping the tool rows at the top.
    grid->setRowStretch(8, 1);
    // Only the button is checked here. doToolBarCommand does not run, so the view keeps the mouse
    // mode it started with.
    m_toolButtons[0]->setChecked(true);
    // idClicked fires on clicks, not on setChecked, so the checking in doToolBarCommand does not
    // call it again.
    connect(m_toolGroup, &QButtonGroup::idClicked, this, &EditorWindow::doToolBarCommand);
}

void EditorWindow::doToolBarCommand(int tag)
{
    // Tags outside the eight entries of Tools are ignored, because the tag is used directly as the
    // index.
    if (tag < 0 || tag > 7)
        return;
    const ToolInfo &t = Tools[tag];
    m_tool = t.tool;
    // When the tool is chosen by a call rather than a click, this checks its button; the exclusive
    // group then unchecks the others.
    if (QAbstractButton *b = m_toolGroup->button(tag); b && !b->isChecked())
        b->setChecked(true);
    Image->setMouseMode(t.mode);
    // The cursor goes on the viewport, where the view's mouse events arrive.
    Image->viewport()->setCursor(toolCursor(t.tool));
    // The zoom tool's right button zooms out, so it has no pop-up menu.
    m_viewPopup = t.tool == EditorTool::Zoom ? nullptr : PopupMenu1;
}
