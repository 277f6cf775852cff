#pragma once

#include <QObject>

class AnalysisStore;

// The project's research profile. Not built yet: there is never a profile.
class ProjectProfileController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool hasProfile READ hasProfile NOTIFY changed)
    Q_PROPERTY(QString summary READ summary NOTIFY changed)

public:
    explicit ProjectProfileController(AnalysisStore *store, QObject *parent = nullptr)
        : QObject(parent)
    {
        Q_UNUSED(store);
    }

    bool hasProfile() const { return false; }
    QString summary() const { return {}; }
    QString profilePromptBlock() const { return {}; }

Q_SIGNALS:
    void changed();
};
