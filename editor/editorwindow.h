#pragma once

#include <QMainWindow>

// The editor's main window.
class TFrmEditor : public QMainWindow
{
    Q_OBJECT
public:
    explicit TFrmEditor(QWidget *parent = nullptr);

    // The file named on the command line, opened at the first activation.
    void setStartFile(const QString &path) { m_startFile = path; }
    QString startFile() const { return m_startFile; }

private:
    QString m_startFile;
};
