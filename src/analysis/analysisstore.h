#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

class AuthController;
class LibraryDb;
class ProjectController;
class SyncEngine;

// A stored interpretation or project analysis as read back. A default record
// (valid false) stands for nothing stored.
struct AnalysisRecord
{
    QString id;
    QString paperId;
    QString kind;
    QString scopeHash;
    QString author;
    QString authorEmail;
    QString model;
    QString updatedAt;
    QString inputHash;
    QString status;
    QString error;
    QString title;
    QJsonObject result;
    int paperCount = 0;
    bool mine = false;
    bool valid = false;
};

// Store of interpretations and notes. Not built yet: it holds nothing.
class AnalysisStore : public QObject
{
    Q_OBJECT

public:
    AnalysisStore(
        LibraryDb *db, ProjectController *projects, SyncEngine *sync, AuthController *auth, QObject *parent = nullptr)
        : QObject(parent)
    {
        Q_UNUSED(db);
        Q_UNUSED(projects);
        Q_UNUSED(sync);
        Q_UNUSED(auth);
    }

    AnalysisRecord interpretation(const QString &paperId, const QString &kind)
    {
        Q_UNUSED(paperId);
        Q_UNUSED(kind);
        return {};
    }
    QList<AnalysisRecord> interpretations(const QString &kind)
    {
        Q_UNUSED(kind);
        return {};
    }
    QJsonObject note(const QString &paperId)
    {
        Q_UNUSED(paperId);
        return {};
    }
    AnalysisRecord libraryAnalysis(const QString &kind, const QString &scope)
    {
        Q_UNUSED(kind);
        Q_UNUSED(scope);
        return {};
    }

Q_SIGNALS:
    void changed();
};
