#pragma once

#include "analysis/analysisvocabulary.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

class AnalysisStore;
class PaperController;
class ProjectProfileController;
class Settings;
class TaskManager;

// Interpretations of the open paper. Not built yet: it offers the face the
// interpretation screens bind to, keeps the title of the open paper and
// otherwise holds nothing and starts nothing.
class AnalysisService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Status status READ status NOTIFY stateChanged)
    Q_PROPERTY(QString lastError READ lastError NOTIFY stateChanged)
    Q_PROPERTY(bool canRun READ canRun NOTIFY stateChanged)
    Q_PROPERTY(QString modelInUse READ modelInUse NOTIFY stateChanged)
    Q_PROPERTY(QString paperId READ paperId NOTIFY paperChanged)
    Q_PROPERTY(QString paperTitle READ paperTitle WRITE setPaperTitle NOTIFY paperChanged)
    Q_PROPERTY(QVariantMap quick READ quick NOTIFY quickChanged)
    Q_PROPERTY(bool hasQuick READ hasQuick NOTIFY quickChanged)
    Q_PROPERTY(bool quickStale READ quickStale NOTIFY quickChanged)
    Q_PROPERTY(bool quickSaved READ quickSaved NOTIFY quickChanged)
    Q_PROPERTY(bool quickIsMine READ quickIsMine NOTIFY quickChanged)
    Q_PROPERTY(QString quickAuthorEmail READ quickAuthorEmail NOTIFY quickChanged)
    Q_PROPERTY(QString quickModel READ quickModel NOTIFY quickChanged)
    Q_PROPERTY(QString quickUpdatedAt READ quickUpdatedAt NOTIFY quickChanged)
    Q_PROPERTY(QVariantMap deep READ deep NOTIFY deepChanged)
    Q_PROPERTY(bool hasDeep READ hasDeep NOTIFY deepChanged)
    Q_PROPERTY(bool deepStale READ deepStale NOTIFY deepChanged)
    Q_PROPERTY(bool deepSaved READ deepSaved NOTIFY deepChanged)
    Q_PROPERTY(bool deepIsMine READ deepIsMine NOTIFY deepChanged)
    Q_PROPERTY(QString deepAuthorEmail READ deepAuthorEmail NOTIFY deepChanged)
    Q_PROPERTY(QStringList moduleIds READ moduleIds CONSTANT)
    Q_PROPERTY(int deepDone READ deepDone NOTIFY deepChanged)
    Q_PROPERTY(int deepTotal READ deepTotal NOTIFY deepChanged)
    Q_PROPERTY(bool deepRunning READ deepRunning NOTIFY deepChanged)
    Q_PROPERTY(QVariantList notes READ notes NOTIFY notesChanged)

public:
    enum Status { Idle = 0, Running = 1, Done = 2, Failed = 3 };
    Q_ENUM(Status)

    AnalysisService(Settings *settings, PaperController *paper, AnalysisStore *store, ProjectProfileController *profile,
        QObject *parent = nullptr)
        : QObject(parent)
    {
        Q_UNUSED(settings);
        Q_UNUSED(paper);
        Q_UNUSED(store);
        Q_UNUSED(profile);
    }

    Status status() const { return Idle; }
    QString lastError() const { return {}; }
    bool canRun() const { return false; }
    QString modelInUse() const { return {}; }
    QString paperId() const { return {}; }
    QString paperTitle() const { return m_paperTitle; }
    void setPaperTitle(const QString &title)
    {
        if (title == m_paperTitle)
            return;
        m_paperTitle = title;
        Q_EMIT paperChanged();
    }
    QVariantMap quick() const { return {}; }
    bool hasQuick() const { return false; }
    bool quickStale() const { return false; }
    bool quickSaved() const { return false; }
    bool quickIsMine() const { return true; }
    QString quickAuthorEmail() const { return {}; }
    QString quickModel() const { return {}; }
    QString quickUpdatedAt() const { return {}; }
    QVariantMap deep() const { return {}; }
    bool hasDeep() const { return false; }
    bool deepStale() const { return false; }
    bool deepSaved() const { return false; }
    bool deepIsMine() const { return true; }
    QString deepAuthorEmail() const { return {}; }
    QStringList moduleIds() const { return AnalysisVocabulary::deepModuleIds(); }
    int deepDone() const { return 0; }
    int deepTotal() const { return int(AnalysisVocabulary::deepModuleIds().size()); }
    bool deepRunning() const { return false; }
    QVariantList notes() const { return {}; }

    Q_INVOKABLE QVariantList quickHistory() const { return {}; }
    Q_INVOKABLE QVariantList deepHistory() const { return {}; }
    Q_INVOKABLE bool restoreQuick(int index)
    {
        Q_UNUSED(index);
        return false;
    }
    Q_INVOKABLE bool restoreDeep(int index)
    {
        Q_UNUSED(index);
        return false;
    }
    Q_INVOKABLE QVariantMap module(const QString &id) const
    {
        Q_UNUSED(id);
        return {};
    }
    Q_INVOKABLE QString moduleTitle(const QString &id) const { return AnalysisVocabulary::deepModuleTitle(id); }
    Q_INVOKABLE QString moduleError(const QString &id) const
    {
        Q_UNUSED(id);
        return {};
    }
    Q_INVOKABLE bool moduleBusy(const QString &id) const
    {
        Q_UNUSED(id);
        return false;
    }

    // Registers no resumer yet: pending tasks of these kinds stay pending.
    void setTasks(TaskManager *tasks) { Q_UNUSED(tasks); }

public Q_SLOTS:
    void generateQuick(bool force) { Q_UNUSED(force); }
    void generateQuick() { }
    void cancel() { }
    void discardQuick() { }
    void generateDeep(bool force) { Q_UNUSED(force); }
    void generateDeep() { }
    void regenerateModule(const QString &id) { Q_UNUSED(id); }
    void cancelDeep() { }
    void discardDeep() { }
    void saveNote(const QString &text, const QString &moduleId)
    {
        Q_UNUSED(text);
        Q_UNUSED(moduleId);
    }
    void saveNote(const QString &text) { Q_UNUSED(text); }
    void removeNote(int index) { Q_UNUSED(index); }

Q_SIGNALS:
    void stateChanged();
    void paperChanged();
    void quickChanged();
    void deepChanged();
    void notesChanged();

private:
    QString m_paperTitle;
};
