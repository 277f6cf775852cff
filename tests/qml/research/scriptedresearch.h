#pragma once

#include <QHash>
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

// Stands in for the project-analysis service with the same face towards
// QML. A test sets what it answers and reads back the calls the screen made.
class ScriptedResearch : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString runningKind READ runningKind NOTIFY stateChanged)
    Q_PROPERTY(QString lastError READ lastError NOTIFY stateChanged)
    Q_PROPERTY(int digestCount READ digestCount NOTIFY stateChanged)
    Q_PROPERTY(bool canRun READ canRun NOTIFY stateChanged)
    Q_PROPERTY(QString blockedReason MEMBER m_blockedReason NOTIFY stateChanged)
    Q_PROPERTY(QString editBlockedReason MEMBER m_editBlockedReason NOTIFY stateChanged)
    Q_PROPERTY(int queuedKinds READ queuedKinds NOTIFY stateChanged)
    Q_PROPERTY(QStringList failedKinds READ failedKinds NOTIFY stateChanged)
    // Every call of an action, oldest first, each {name, args}.
    Q_PROPERTY(QVariantList calls READ calls NOTIFY callsChanged)
    // What adding or splitting a category answers: the refusal a test sets, else empty.
    Q_PROPERTY(QString nameRefusal MEMBER m_nameRefusal)

public:
    explicit ScriptedResearch(QObject *parent = nullptr);

    QString runningKind() const { return m_runningKind; }
    QString lastError() const { return m_lastError; }
    int digestCount() const { return m_digestCount; }
    bool canRun() const { return m_canRun; }
    int queuedKinds() const { return 0; }
    QStringList failedKinds() const;
    QVariantList calls() const { return m_calls; }

    // The service's face.
    Q_INVOKABLE void generate(const QString &kind);
    Q_INVOKABLE void generateAll();
    Q_INVOKABLE void cancel();
    Q_INVOKABLE QVariantMap result(const QString &kind) const;
    Q_INVOKABLE bool has(const QString &kind) const;
    Q_INVOKABLE QString authorOf(const QString &kind) const;
    Q_INVOKABLE QString updatedAtOf(const QString &kind) const;
    Q_INVOKABLE int paperCountOf(const QString &kind) const;
    Q_INVOKABLE QString restoredByOf(const QString &kind) const;
    Q_INVOKABLE QString restoredAtOf(const QString &kind) const;
    Q_INVOKABLE QString editedByOf(const QString &kind) const;
    Q_INVOKABLE QString editedAtOf(const QString &kind) const;
    Q_INVOKABLE QString errorOf(const QString &kind) const;
    Q_INVOKABLE void dismissError(const QString &kind);
    Q_INVOKABLE bool isStale(const QString &kind) const;
    Q_INVOKABLE QString staleCause(const QString &kind) const;
    Q_INVOKABLE QVariantList history(const QString &kind) const;
    Q_INVOKABLE QString replacedNotice(const QString &kind) const;
    Q_INVOKABLE bool restoreVersion(const QString &kind, int index);
    Q_INVOKABLE QString titleOf(const QString &kind) const;
    Q_INVOKABLE QString paperTitle(const QString &paperId) const;
    Q_INVOKABLE void renameCategory(const QString &categoryId, const QString &name);
    Q_INVOKABLE void setCategoryLocked(const QString &categoryId, bool locked);
    Q_INVOKABLE void setCategoryConfirmed(const QString &categoryId, bool confirmed);
    Q_INVOKABLE void mergeCategories(const QString &intoId, const QString &fromId);
    Q_INVOKABLE QString splitCategory(const QString &categoryId, const QString &newName, const QStringList &paperIds);
    Q_INVOKABLE QVariantList categoryPapers(const QString &categoryId) const;
    Q_INVOKABLE QString addCategory(const QString &dimension, const QString &name);
    Q_INVOKABLE void removeCategory(const QString &categoryId);
    Q_INVOKABLE void assignPaper(const QString &paperId, const QString &categoryId, bool on);
    Q_INVOKABLE void classifyNewPapers();
    Q_INVOKABLE QStringList unclassifiedPapers() const;

    // Scripting. Each setter announces itself as the real service would:
    // stored results through resultChanged, everything else through
    // stateChanged.
    Q_INVOKABLE void reset();
    Q_INVOKABLE void clearCalls();
    Q_INVOKABLE void setState(const QString &runningKind, bool canRun, int digestCount, const QString &lastError);
    // A stored result with its author, time and paper count; an empty map
    // removes the result.
    Q_INVOKABLE void setResult(const QString &kind, const QVariantMap &result, const QString &author = {},
        const QString &updatedAt = {}, int paperCount = 0);
    Q_INVOKABLE void setStale(const QString &kind, bool stale);
    // Who put the result back from the history, and when; empty: not restored.
    Q_INVOKABLE void setRestored(const QString &kind, const QString &by, const QString &at);
    // Who edited the result last, and when; empty: not edited.
    Q_INVOKABLE void setEdited(const QString &kind, const QString &by, const QString &at);
    // What the kind's last run met; failed, it counts among the failed kinds.
    // An empty text clears it.
    Q_INVOKABLE void setRunError(const QString &kind, const QString &text, bool failed);
    // Stale for that cause ("papers", "profile", "model"); empty: not stale.
    Q_INVOKABLE void setStaleCause(const QString &kind, const QString &cause);
    Q_INVOKABLE void setHistory(const QString &kind, const QVariantList &entries);
    Q_INVOKABLE void setReplacedNotice(const QString &kind, const QString &notice);
    // Paper id -> title; ids not listed answer with themselves.
    Q_INVOKABLE void setPaperTitles(const QVariantMap &titles);
    Q_INVOKABLE void setUnclassified(const QStringList &paperIds);
    // Loads a whole project from a JSON file: {"titles": {id: title},
    // "unclassified": [ids], "digestCount": n, "results": {kind: {"author",
    // "updatedAt", "paperCount", "result"}}, "history": {kind: [entries]},
    // "replaced": {kind: notice}}.
    // False when the file cannot be read as such an object.
    Q_INVOKABLE bool loadProject(const QString &path);

Q_SIGNALS:
    void stateChanged();
    void resultChanged(const QString &kind);
    void callsChanged();

private:
    void record(const QString &name, const QVariantList &args = {});

    QString m_runningKind;
    QString m_lastError;
    int m_digestCount = 0;
    bool m_canRun = false;
    QString m_blockedReason;
    QString m_editBlockedReason;
    QHash<QString, QVariantMap> m_results;
    QHash<QString, QString> m_authors;
    QHash<QString, QString> m_updatedAt;
    QHash<QString, int> m_paperCounts;
    QHash<QString, std::pair<QString, QString>> m_restored; // kind -> (by, at)
    QHash<QString, std::pair<QString, QString>> m_edited; // kind -> (by, at)
    QHash<QString, std::pair<QString, bool>> m_runErrors; // kind -> (text, failed)
    QHash<QString, QString> m_stale; // kind -> cause
    QHash<QString, QVariantList> m_history;
    QHash<QString, QString> m_replaced;
    QVariantMap m_titles;
    QStringList m_unclassified;
    QVariantList m_calls;
    QString m_nameRefusal;
};
