#pragma once

#include "pathhistory.h"
#include "viewersettings.h"

#include <QMainWindow>

class BrowserSide;
class CommandTable;
class QVBoxLayout;
class ViewerSide;
class QComboBox;
class QFileSystemModel;
class QLabel;
class QSplitter;
class QStackedWidget;
class QToolButton;
class QTreeView;

inline constexpr char ApplicationTitle[] = "Vimago Free Image Viewer  V4.0.0";

// The viewer's main window. It wires the browser side, the viewer side and
// the command table together; each of those keeps its own state.
class TFrmMain : public QMainWindow
{
    Q_OBJECT
public:
    // dataFolder: where Rec.ini and His.hi live (ends in the separator).
    // cacheFolder: where the thumbnail cache lives; the data folder when empty.
    explicit TFrmMain(const QString &dataFolder, const QString &cacheFolder = QString(), QWidget *parent = nullptr);
    ~TFrmMain() override;

    ViewerSettings &settings() { return m_settings; }
    const WindowLayout &layoutValues() const { return m_layout; }
    PathHistory &history() { return m_history; }
    CommandTable *commands() const { return m_commands; }
    ViewerSide *viewer() const { return m_viewer; }
    bool browsingActive() const { return m_browsingActive; }

    // The folder the browser shows, empty when it has no file-system path.
    QString browserFolder() const;
    void navigateToFolder(const QString &path);
    void navigateToSpecialFolder(int csidl);
    BrowserMode browserMode() const;
    BrowserSide *browser() const { return m_browser; }
    void setBrowserMode(BrowserMode mode);
    bool viewerOnLeftSide() const;
    void SetViewerPosition(bool left);

    void LoadHistory();
    void SaveHistory();
    void LoadSettings();
    void SaveSettings();
    void AddToHistory();
    void ClearHistory();

    // Restores a minimised window and brings it (or its open modal dialog)
    // to the front; asked for by a second start of the program.
    void BringToFront();

protected:
    bool event(QEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    void buildLayout();
    void buildMenus();
    void MenuItemClick(int number);
    void FirstActivation();
    void applyPaneSizes(int leftWidth, int viewerHeight);
    int leftPaneWidth() const;
    int viewerPaneHeight() const;
    void setViewerBackground(int colorRef);
    void reportWriteFailure(const QString &fileName, const QString &reason);
    void refreshPathCombo();

    QString m_dataFolder;
    QString m_cacheFolder;
    ViewerSettings m_settings;
    WindowLayout m_layout;
    PathHistory m_history;
    QString m_netHoodPath;
    QString m_currentFolder = QStringLiteral("?");
    QString m_listedFolder = QStringLiteral("?");
    bool m_firstActivationPending = true;
    bool m_browsingActive = false;

    CommandTable *m_commands = nullptr;
    QWidget *PanelToolBar = nullptr;
    QSplitter *Splitter1 = nullptr;
    QSplitter *Splitter2 = nullptr;
    QWidget *Panel1 = nullptr;
    QWidget *Panel2 = nullptr;
    QWidget *Panel3 = nullptr;
    QWidget *Panel4 = nullptr;
    QWidget *Panel9 = nullptr;
    BrowserSide *m_browser = nullptr;
    QVBoxLayout *m_treeLayout = nullptr;
    QComboBox *ComboBoxPath = nullptr;
    QStackedWidget *NotebookList = nullptr;
    ViewerSide *m_viewer = nullptr;
    QLabel *PanelPath = nullptr;
};
