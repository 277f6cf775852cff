// What the project holds for the open paper: the stored interpretations,
// whether they are stale, their earlier versions, discarding, and notes.

#include "analysis/analysisservice.h"
#include "analysis/analysisstore.h"
#include "analysis/analysisvocabulary.h"
#include "analysis/notesmerge.h"
#include "core/activitymarks.h"

#include <QDateTime>

#include <algorithm>

namespace {

const QString ModulesKey = QStringLiteral("modules");
const QString NotesKey = QStringLiteral("notes");

// A record that may take the place of what is shown. A result the reader
// made that is only on screen, because the store refused it, gives way to
// nothing but the reader's own stored record.
bool mayReplace(const AnalysisRecord &record, bool shownEmpty, bool shownSaved, bool shownMine)
{
    if (!record.valid || record.result.isEmpty())
        return false;
    return shownEmpty || shownSaved || !shownMine || record.mine;
}

} // namespace

QString AnalysisService::readOnlyReason() const
{
    if (!m_store || m_store->canWrite())
        return {};
    // Said before a run is asked for, in each state a run is not kept in.
    const JobContext context = m_store->context();
    if (context.userId().isEmpty())
        return tr("You are signed out: an interpretation you run here is shown to you and not saved. Sign in to keep "
                  "it.");
    if (context.projectId().isEmpty())
        return tr("No project is chosen: an interpretation you run here is shown to you and not saved. Choose or "
                  "create a project to keep it.");
    return tr("You can only read this project: an interpretation you run here is shown to you and not saved.");
}

bool AnalysisService::quickStale() const
{
    if (m_quick.isEmpty() || m_quickInputHash.isEmpty())
        return false;
    const QString current = currentInputHash();
    return !current.isEmpty() && current != m_quickInputHash;
}

bool AnalysisService::deepStale() const
{
    if (!hasDeep() || m_deepInputHash.isEmpty())
        return false;
    const QString current = currentInputHash();
    return !current.isEmpty() && current != m_deepInputHash;
}

bool AnalysisService::hasOwnSavedDeep() const
{
    return m_store && !paperId().isEmpty()
        && m_store->ownInterpretation(currentContext(), AnalysisVocabulary::KindDeep).valid;
}

void AnalysisService::clearQuick()
{
    m_quick = {};
    m_quickInputHash.clear();
    m_quickAuthorEmail.clear();
    m_quickModel.clear();
    m_quickUpdatedAt.clear();
    m_quickIsMine = true;
    m_quickSaved = false;
    m_quickUnsavedReason = NotUnsaved;
    announceQuick();
}

void AnalysisService::forgetShownDeep()
{
    m_deep = {};
    m_deepInputHash.clear();
    m_deepAuthorEmail.clear();
    m_deepUpdatedAt.clear();
    m_deepIsMine = true;
    m_deepSaved = false;
    m_deepUnsavedReason = NotUnsaved;
}

void AnalysisService::clearDeep()
{
    forgetShownDeep();
    m_moduleQueue.clear();
    m_moduleErrors.clear();
    m_busyModules.clear();
    m_deepTaskModules.clear();
    announceDeep();
}

void AnalysisService::reloadStored()
{
    ScopedMark mark("loading the interpretation from the project");
    const QString paperId = this->paperId();
    if (paperId.isEmpty()) {
        if (!m_quick.isEmpty())
            clearQuick();
        return;
    }
    // Notes are the reader's own work, not the run's: they follow the store
    // whatever runs, or a note added now would be written over a stale list.
    reloadNotes();
    if (m_status == Running || !m_store)
        return;

    if (!deepRunning()) {
        const AnalysisRecord rec = m_store->interpretation(paperId, AnalysisVocabulary::KindDeep);
        if (mayReplace(rec, !hasDeep(), m_deepSaved, m_deepIsMine)) {
            // Whose it is counts too: read before the reader's sign-in was
            // known, the reader's own reads as another member's.
            if (rec.result != m_deep || rec.updatedAt != m_deepUpdatedAt || rec.mine != m_deepIsMine
                || rec.authorEmail != m_deepAuthorEmail) {
                m_deep = rec.result;
                m_deepInputHash = rec.inputHash;
                m_deepAuthorEmail = rec.authorEmail;
                m_deepUpdatedAt = rec.updatedAt;
                m_deepIsMine = rec.mine;
                m_deepSaved = true;
                announceDeep();
            }
        } else if (!(rec.valid && !rec.result.isEmpty()) && m_deepSaved) {
            clearDeep();
        }
    }

    const AnalysisRecord rec = m_store->interpretation(paperId, AnalysisVocabulary::KindQuick);
    if (mayReplace(rec, m_quick.isEmpty(), m_quickSaved, m_quickIsMine)) {
        if (rec.result != m_quick || rec.updatedAt != m_quickUpdatedAt || rec.mine != m_quickIsMine
            || rec.authorEmail != m_quickAuthorEmail) {
            m_quick = rec.result;
            m_quickInputHash = rec.inputHash;
            m_quickAuthorEmail = rec.authorEmail;
            m_quickModel = rec.model;
            m_quickUpdatedAt = rec.updatedAt;
            m_quickIsMine = rec.mine;
            m_quickSaved = true;
            setStatus(Done);
            announceQuick();
        }
    } else if (!(rec.valid && !rec.result.isEmpty()) && m_quickSaved) {
        clearQuick();
    }
}

void AnalysisService::reloadNotes()
{
    const QString paperId = this->paperId();
    const QJsonArray notes = paperId.isEmpty() ? QJsonArray() : storedNotes(paperId);
    if (notes == m_notes)
        return;
    m_notes = notes;
    Q_EMIT notesChanged();
}

void AnalysisService::discardQuick()
{
    const QString paperId = this->paperId();
    if (paperId.isEmpty())
        return;
    if (m_store)
        m_store->deleteInterpretation(paperId, AnalysisVocabulary::KindQuick);
    clearQuick();
    // A run that is going lands and stores its result; until then it is still running.
    if (m_status != Running)
        setStatus(Idle);
}

void AnalysisService::discardDeep()
{
    const QString paperId = this->paperId();
    if (paperId.isEmpty())
        return;
    cancelDeep();
    // Modules still on their way belong to what is discarded now.
    m_deepDroppedRun = m_deepRunCounter;
    if (m_store)
        m_store->deleteInterpretation(paperId, AnalysisVocabulary::KindDeep);
    clearDeep();
}

QVariantList AnalysisService::historyOf(const QString &kind) const
{
    const QString paperId = this->paperId();
    if (paperId.isEmpty() || !m_store)
        return {};
    return m_store->history(paperId, kind).toVariantList();
}

QVariantList AnalysisService::quickHistory() const
{
    return historyOf(AnalysisVocabulary::KindQuick);
}

QVariantList AnalysisService::deepHistory() const
{
    return historyOf(AnalysisVocabulary::KindDeep);
}

bool AnalysisService::restore(const QString &kind, int index)
{
    const QString paperId = this->paperId();
    if (paperId.isEmpty() || !m_store || !m_store->restoreVersion(paperId, kind, index))
        return false;
    reloadStored();
    return true;
}

bool AnalysisService::restoreQuick(int index)
{
    return restore(AnalysisVocabulary::KindQuick, index);
}

bool AnalysisService::restoreDeep(int index)
{
    return restore(AnalysisVocabulary::KindDeep, index);
}

void AnalysisService::saveNote(const QString &text, const QString &moduleId)
{
    const QString paperId = this->paperId();
    const QString trimmed = text.trimmed();
    if (paperId.isEmpty() || trimmed.isEmpty())
        return;
    // One note more in what the store holds now: a pull may have brought
    // another machine's note that the list shown does not have yet.
    QJsonArray notes = storedNotes(paperId);
    notes.append(QJsonObject {
        { QStringLiteral("text"), trimmed },
        { QStringLiteral("moduleId"), moduleId },
        { QStringLiteral("createdAt"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate) },
    });
    storeNotes(notes);
}

void AnalysisService::removeNote(int index)
{
    const QString paperId = this->paperId();
    if (index < 0 || index >= m_notes.size() || paperId.isEmpty())
        return;
    // That one note goes from what the store holds now, which may hold more
    // than the list shown.
    const QString gone = NotesMerge::identity(m_notes.at(index));
    QJsonArray notes = storedNotes(paperId);
    const auto found = std::find_if(
        notes.cbegin(), notes.cend(), [&gone](const QJsonValue &note) { return NotesMerge::identity(note) == gone; });
    if (found == notes.cend()) {
        // Removed elsewhere already.
        reloadNotes();
        return;
    }
    notes.removeAt(found - notes.cbegin());
    storeNotes(notes);
}

QJsonArray AnalysisService::storedNotes(const QString &paperId) const
{
    return m_store ? m_store->note(paperId).value(NotesKey).toArray() : QJsonArray();
}

void AnalysisService::storeNotes(const QJsonArray &notes)
{
    // Notes shown are the notes stored: one the store did not take would
    // read as saved and vanish at the next reload.
    if (!m_store || !m_store->saveNote(currentContext(), QJsonObject { { NotesKey, notes } })) {
        Q_EMIT noteFailed(tr("The note could not be saved. Sign in and choose a project you may edit."));
        return;
    }
    // The store's change has usually reloaded them already.
    if (m_notes == notes)
        return;
    m_notes = notes;
    Q_EMIT notesChanged();
}
