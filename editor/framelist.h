#pragma once

#include "framefile.h"

#include <QListWidget>

// The list of frame thumbnails beside the document view, for files with
// several frames. Each cell shows the frame fitted into a square of
// thumbSize() (small frames at their own size, centred), a frame around it
// (thick and blue for the selected frame) and the frame's size and bit depth
// underneath.
class FrameListWidget : public QListWidget
{
    Q_OBJECT
public:
    // Space around the thumbnail: left and right, and below it for the text.
    static constexpr int HorzBorder = 6;
    static constexpr int VertBorder = 20;

    explicit FrameListWidget(QWidget *parent = nullptr);

    int thumbSize() const { return m_thumbSize; }
    void setThumbSize(int size);
    void setFrames(const QList<FrameInfo> &frames);
    // Refreshes one frame's thumbnail after the frame was written back.
    void replaceFrame(int index, const FrameInfo &frame);
    // Selects a cell without reporting it as the user's choice.
    void selectFrame(int index);

Q_SIGNALS:
    // The user picked another frame.
    void frameChosen(int index);

private:
    QListWidgetItem *makeItem(const FrameInfo &frame) const;
    bool m_selecting = false;
    int m_thumbSize = 80;
};

// Where a frame of frameSize is drawn in the thumbnail square thumb: at its
// own size in the centre when it is smaller in both directions, otherwise
// fitted into the square with its proportions, centred.
QRect frameDrawRect(const QRect &thumb, const QSize &frameSize);
// The text under a cell: "160x120  24bit".
QString frameCaption(const QSize &frameSize, int bitsPerPixel);
