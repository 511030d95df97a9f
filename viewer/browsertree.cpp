// BrowserSide: the folder tree's own commands (its context menu, dragging
// its folders and dropping onto them), and what the browser says when a
// folder cannot be listed.
#include "browserside.h"

#include "viewerside.h"

void BrowserSide::showFillError()
{
    const QString error = m_list->fillError();
    if (BrowsingActive && !error.isEmpty())
        m_viewer->clearViewer(error, folderPath());
}
