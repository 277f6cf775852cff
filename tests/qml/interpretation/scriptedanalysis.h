/*
 * Holds the state of an interpretation as plain properties that a test assigns and the screens
 * read. For a MEMBER property Qt generates the setter, which stores a differing value and emits
 * the named signal, so no setter is written by hand. The properties share a few signals by group,
 * so one write makes bindings on the whole group read again. What can be derived, such as whether
 * a result exists and how many modules are done, is computed from the stored maps on each read and
 * so cannot disagree with them.
 */
#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

// Stands in for the interpretation service of the open paper with the face
// the screens bind to. A test writes its state directly and reads back, in
// `calls`, every action the screens asked of it.
class ScriptedAnalysis : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int status MEMBER m_status NOTIFY stateChanged)
    Q_PROPERTY(QString lastError MEMBER m_lastError NOTIFY stateChanged)
    Q_PROPERTY(bool canRun MEMBER m_canRun NOTIFY stateChanged)
    Q_PROPERTY(QString cannotRunReason MEMBER m_cannotRunReason NOTIFY stateChanged)
    Q_PROPERTY(QString modelInUse MEMBER m_modelInUse NOTIFY stateChanged)
    Q_PROPERTY(QString readOnlyReason MEMBER m_readOnlyReason NOTIFY stateChanged)
    Q_PROPERTY(QString paperId MEMBER m_paperId NOTIFY paperChanged)
    Q_PROPERTY(QString paperTitle MEMBER m_paperTitle NOTIFY paperChanged)
    Q_PROPERTY(QVariantMap quick MEMBER m_quick NOTIFY quickChanged)
    Q_PROPERTY(bool hasQuick READ hasQuick NOTIFY quickChanged)
    Q_PROPERTY(bool quickStale MEMBER m_quickStale NOTIFY quickChanged)
    Q_PROPERTY(bool quickSaved MEMBER m_quickSaved NOTIFY quickChanged)
    Q_PROPERTY(int quickUnsavedReason MEMBER m_quickUnsavedReason NOTIFY quickChanged)
    Q_PROPERTY(bool quickIsMine MEMBER m_quickIsMine NOTIFY quickChanged)
    Q_PROPERTY(QString quickAuthorEmail MEMBER m_quickAuthorEmail NOTIFY quickChanged)
    Q_PROPERTY(QString quickModel MEMBER m_quickModel NOTIFY quickChanged)
    Q_PROPERTY(QString quickUpdatedAt MEMBER m_quickUpdatedAt NOTIFY quickChanged)
    Q_PROPERTY(QVariantMap deep MEMBER m_deep NOTIFY deepChanged)
    Q_PROPERTY(bool hasDeep READ hasDeep NOTIFY deepChanged)
    Q_PROPERTY(bool deepStale MEMBER m_deepStale NOTIFY deepChanged)
    Q_PROPERTY(bool deepSaved MEMBER m_deepSaved NOTIFY deepChanged)
    Q_PROPERTY(int deepUnsavedReason MEMBER m_deepUnsavedReason NOTIFY deepChanged)
    Q_PROPERTY(bool hasOwnSavedDeep MEMBER m_hasOwnSavedDeep NOTIFY stateChanged)
    Q_PROPERTY(bool deepIsMine MEMBER m_deepIsMine NOTIFY deepChanged)
    Q_PROPERTY(QString deepAuthorEmail MEMBER m_deepAuthorEmail NOTIFY deepChanged)
    Q_PROPERTY(QStringList moduleIds READ moduleIds CONSTANT)
    Q_PROPERTY(int deepDone READ deepDone NOTIFY deepChanged)
    Q_PROPERTY(int deepTotal READ deepTotal NOTIFY deepChanged)
    Q_PROPERTY(bool deepRunning MEMBER m_deepRunning NOTIFY deepChanged)
    Q_PROPERTY(QVariantList notes MEMBER m_notes NOTIFY notesChanged)

    // Written by the tests only.
    Q_PROPERTY(QStringList busyModules MEMBER m_busyModules NOTIFY deepChanged)
    Q_PROPERTY(QVariantMap moduleErrors MEMBER m_moduleErrors NOTIFY deepChanged)
    Q_PROPERTY(QVariantList quickVersions MEMBER m_quickVersions)
    Q_PROPERTY(QVariantList deepVersions MEMBER m_deepVersions)
    Q_PROPERTY(QStringList calls READ calls NOTIFY callsChanged)

public:
    explicit ScriptedAnalysis(QObject *parent = nullptr);

    // An empty map means no quick result. Assigning {} to `quick` therefore turns this false, and
    // quickChanged announces both properties.
    bool hasQuick() const { return !m_quick.isEmpty(); }
    // Only the nested "modules" map counts: a `deep` map with other keys but no modules, or an
    // empty one, still reads as no deep result. A missing key converts to an empty map.
    bool hasDeep() const { return !m_deep.value(QStringLiteral("modules")).toMap().isEmpty(); }
    // Its property is CONSTANT, so bindings do not read it again: the list has to stay the same
    // for the life of the object.
    QStringList moduleIds() const;
    // Counts the entries of "modules" whatever their ids or content: { a: {}, b: {} } gives 2.
    // They are not checked against moduleIds(), so a test should use ids from that list.
    int deepDone() const { return int(m_deep.value(QStringLiteral("modules")).toMap().size()); }
    int deepTotal() const { return int(moduleIds().size()); }
    QStringList calls() const { return m_calls; }

    // Gives the list a test put in `quickVersions`. That property has no change signal, so a
    // binding does not follow a later write; a caller has to ask again.
    Q_INVOKABLE QVariantList quickHistory() const { return m_quickVersions; }
    Q_INVOKABLE QVariantList deepHistory() const { return m_deepVersions; }
    Q_INVOKABLE bool restoreQuick(int index);
    Q_INVOKABLE bool restoreDeep(int index);
    Q_INVOKABLE QVariantMap module(const QString &id) const;
    Q_INVOKABLE QString moduleTitle(const QString &id) const;
    Q_INVOKABLE QString moduleError(const QString &id) const;
    // QML tracks property reads, not what a called method reads. A binding on moduleBusy(id) or
    // moduleError(id) follows a change only if it also reads a property that deepChanged
    // announces.
    Q_INVOKABLE bool moduleBusy(const QString &id) const;

    // Back to a signed-in reader with a paper open and nothing interpreted.
    Q_INVOKABLE void reset();
    Q_INVOKABLE void clearCalls();

public Q_SLOTS:
    void generateQuick(bool force);
    // The overload without an argument lets QML call generateQuick() as well as
    // generateQuick(true).
    void generateQuick();
    void cancel();
    void discardQuick();
    void generateDeep(bool force);
    void generateDeep();
    void regenerateModule(const QString &id);
    void cancelDeep();
    void discardDeep();
    void saveNote(const QString &text, const QString &moduleId);
    void saveNote(const QString &text);
    void removeNote(int index);

Q_SIGNALS:
    void stateChanged();
    void paperChanged();
    void quickChanged();
    void deepChanged();
    void notesChanged();
    void callsChanged();
    // The service's refusal of a note, which the window's banner shows.
    void noteFailed(const QString &message);

private:
    void record(const QString &call);

    // The initial values allow a run at once, with nothing stale or running. The saved and "is
    // mine" flags start true although both result maps are empty, so they mean something only
    // together with hasQuick or hasDeep.
    int m_status = 0;
    QString m_lastError;
    bool m_canRun = true;
    QString m_cannotRunReason;
    QString m_modelInUse;
    QString m_readOnlyReason;
    QString m_paperId;
    QString m_paperTitle;
    QVariantMap m_quick;
    bool m_quickStale = false;
    bool m_quickSaved = true;
    int m_quickUnsavedReason = 0;
    bool m_quickIsMine = true;
    QString m_quickAuthorEmail;
    QString m_quickModel;
    QString m_quickUpdatedAt;
    QVariantMap m_deep;
    bool m_deepStale = false;
    bool m_deepSaved = true;
    int m_deepUnsavedReason = 0;
    bool m_hasOwnSavedDeep = false;
    bool m_deepIsMine = true;
    QString m_deepAuthorEmail;
    bool m_deepRunning = false;
    QVariantList m_notes;
    QStringList m_busyModules;
    QVariantMap m_moduleErrors;
    QVariantList m_quickVersions;
    QVariantList m_deepVersions;
    // Read-only for QML, as `calls` has neither WRITE nor MEMBER; entries come from inside the
    // class.
    QStringList m_calls;
};
