/*
 * Plays the part of an analysis service whose answers are set beforehand. Calls that ask for work
 * or edits, such as generate() or renameCategory(), are logged with their arguments and leave the
 * stored results as they were. The setters and loadProject() fill maps keyed by analysis kind, and
 * the getters read them back, giving an empty value or zero for a kind that was never set.
 * setResult() announces itself with resultChanged, the other setters with stateChanged, and the
 * call log with callsChanged.
 */
#include "scriptedresearch.h"

#include "analysis/analysisvocabulary.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

ScriptedResearch::ScriptedResearch(QObject *parent)
    : QObject(parent)
{ }

void ScriptedResearch::record(const QString &name, const QVariantList &args)
{
    // Entries stay in call order until clearCalls(). restoreVersion("map", 2) is kept as name
    // "restoreVersion" with args ["map", 2].
    m_calls.append(QVariantMap { { QStringLiteral("name"), name }, { QStringLiteral("args"), args } });
    Q_EMIT callsChanged();
}

void ScriptedResearch::generate(const QString &kind)
{
    // No run starts here: the running kind stays as setState() left it until a test changes it.
    record(QStringLiteral("generate"), { kind });
}

void ScriptedResearch::generateAll()
{
    record(QStringLiteral("generateAll"));
}

void ScriptedResearch::cancel()
{
    record(QStringLiteral("cancel"));
}

QVariantMap ScriptedResearch::result(const QString &kind) const
{
    return m_results.value(kind);
}

bool ScriptedResearch::has(const QString &kind) const
{
    // A kind stored with an empty result map counts as having no result.
    return !m_results.value(kind).isEmpty();
}

QString ScriptedResearch::authorOf(const QString &kind) const
{
    return m_authors.value(kind);
}

QString ScriptedResearch::updatedAtOf(const QString &kind) const
{
    return m_updatedAt.value(kind);
}

int ScriptedResearch::paperCountOf(const QString &kind) const
{
    return m_paperCounts.value(kind);
}

QString ScriptedResearch::restoredByOf(const QString &kind) const
{
    // The pair holds who restored the version first and the time second; m_edited is laid out the
    // same way.
    return m_restored.value(kind).first;
}

QString ScriptedResearch::restoredAtOf(const QString &kind) const
{
    return m_restored.value(kind).second;
}

QString ScriptedResearch::editedByOf(const QString &kind) const
{
    return m_edited.value(kind).first;
}

QString ScriptedResearch::editedAtOf(const QString &kind) const
{
    return m_edited.value(kind).second;
}

QString ScriptedResearch::errorOf(const QString &kind) const
{
    return m_runErrors.value(kind).first;
}

void ScriptedResearch::dismissError(const QString &kind)
{
    // The call is logged first, so a callsChanged handler still finds the error in place.
    // stateChanged follows even when the kind had no error.
    record(QStringLiteral("dismissError"), { kind });
    m_runErrors.remove(kind);
    Q_EMIT stateChanged();
}

QStringList ScriptedResearch::failedKinds() const
{
    // The list below fixes the order of the answer, whatever order the errors were set in: errors
    // on opportunities and then coverage come back as coverage, opportunities. A kind outside the
    // list is not reported.
    QStringList kinds;
    for (const QString &kind :
        { QStringLiteral("taxonomy"), QStringLiteral("map"), QStringLiteral("consensus"), QStringLiteral("evolution"),
            QStringLiteral("coverage"), QStringLiteral("opportunities"), QStringLiteral("actions") }) {
        // An error set with failed false shows through errorOf() but is left out here; a kind
        // without an error reads as false.
        if (m_runErrors.value(kind).second)
            kinds << kind;
    }
    return kinds;
}

bool ScriptedResearch::isStale(const QString &kind) const
{
    // Being stale is the same as having a cause, so there is no separate flag to keep in step with
    // it.
    return !m_stale.value(kind).isEmpty();
}

QString ScriptedResearch::staleCause(const QString &kind) const
{
    return m_stale.value(kind);
}

QVariantList ScriptedResearch::history(const QString &kind) const
{
    return m_history.value(kind);
}

QString ScriptedResearch::replacedNotice(const QString &kind) const
{
    return m_replaced.value(kind);
}

bool ScriptedResearch::restoreVersion(const QString &kind, int index)
{
    record(QStringLiteral("restoreVersion"), { kind, index });
    // Nothing is restored; the answer only tells whether the index lies within the history. With
    // two entries, 0 and 1 give true while -1 and 2 give false, and the call is logged either way.
    return index >= 0 && index < m_history.value(kind).size();
}

QString ScriptedResearch::titleOf(const QString &kind) const
{
    return AnalysisVocabulary::libraryAnalysisTitle(kind);
}

QString ScriptedResearch::paperTitle(const QString &paperId) const
{
    const QString title = m_titles.value(paperId).toString();
    // A paper without a title is shown by its id, so rows never come out blank for a known id.
    return title.isEmpty() ? paperId : title;
}

void ScriptedResearch::renameCategory(const QString &categoryId, const QString &name)
{
    record(QStringLiteral("renameCategory"), { categoryId, name });
}

void ScriptedResearch::setCategoryLocked(const QString &categoryId, bool locked)
{
    record(QStringLiteral("setCategoryLocked"), { categoryId, locked });
}

void ScriptedResearch::setCategoryConfirmed(const QString &categoryId, bool confirmed)
{
    record(QStringLiteral("setCategoryConfirmed"), { categoryId, confirmed });
}

void ScriptedResearch::mergeCategories(const QString &intoId, const QString &fromId)
{
    record(QStringLiteral("mergeCategories"), { intoId, fromId });
}

QString ScriptedResearch::splitCategory(const QString &categoryId, const QString &newName, const QStringList &paperIds)
{
    record(QStringLiteral("splitCategory"), { categoryId, newName, paperIds });
    // The answer is whatever refusal text is held, whatever name was passed in; addCategory()
    // shares it. The categories stay unsplit.
    return m_nameRefusal;
}

QVariantList ScriptedResearch::categoryPapers(const QString &categoryId) const
{
    // Categories sit two levels down in the taxonomy result: a list of dimensions, each with a
    // list of categories carrying an id and paperIds. Other kinds are not searched.
    const QVariantList dimensions
        = m_results.value(QStringLiteral("taxonomy")).value(QStringLiteral("dimensions")).toList();
    for (const QVariant &dimension : dimensions) {
        const QVariantList categories = dimension.toMap().value(QStringLiteral("categories")).toList();
        for (const QVariant &entry : categories) {
            const QVariantMap category = entry.toMap();
            if (category.value(QStringLiteral("id")).toString() != categoryId)
                continue;
            QVariantList rows;
            const QVariantList ids = category.value(QStringLiteral("paperIds")).toList();
            for (const QVariant &id : ids) {
                rows.append(QVariantMap { { QStringLiteral("paperId"), id.toString() },
                    { QStringLiteral("title"), paperTitle(id.toString()) } });
            }
            // The first category with the id ends the search, even when it has no papers. An empty
            // list therefore means either an empty category or an unknown id.
            return rows;
        }
    }
    return {};
}

QString ScriptedResearch::addCategory(const QString &dimension, const QString &name)
{
    record(QStringLiteral("addCategory"), { dimension, name });
    return m_nameRefusal;
}

void ScriptedResearch::removeCategory(const QString &categoryId)
{
    record(QStringLiteral("removeCategory"), { categoryId });
}

void ScriptedResearch::assignPaper(const QString &paperId, const QString &categoryId, bool on)
{
    record(QStringLiteral("assignPaper"), { paperId, categoryId, on });
}

void ScriptedResearch::classifyNewPapers()
{
    record(QStringLiteral("classifyNewPapers"));
}

QStringList ScriptedResearch::unclassifiedPapers() const
{
    return m_unclassified;
}

void ScriptedResearch::reset()
{
    // Everything is cleared before stateChanged goes out, so its handlers see no half-emptied
    // state; callsChanged fires just before it, from clearCalls(). resultChanged is not emitted. A
    // new member that holds scripted state needs clearing here too, or it leaks into the next
    // test.
    m_runningKind.clear();
    m_lastError.clear();
    m_digestCount = 0;
    m_canRun = false;
    m_blockedReason.clear();
    m_editBlockedReason.clear();
    m_results.clear();
    m_authors.clear();
    m_updatedAt.clear();
    m_paperCounts.clear();
    m_restored.clear();
    m_edited.clear();
    m_runErrors.clear();
    m_stale.clear();
    m_history.clear();
    m_replaced.clear();
    m_titles.clear();
    m_unclassified.clear();
    m_nameRefusal.clear();
    clearCalls();
    Q_EMIT stateChanged();
}

void ScriptedResearch::clearCalls()
{
    m_calls.clear();
    Q_EMIT callsChanged();
}

void ScriptedResearch::setState(const QString &runningKind, bool canRun, int digestCount, const QString &lastError)
{
    // All four values are replaced together, so a caller that wants to change one has to pass the
    // others again.
    m_runningKind = runningKind;
    m_canRun = canRun;
    m_digestCount = digestCount;
    m_lastError = lastError;
    Q_EMIT stateChanged();
}

void ScriptedResearch::setResult(
    const QString &kind, const QVariantMap &result, const QString &author, const QString &updatedAt, int paperCount)
{
    // All four maps are filled before the signal, so a handler that reads the author or paper
    // count gets the values belonging to the new result.
    m_results.insert(kind, result);
    m_authors.insert(kind, author);
    m_updatedAt.insert(kind, updatedAt);
    m_paperCounts.insert(kind, paperCount);
    Q_EMIT resultChanged(kind);
}

void ScriptedResearch::setStale(const QString &kind, bool stale)
{
    // "papers" serves as the cause when a test does not care which one it is. False stores an
    // empty cause, which isStale() reads as up to date.
    setStaleCause(kind, stale ? QStringLiteral("papers") : QString());
}

void ScriptedResearch::setRestored(const QString &kind, const QString &by, const QString &at)
{
    m_restored.insert(kind, { by, at });
    Q_EMIT stateChanged();
}

void ScriptedResearch::setEdited(const QString &kind, const QString &by, const QString &at)
{
    m_edited.insert(kind, { by, at });
    Q_EMIT stateChanged();
}

void ScriptedResearch::setRunError(const QString &kind, const QString &text, bool failed)
{
    // Empty text removes the entry whatever failed says, so failedKinds() cannot list a kind that
    // has no message.
    if (text.isEmpty())
        m_runErrors.remove(kind);
    else
        m_runErrors.insert(kind, { text, failed });
    Q_EMIT stateChanged();
}

void ScriptedResearch::setStaleCause(const QString &kind, const QString &cause)
{
    m_stale.insert(kind, cause);
    Q_EMIT stateChanged();
}

void ScriptedResearch::setHistory(const QString &kind, const QVariantList &entries)
{
    // The new list replaces the old one whole, and its length sets which indexes restoreVersion()
    // accepts.
    m_history.insert(kind, entries);
    Q_EMIT stateChanged();
}

void ScriptedResearch::setReplacedNotice(const QString &kind, const QString &notice)
{
    m_replaced.insert(kind, notice);
    Q_EMIT stateChanged();
}

void ScriptedResearch::setPaperTitles(const QVariantMap &titles)
{
    m_titles = titles;
    Q_EMIT stateChanged();
}

void ScriptedResearch::setUnclassified(const QStringList &paperIds)
{
    m_unclassified = paperIds;
    Q_EMIT stateChanged();
}

bool ScriptedResearch::loadProject(const QString &path)
{
    QFile file(path);
    // Both early returns come before any member is touched, so a file that cannot be opened or
    // does not hold a JSON object leaves the earlier state intact.
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject())
        return false;
    const QVariantMap project = document.object().toVariantMap();
    // Titles, unclassified papers and the digest count are replaced outright, becoming empty or
    // zero when the file lacks them. Results, history and notices are merged by kind instead, so
    // kinds missing from the file keep what they had; call reset() first to hold the file's
    // project alone.
    m_titles = project.value(QStringLiteral("titles")).toMap();
    m_unclassified = project.value(QStringLiteral("unclassified")).toStringList();
    m_digestCount = project.value(QStringLiteral("digestCount")).toInt();
    const QVariantMap results = project.value(QStringLiteral("results")).toMap();
    for (auto it = results.cbegin(); it != results.cend(); ++it) {
        const QVariantMap stored = it.value().toMap();
        // A kind whose entry has no "result" object is stored with an empty map, so has() stays
        // false for it.
        m_results.insert(it.key(), stored.value(QStringLiteral("result")).toMap());
        m_authors.insert(it.key(), stored.value(QStringLiteral("author")).toString());
        m_updatedAt.insert(it.key(), stored.value(QStringLiteral("updatedAt")).toString());
        m_paperCounts.insert(it.key(), stored.value(QStringLiteral("paperCount")).toInt());
    }
    const QVariantMap history = project.value(QStringLiteral("history")).toMap();
    for (auto it = history.cbegin(); it != history.cend(); ++it)
        m_history.insert(it.key(), it.value().toList());
    const QVariantMap replaced = project.value(QStringLiteral("replaced")).toMap();
    for (auto it = replaced.cbegin(); it != replaced.cend(); ++it)
        m_replaced.insert(it.key(), it.value().toString());
    // One signal covers the whole load; resultChanged is not sent for the separate kinds. Whether
    // a run is allowed, stale causes and run errors are not read from the file and have to be set
    // through their own setters.
    Q_EMIT stateChanged();
    return true;
}
