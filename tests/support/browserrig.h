#pragma once

#include "browserside.h"
#include "viewerside.h"

#include <QBoxLayout>
#include <QDir>
#include <QLabel>
#include <QStackedWidget>
#include <QWidget>

// The browser and the viewer side by side in window, as the main window
// lays them out, without the rest of the main window; the thumbnail cache
// goes into cacheFolder (made when missing). Browsing is active; the caller
// sizes and shows the window.
struct BrowserRig
{
    ViewerSide *viewer = nullptr;
    BrowserSide *browser = nullptr;
    QLabel *path = nullptr; // the status path
};

inline BrowserRig makeBrowserRig(QWidget *window, ViewerSettings &settings,
                                 const QString &cacheFolder)
{
    auto *layout = new QHBoxLayout(window);
    auto *tree = new QWidget(window);
    auto *notebook = new QStackedWidget(window);
    auto *panel = new QWidget(window);
    BrowserRig rig;
    rig.path = new QLabel(window);
    layout->addWidget(tree);
    layout->addWidget(notebook, 1);
    layout->addWidget(panel);
    rig.viewer = new ViewerSide(panel, rig.path, window);
    QDir().mkpath(cacheFolder);
    rig.browser = new BrowserSide(settings, rig.viewer, tree, notebook, cacheFolder, window);
    rig.browser->setBrowsingActive(true);
    return rig;
}
