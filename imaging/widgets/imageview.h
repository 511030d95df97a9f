#pragma once

#include "selection.h"
#include "transition.h"
#include "undohistory.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QImage>
#include <QPointer>

#include <functional>

class QVariantAnimation;

// The image view both programs show their picture in: fit (shrinking large
// pictures, never enlarging small ones), zoom about a point, scrolling with
// the scroll bars or by dragging, the press-to-magnify behaviour of the
// viewer, the editor's selection tools, undo and redo of the picture, and
// the slide show's transitions.
//
// Only the visible part of the picture is drawn. Reduced below 50 % the view
// keeps one smoothly scaled copy of the picture for the current zoom; at
// other zooms it draws straight from the picture.
class ImageView : public QAbstractScrollArea
{
    Q_OBJECT
public:
    // What the left mouse button does on the picture.
    enum class MouseMode
    {
        None,            // nothing (the right button still opens a context menu)
        Magnifier,       // hold to magnify to magnifierZoom() about the pointer, release to fit
        SelectRect,      // drag a rectangle (Shift: a square)
        SelectEllipse,   // drag an ellipse (Shift: a circle)
        SelectPolygon,   // click the corners; click the first again, double-click or Enter closes
        SelectMagicWand, // click: the connected area of similar colour
        Pan,             // drag to scroll
        Zoom,            // left click zooms in, right click zooms out, about the pointer
        SetTransparent,  // click (any button): that colour becomes transparent, with an undo step
    };
    Q_ENUM(MouseMode)

    using Operation = std::function<QImage(const QImage &, const Selection &)>;

    explicit ImageView(QWidget *parent = nullptr);
    ~ImageView() override;

    // The picture. A new picture of another size drops the selection; with
    // autoShrink on it is fitted, otherwise the zoom stays. History is left
    // alone (the caller decides when a new document starts).
    void setImage(const QImage &image);
    // The same picture at a higher resolution (read in full after a reduced
    // decode): what the view shows stays where it is, a magnification under
    // way included, now with the finer pixels. Sets the source scale to 1.
    void setSharperImage(const QImage &image);
    QImage image() const { return m_image; }
    bool hasImage() const { return !m_image.isNull(); }
    // Blank: no picture, only the background; a running transition stops
    // and the selection is dropped.
    void clear();

    QColor backgroundColor() const { return m_background; }
    void setBackgroundColor(const QColor &colour);

    // Zoom in percent. setZoom keeps the centre of the view; zoomAt keeps
    // the image point under viewPoint (viewport coordinates) under it. Both
    // switch autoShrink off. The zoom is kept within 1 % .. 5000 %.
    double zoom() const { return m_zoom; }
    void setZoom(double percent);
    void zoomAt(double percent, const QPointF &viewPoint);
    // The next zoom step above / below the current zoom (zoomSteps()).
    void zoomIn(const QPointF &viewPoint);
    void zoomOut(const QPointF &viewPoint);
    static QList<int> zoomSteps();
    // Zoom once so that the whole picture fits the view (enlarge: small
    // pictures grow to fit too). Switches autoShrink off.
    void fit(bool enlarge = true);
    // While on, the picture is fitted on every new picture and every resize,
    // shrinking large pictures and showing small ones at 100 %.
    bool autoShrink() const { return m_autoShrink; }
    void setAutoShrink(bool on);

    QPoint scrollPosition() const;
    void setScrollPosition(const QPoint &position);
    QPointF viewToImage(const QPointF &viewPoint) const;
    QPointF imageToView(const QPointF &imagePoint) const;

    // Smooth drawing when the picture is shown enlarged (it is always smooth
    // when reduced). On by default; an editor may prefer sharp pixels.
    bool smoothEnlarge() const { return m_smoothEnlarge; }
    void setSmoothEnlarge(bool on);

    // The magnifier. The mouse drives it in MouseMode::Magnifier; the calls
    // are public so that a window can drive it itself.
    int magnifierZoom() const { return m_magnifierZoom; }
    void setMagnifierZoom(int percent);
    // How many of the file's pixels one pixel of the picture stands for (a
    // picture decoded at half size: 2). The magnifier's zoom counts the
    // file's pixels, so 100 % is the file's own size. 1 by default; a new
    // picture keeps it, so it is set after setImage().
    double sourceScale() const { return m_sourceScale; }
    void setSourceScale(double scale);
    bool isMagnifying() const { return m_magnifying; }
    void beginMagnify(const QPoint &viewPoint);
    void moveMagnify(const QPoint &viewPoint);
    void endMagnify();

    // Turns the shown picture by 90 degrees (exact, no loss). No undo step;
    // the selection is dropped.
    void turnLeft();
    void turnRight();

    MouseMode mouseMode() const { return m_mode; }
    // Changing the mode abandons a selection being drawn.
    void setMouseMode(MouseMode mode);
    int magicWandTolerance() const { return m_wandTolerance; }
    void setMagicWandTolerance(int tolerance);

    Selection selection() const { return m_selection; }
    void setSelection(const Selection &selection);
    bool hasSelection() const { return !m_selection.isEmpty(); }
    void deselect();
    void invertSelection();
    // Abandons a polygon being drawn (Escape does the same).
    void cancelPolygon();

    // Undo and redo of the picture. Every change the editor makes goes
    // through saveUndo() (or applyOperation()), which records the picture
    // before the change; selection changes record nothing.
    int undoLimit() const { return m_history.limit(); }
    void setUndoLimit(int limit);
    // Records the current picture; false (nothing recorded) for a picture
    // smaller than 2 x 2. RedoPolicy::Clear empties the redo history.
    bool saveUndo(const QString &caption,
                  UndoHistory::RedoPolicy redo = UndoHistory::RedoPolicy::Clear);
    bool canUndo() const { return m_history.canUndo(); }
    bool canRedo() const { return m_history.canRedo(); }
    int undoCount() const { return m_history.undoCount(); }
    int redoCount() const { return m_history.redoCount(); }
    QString undoCaption() const { return m_history.undoCaption(); }
    QString redoCaption() const { return m_history.redoCaption(); }
    void undo();
    void redo();
    // Puts the most recent undo entry back into the view; it stays in the
    // history and no redo entry is made.
    void restoreLastUndo();
    // Puts the most recent undo entry back and removes it, without a redo
    // entry (throws a trial change away). False when the history is empty.
    bool discardLastUndo();
    void clearUndo();
    void clearRedo();
    void clearHistory();
    // Records an undo step under caption, then replaces the picture with
    // op(picture, selection). Nothing happens without a picture.
    void applyOperation(const QString &caption, const Operation &op,
                        UndoHistory::RedoPolicy redo = UndoHistory::RedoPolicy::Clear);

    // Transitions. captureFrame() renders what the view shows now (a
    // running transition included); startTransition() then animates from
    // that frame to the current picture over ms milliseconds on the view's
    // own timer and returns at once. prepareTransition() and
    // runTransition() are the same in two steps, keeping the frame inside.
    QImage captureFrame() const;
    void prepareTransition();
    void runTransition(int effect, int ms);
    void startTransition(const QImage &from, int effect, int ms);
    void stopTransition();
    bool isTransitionRunning() const;

Q_SIGNALS:
    void imageChanged();
    void zoomChanged(double percent);
    void scrollChanged(const QPoint &position);
    void selectionChanged();
    // The undo or redo history changed.
    void historyChanged();
    // The pointer moved over the view: its image position and whether that
    // lies on the picture.
    void mouseImagePosition(const QPoint &imagePoint, bool onImage);
    // A SetTransparent click changed the picture.
    void transparentColorSet(const QColor &colour);
    void magnifyingChanged(bool magnifying);
    void transitionFinished();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    QSize zoomedSize() const;
    QSize viewportSizeFor(const QSize &content) const;
    void applyZoom(double percent, const QPointF &viewPoint);
    void updateScrollBars();
    void refit();
    void setZoomValue(double percent);
    void invalidateFrame();
    void paintContent(QPainter &p) const;
    void paintTransitionFrame(QPainter &p) const;
    void paintSelection(QPainter &p) const;
    void paintRubberBand(QPainter &p) const;
    QImage renderContent() const;
    const QImage &scaledCopy() const;
    QRect dragRect(const QPointF &a, const QPointF &b, bool square) const;
    void finishPolygon();
    QPoint imagePointAt(const QPointF &viewPoint) const;
    void updateCursor();

    QImage m_image;
    QColor m_background = Qt::white;
    double m_zoom = 100.0;
    bool m_autoShrink = false;
    bool m_smoothEnlarge = true;
    bool m_settingScrollBars = false;

    // The one scaled copy (for zooms below 50 %), rebuilt on demand.
    mutable QImage m_scaled;
    mutable double m_scaledZoom = 0;
    mutable qint64 m_scaledKey = 0;

    MouseMode m_mode = MouseMode::None;
    int m_wandTolerance = 32;

    // Magnifier state.
    int m_magnifierZoom = 200;
    double m_sourceScale = 1.0;

    // The last zoom about a point, so that the next one about the same
    // point starts from the exact image point rather than a rounded one.
    bool m_zoomAnchorValid = false;
    QPointF m_zoomAnchorView;
    QPointF m_zoomAnchorImage;
    QPoint m_zoomAnchorScroll;
    double m_zoomAnchorZoom = 0;
    QPoint m_magnifyLast; // the pointer's last place while magnifying
    bool m_magnifying = false;
    double m_magnifyRatio = 1.0;
    QPoint m_magnifyPress;
    QPoint m_magnifyScroll;
    bool m_magnifyHadAutoShrink = false;
    double m_magnifyOldZoom = 100.0;
    QPoint m_magnifyOldScroll;

    // Dragging (selections, pan).
    enum class Drag
    {
        None,
        Rubber,
        Pan
    };
    Drag m_drag = Drag::None;
    QPointF m_dragStartImage;
    QPointF m_dragNowImage;
    bool m_dragSquare = false;
    QPoint m_pressView;
    QPoint m_panStart;
    QPoint m_panScroll;
    QPolygonF m_polygon; // corners so far, image coordinates
    QPointF m_pointerImage;

    Selection m_selection;
    mutable QList<QLine> m_maskOutline; // cached outline of a mask selection
    mutable bool m_outlineValid = false;

    UndoHistory m_history{10};

    // Transition state.
    QVariantAnimation *m_animation = nullptr;
    QImage m_transFrom;
    mutable QImage m_transTo;
    mutable bool m_transToValid = false;
    TransitionKind m_transKind = TransitionKind::None;
    quint32 m_transSeed = 0;
    mutable TransitionScratch m_transScratch;
    QImage m_prepared;
};
