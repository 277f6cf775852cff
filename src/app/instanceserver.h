#pragma once

#include <QObject>
#include <QPointer>

class QLocalServer;
class QLocalSocket;
class QWindow;

// The channel between the run that holds a profile and a second start on
// it: the second start asks, the holder brings its window forward (shows it
// when hidden or minimized, raises and activates it) and answers. The
// socket admits the user alone.
class InstanceServer : public QObject
{
    Q_OBJECT

public:
    explicit InstanceServer(QObject *parent = nullptr);
    ~InstanceServer() override;

    // Listens on the name until the program begins to quit; a socket left
    // there by a killed run is replaced, so only the holder of the profile
    // may listen. False, with a warning in the log, when the name cannot be
    // taken: a second start then finds no answer.
    bool listen(const QString &name);

    // From now on every request brings this window forward; one that came
    // in before (a second start while this one was still starting) is
    // served at once.
    void serve(QWindow *window);

    // How long a second start waits for the holder's answer: the holder may
    // be still starting, or busy for a moment.
    static constexpr int AnswerTimeoutMs = 10000;

    enum class Answer {
        // The holder's window came forward.
        BroughtForward,
        // Nobody listens: the holder has not begun to listen yet, or it
        // quits (also when it closed the connection unanswered as it
        // stopped listening).
        NotListening,
        // The holder took the request but gave no answer within
        // AnswerTimeoutMs (hung, or stopped).
        NoAnswer,
    };

    // A second start's request, with the reason of a failure in *failure.
    // Needs no application object.
    static Answer askToBringForward(const QString &name, QString *failure);

    // Whether a holder listens on the name; it is not asked anything.
    static bool isListening(const QString &name);

    // Whether a socket of that name can be made at all: a path longer than
    // the system allows for one cannot, so no holder listens there.
    static bool canListenOn(const QString &name);

private:
    void takeConnections();
    void read(QLocalSocket *socket);

    QLocalServer *m_server = nullptr;
    QPointer<QWindow> m_window;
};
