#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

class AnalysisStore;
class ProjectController;
class ProjectProfileController;
class Settings;
class TaskManager;

// Project-wide analyses. Not built yet: the face towards the research pane
// is in place, every read answers "nothing stored" and every action does
// nothing.
class LibraryAnalysisService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString runningKind READ runningKind NOTIFY stateChanged)
    Q_PROPERTY(QString lastError READ lastError NOTIFY stateChanged)
    Q_PROPERTY(int digestCount READ digestCount NOTIFY stateChanged)
    Q_PROPERTY(bool canRun READ canRun NOTIFY stateChanged)
    Q_PROPERTY(int queuedKinds READ queuedKinds NOTIFY stateChanged)

public:
    LibraryAnalysisService(Settings *settings, AnalysisStore *store, ProjectController *projects,
        ProjectProfileController *profile, QObject *parent = nullptr)
        : QObject(parent)
        , m_store(store)
    {
        Q_UNUSED(settings);
        Q_UNUSED(projects);
        Q_UNUSED(profile);
    }

    // Registers no resumer yet: pending tasks of these kinds stay pending.
    void setTasks(TaskManager *tasks) { Q_UNUSED(tasks); }

    QString runningKind() const { return {}; }
    QString lastError() const { return {}; }
    int digestCount() const { return 0; }
    bool canRun() const { return false; }
    int queuedKinds() const { return 0; }

    Q_INVOKABLE void generate(const QString &kind) { Q_UNUSED(kind); }
    Q_INVOKABLE void generateAll() { }
    Q_INVOKABLE void cancel() { }
    Q_INVOKABLE QVariantMap result(const QString &kind) const
    {
        Q_UNUSED(kind);
        return {};
    }
    Q_INVOKABLE bool has(const QString &kind) const
    {
        Q_UNUSED(kind);
        return false;
    }
    Q_INVOKABLE QString authorOf(const QString &kind) const
    {
        Q_UNUSED(kind);
        return {};
    }
    Q_INVOKABLE QString updatedAtOf(const QString &kind) const
    {
        Q_UNUSED(kind);
        return {};
    }
    Q_INVOKABLE int paperCountOf(const QString &kind) const
    {
        Q_UNUSED(kind);
        return 0;
    }
    Q_INVOKABLE bool isStale(const QString &kind) const
    {
        Q_UNUSED(kind);
        return false;
    }
    Q_INVOKABLE QVariantList history(const QString &kind) const
    {
        Q_UNUSED(kind);
        return {};
    }
    Q_INVOKABLE bool restoreVersion(const QString &kind, int index)
    {
        Q_UNUSED(kind);
        Q_UNUSED(index);
        return false;
    }
    Q_INVOKABLE QString titleOf(const QString &kind) const;
    // The title of the paper's quick interpretation, else the id itself.
    Q_INVOKABLE QString paperTitle(const QString &paperId) const;

    Q_INVOKABLE void renameCategory(const QString &categoryId, const QString &name)
    {
        Q_UNUSED(categoryId);
        Q_UNUSED(name);
    }
    Q_INVOKABLE void setCategoryLocked(const QString &categoryId, bool locked)
    {
        Q_UNUSED(categoryId);
        Q_UNUSED(locked);
    }
    Q_INVOKABLE void setCategoryConfirmed(const QString &categoryId, bool confirmed)
    {
        Q_UNUSED(categoryId);
        Q_UNUSED(confirmed);
    }
    Q_INVOKABLE void mergeCategories(const QString &intoId, const QString &fromId)
    {
        Q_UNUSED(intoId);
        Q_UNUSED(fromId);
    }
    Q_INVOKABLE void splitCategory(const QString &categoryId, const QString &newName, const QStringList &paperIds)
    {
        Q_UNUSED(categoryId);
        Q_UNUSED(newName);
        Q_UNUSED(paperIds);
    }
    Q_INVOKABLE QVariantList categoryPapers(const QString &categoryId) const
    {
        Q_UNUSED(categoryId);
        return {};
    }
    Q_INVOKABLE void addCategory(const QString &dimension, const QString &name)
    {
        Q_UNUSED(dimension);
        Q_UNUSED(name);
    }
    Q_INVOKABLE void removeCategory(const QString &categoryId) { Q_UNUSED(categoryId); }
    Q_INVOKABLE void assignPaper(const QString &paperId, const QString &categoryId, bool on)
    {
        Q_UNUSED(paperId);
        Q_UNUSED(categoryId);
        Q_UNUSED(on);
    }
    Q_INVOKABLE void classifyNewPapers() { }
    Q_INVOKABLE QStringList unclassifiedPapers() const { return {}; }

Q_SIGNALS:
    void stateChanged();
    void resultChanged(const QString &kind);

private:
    QPointer<AnalysisStore> m_store;
};
