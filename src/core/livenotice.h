#pragma once

#include <QObject>
#include <QString>

#include <functional>

class Settings;

// A word to the reader that stays on screen while what it speaks of lasts.
// It is kept as how to say it, not as what was said: composed when read, it
// follows a live switch of the interface language and the state it names.
class LiveNotice : public QObject
{
    Q_OBJECT

public:
    // With settings, it is said anew once a newly chosen interface
    // language's catalogue is in.
    explicit LiveNotice(Settings *settings = nullptr, QObject *parent = nullptr);

    QString text() const { return m_compose ? m_compose() : QString(); }
    bool isSet() const { return bool(m_compose); }
    // An empty function clears it.
    void set(std::function<QString()> compose);
    void clear() { set({}); }

public Q_SLOTS:
    // The state it names may have changed: announced when it now reads otherwise.
    void refresh();

Q_SIGNALS:
    void changed();

private:
    std::function<QString()> m_compose;
    QString m_said;
};
