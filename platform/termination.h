#pragma once

#include <QObject>

// Turns SIGTERM, SIGINT and SIGHUP (a session ending, a kill from a task
// manager) into a signal on the user-interface thread, so the program can
// close its windows and write its settings instead of dying mid-way.
class TerminationWatcher : public QObject
{
    Q_OBJECT
public:
    explicit TerminationWatcher(QObject *parent = nullptr);
    ~TerminationWatcher() override;

Q_SIGNALS:
    void terminationRequested();
};
