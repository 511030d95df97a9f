/*
 * Walks the entries of the browser's active page, grid or list, by index, to find images relative
 * to the selection. Each helper asks gridPageShown() afresh, so an index means an entry of
 * whichever page is shown at that moment. Selecting an image only sets the page's selection and
 * scrolls to it; the page's selection handler then shows it. Paths are read from the list model in
 * every case, so they rely on grid index i matching list row i.
 */
#include "imagestepping.h"

#include "browserside.h"
#include "filekinds.h"
#include "filelistmodel.h"
#include "imagereader.h"
#include "shelllistview.h"
#include "thumbgrid.h"

#include <QAbstractItemView>
#include <QFileInfo>

namespace {

bool gridEntryIsImage(const ThumbnailGrid *grid, int i)
{
    const QChar kind = grid->kind(i);
    return kind == u'C' || kind == u'D';
}

bool listItemIsImage(const ShellItem &item)
{
    return !item.isFolder && (isReadableImage(item.path) || isDwgFile(item.path)) &&
           QFileInfo(item.path).isFile();
}

// The selected entry of the active page, -1 for none.
int selectedPosition(const BrowserSide *browser)
{
    if (browser->gridPageShown())
        return browser->grid()->selectedIndex();
    const QList<int> rows = browser->listView()->selectedRows();
    // With several list rows selected, the lowest row counts as the selection.
    return rows.isEmpty() ? -1 : *std::min_element(rows.begin(), rows.end());
}

int entryCount(const BrowserSide *browser)
{
    return browser->gridPageShown() ? browser->grid()->count() : browser->listModel()->rowCount();
}

bool isImage(const BrowserSide *browser, int i)
{
    return browser->gridPageShown() ? gridEntryIsImage(browser->grid(), i)
                                    : listItemIsImage(browser->listModel()->item(i));
}

// Examines the entries from `from` in the direction given and selects the
// first image; the page's own selection handler then shows it.
bool selectFirstImage(BrowserSide *browser, int from, bool forward)
{
    const int n = entryCount(browser);
    // The walk steps by +1 or -1 and stops at either end without wrapping. A start of -1 or n runs
    // no iterations.
    for (int i = from; i >= 0 && i < n; i += forward ? 1 : -1) {
        if (!isImage(browser, i))
            continue;
        if (browser->gridPageShown()) {
            ThumbnailGrid *grid = browser->grid();
            grid->setSelection({i});
            // The grid scrolls only when the entry is not fully visible, so picking a visible
            // image does not move the view.
            if (!grid->isEntryFullyVisible(i))
                grid->scrollToCentre(i);
        } else {
            ShellListView *list = browser->listView();
            list->setSelectedRows({i});
            list->currentView()->scrollTo(browser->listModel()->index(i, 0));
        }
        return true;
    }
    return false;
}

} // namespace

bool findNextImage(BrowserSide *browser, bool forward)
{
    const int s = selectedPosition(browser);
    // Going back from entry 0 (s = 0), or from no selection (s = -1), there is nothing before.
    // Going forward from -1 starts at entry 0.
    if (!forward && s <= 0)
        return false;
    return selectFirstImage(browser, forward ? s + 1 : s - 1, forward);
}

bool stepImage(BrowserSide *browser, bool forward, bool wrap)
{
    if (findNextImage(browser, forward))
        return true;
    if (!wrap)
        return false;
    // With an empty page, going backward starts at -1 and going forward starts at 0 = n; both fail
    // the loop's bounds test, so the result is false.
    return selectFirstImage(browser, forward ? 0 : entryCount(browser) - 1, forward);
}

QStringList neighbourImages(const BrowserSide *browser)
{
    const int s = selectedPosition(browser);
    const int n = entryCount(browser);
    QStringList paths;
    if (s < 0)
        return paths;
    // The grid mirrors the list entry for entry.
    for (const int step : {1, -1}) {
        // The step +1 runs first, so the image after the selection comes first in the result. The
        // row check keeps the list model's item() within its rows.
        for (int i = s + step; i >= 0 && i < n; i += step) {
            if (isImage(browser, i) && i < browser->listModel()->rowCount()) {
                paths << browser->listModel()->item(i).path;
                break;
            }
        }
    }
    return paths;
}

QString imageAfter(const BrowserSide *browser)
{
    const int n = std::min(entryCount(browser), int(browser->listModel()->rowCount()));
    const int s = selectedPosition(browser);
    for (int k = 1; k <= n; ++k) {
        // For example, with n = 5 and s = 3, k = 1 to 5 gives i = 4, 0, 1, 2, 3, so the selected
        // entry is tried last. With no selection it gives 0 to 4. With n = 0 the loop never runs.
        const int i = ((s < 0 ? -1 : s) + k) % n;
        if (isImage(browser, i))
            return browser->listModel()->item(i).path;
    }
    return QString();
}

bool hasImages(const BrowserSide *browser)
{
    const int n = entryCount(browser);
    for (int i = 0; i < n; ++i)
        if (isImage(browser, i))
            return true;
    return false;
}
