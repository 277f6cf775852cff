#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP (a session's logout, Ctrl+C, a closed
// terminal) into an orderly quit of the event loop, so that shut-down runs as
// after closing the window: the streams stop, pending tasks are saved and
// every store writes what it still holds. Running work does not hold the quit
// up. A signal that comes while the window is held is taken up as soon as
// the event loop runs again: the program never ends without saving. One that
// comes while the quit runs leaves the quit to finish.
// SIGXFSZ (a write past a limit on file sizes) is ignored, so that the write
// fails and is reported instead of ending the run. The handlers are in place
// while the object lives; on other platforms it does nothing.
class SignalQuit : public QObject
{
    Q_OBJECT

public:
    explicit SignalQuit(QObject *parent = nullptr);
    ~SignalQuit() override;

private:
    void onSignal();

    QSocketNotifier *m_notifier = nullptr;
    bool m_quitting = false;
};
