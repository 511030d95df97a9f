#pragma once

#include <QStringList>

class BrowserSide;

// Stepping through the images of the browser's active page: the prior and
// next commands, and the slide show. Grid entries of kind "C" (readable
// image) and "D" (DWG drawing) count as images; list items count when they
// are existing files that are readable images or drawings.

// Selects and shows the next (forward) or prior image after or before the
// selected entry. False when there is none in that direction.
bool findNextImage(BrowserSide *browser, bool forward);
// As findNextImage; with wrap, runs on from the other end of the list.
bool stepImage(BrowserSide *browser, bool forward, bool wrap);
// The images just before and after the selected entry, the one after first;
// empty when there is none on that side.
QStringList neighbourImages(const BrowserSide *browser);
// The image a slide show shows after the selected entry: the next one,
// running on from the start of the list (the selected one itself when it is
// the only image); empty when there is none.
QString imageAfter(const BrowserSide *browser);
// The active page holds at least one image.
bool hasImages(const BrowserSide *browser);
