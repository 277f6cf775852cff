/*
 * Plays the analysis service from plain fields, without running an analysis. Requests are logged
 * as text such as "restoreDeep(1)" for the test to compare, and the generate, cancel and discard
 * calls do nothing beyond that. Notes are the exception: saving and removing them changes the list
 * and signals it. reset() brings back a known starting state between tests.
 */
#include "scriptedanalysis.h"

#include "analysis/analysisvocabulary.h"

ScriptedAnalysis::ScriptedAnalysis(QObject *parent)
    : QObject(parent)
{
    reset();
}

QStringList ScriptedAnalysis::moduleIds() const
{
    return AnalysisVocabulary::deepModuleIds();
}

bool ScriptedAnalysis::restoreQuick(int index)
{
    // Logged before the range check, so a refused index shows up too. With two versions, 0 and 1
    // answer true, -1 and 2 answer false; the shown result stays as it was.
    record(QStringLiteral("restoreQuick(%1)").arg(index));
    return index >= 0 && index < m_quickVersions.size();
}

bool ScriptedAnalysis::restoreDeep(int index)
{
    record(QStringLiteral("restoreDeep(%1)").arg(index));
    return index >= 0 && index < m_deepVersions.size();
}

QVariantMap ScriptedAnalysis::module(const QString &id) const
{
    // An unknown id, or a deep result without modules, gives an empty map, because converting a
    // missing value yields one.
    return m_deep.value(QStringLiteral("modules")).toMap().value(id).toMap();
}

QString ScriptedAnalysis::moduleTitle(const QString &id) const
{
    return AnalysisVocabulary::deepModuleTitle(id);
}

QString ScriptedAnalysis::moduleError(const QString &id) const
{
    return m_moduleErrors.value(id).toString();
}

bool ScriptedAnalysis::moduleBusy(const QString &id) const
{
    return m_busyModules.contains(id);
}

void ScriptedAnalysis::reset()
{
    m_status = 0;
    m_lastError.clear();
    // The starting state is one that can run: a model, a paper, no reason against it and no
    // results yet.
    m_canRun = true;
    m_cannotRunReason.clear();
    m_modelInUse = QStringLiteral("model-a");
    m_readOnlyReason.clear();
    m_paperId = QStringLiteral("paper-1");
    m_paperTitle = QStringLiteral("A paper");
    m_quick.clear();
    m_quickStale = false;
    m_quickSaved = true;
    m_quickUnsavedReason = 0;
    m_quickIsMine = true;
    m_quickAuthorEmail.clear();
    m_quickModel.clear();
    m_quickUpdatedAt.clear();
    m_deep.clear();
    m_deepStale = false;
    m_deepSaved = true;
    m_deepUnsavedReason = 0;
    m_hasOwnSavedDeep = false;
    m_deepIsMine = true;
    m_deepAuthorEmail.clear();
    m_deepRunning = false;
    m_notes.clear();
    m_busyModules.clear();
    m_moduleErrors.clear();
    m_quickVersions.clear();
    m_deepVersions.clear();
    m_calls.clear();
    // Signals go out after the last field is set, so a handler that reads several properties never
    // sees a half-reset state.
    Q_EMIT stateChanged();
    Q_EMIT paperChanged();
    Q_EMIT quickChanged();
    Q_EMIT deepChanged();
    Q_EMIT notesChanged();
    Q_EMIT callsChanged();
}

void ScriptedAnalysis::clearCalls()
{
    m_calls.clear();
    Q_EMIT callsChanged();
}

void ScriptedAnalysis::record(const QString &call)
{
    m_calls.append(call);
    Q_EMIT callsChanged();
}

void ScriptedAnalysis::generateQuick(bool force)
{
    // The argument is part of the entry, so a test can tell generateQuick(false) from the call
    // without one.
    record(force ? QStringLiteral("generateQuick(true)") : QStringLiteral("generateQuick(false)"));
}

void ScriptedAnalysis::generateQuick()
{
    record(QStringLiteral("generateQuick()"));
}

void ScriptedAnalysis::cancel()
{
    record(QStringLiteral("cancel()"));
}

void ScriptedAnalysis::discardQuick()
{
    record(QStringLiteral("discardQuick()"));
}

void ScriptedAnalysis::generateDeep(bool force)
{
    record(force ? QStringLiteral("generateDeep(true)") : QStringLiteral("generateDeep(false)"));
}

void ScriptedAnalysis::generateDeep()
{
    record(QStringLiteral("generateDeep()"));
}

void ScriptedAnalysis::regenerateModule(const QString &id)
{
    record(QStringLiteral("regenerateModule(%1)").arg(id));
}

void ScriptedAnalysis::cancelDeep()
{
    record(QStringLiteral("cancelDeep()"));
}

void ScriptedAnalysis::discardDeep()
{
    record(QStringLiteral("discardDeep()"));
}

// Keeps the notes as the service does, so the notes tab can be watched
// following them.
void ScriptedAnalysis::saveNote(const QString &text, const QString &moduleId)
{
    // The log keeps the text as it was passed, spaces included, and also notes refused below. Both
    // values go into one arg() call, so a "%2" typed in the note is not taken for a placeholder.
    record(QStringLiteral("saveNote(%1|%2)").arg(text, moduleId));
    const QString trimmed = text.trimmed();
    if (m_paperId.isEmpty() || trimmed.isEmpty())
        return;
    // The fixed time makes a note look the same in each run.
    m_notes.append(QVariantMap { { QStringLiteral("text"), trimmed }, { QStringLiteral("moduleId"), moduleId },
        { QStringLiteral("createdAt"), QStringLiteral("2026-12-12T10:00:00Z") } });
    Q_EMIT notesChanged();
}

void ScriptedAnalysis::saveNote(const QString &text)
{
    // Forwards instead of logging itself, so one call leaves one entry, with nothing after the
    // bar: "saveNote(text|)".
    saveNote(text, QString());
}

void ScriptedAnalysis::removeNote(int index)
{
    record(QStringLiteral("removeNote(%1)").arg(index));
    // A bad index is logged but leaves the list alone and sends no notesChanged. After a removal
    // the later notes move down by one, so removing index 0 twice takes the first two.
    if (index < 0 || index >= m_notes.size())
        return;
    m_notes.removeAt(index);
    Q_EMIT notesChanged();
}
