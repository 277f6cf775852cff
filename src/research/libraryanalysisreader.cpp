/*
 * Answers questions about the stored project-wide analyses by asking the store afresh, so a new
 * result shows without any notice to this class. Staleness rests on one input hash made of the
 * papers' digest, the prompt version, the profile's hash and the model: builtOn() gives the one a
 * result was made on, currentInputHash() the one of now. Two answers that need the whole project
 * are cached with the store's revision and worked out again when it moves. The caches are filled
 * from const methods without a lock, so those methods belong on one thread.
 */
#include "libraryanalysisreader.h"

#include "analysis/analysisids.h"
#include "analysis/analysisstore.h"
#include "analysis/analysisvocabulary.h"
#include "analysis/libraryanalysismerge.h"
#include "analysis/projectprofilecontroller.h"
#include "core/activitymarks.h"
#include "core/settings.h"
#include "research/categorysystem.h"
#include "research/libraryanalysisprompt.h"

#include <QCoreApplication>
#include <QSet>

#include <algorithm>

using namespace Qt::StringLiterals;

// The three objects are not owned. They are held in QPointers, which turn null when the object is
// destroyed, and that is why the methods check them at each use and fall back to an empty answer.
LibraryAnalysisReader::LibraryAnalysisReader(
    Settings *settings, AnalysisStore *store, ProjectProfileController *profile)
    : m_settings(settings)
    , m_store(store)
    , m_profile(profile)
{ }

QVariantMap LibraryAnalysisReader::result(const QString &kind) const
{
    return m_store ? m_store->libraryAnalysis(kind, QString()).result.toVariantMap() : QVariantMap();
}

bool LibraryAnalysisReader::has(const QString &kind) const
{
    // A record without a result counts as no analysis.
    return m_store && !m_store->libraryAnalysis(kind, QString()).result.isEmpty();
}

QString LibraryAnalysisReader::authorOf(const QString &kind) const
{
    return m_store ? m_store->libraryAnalysis(kind, QString()).madeByEmail() : QString();
}

QString LibraryAnalysisReader::updatedAtOf(const QString &kind) const
{
    return m_store ? m_store->libraryAnalysis(kind, QString()).madeAt() : QString();
}

QString LibraryAnalysisReader::restoredByOf(const QString &kind) const
{
    if (!m_store)
        return {};
    const AnalysisRecord record = m_store->libraryAnalysis(kind, QString());
    // The flag decides, not the address: an address in a record that is not marked as restored is
    // not shown.
    return record.restored ? record.restoredByEmail : QString();
}

QString LibraryAnalysisReader::restoredAtOf(const QString &kind) const
{
    if (!m_store)
        return {};
    const AnalysisRecord record = m_store->libraryAnalysis(kind, QString());
    return record.restored ? record.restoredAt : QString();
}

QString LibraryAnalysisReader::editedByOf(const QString &kind) const
{
    return m_store ? m_store->libraryAnalysis(kind, QString()).editedByEmail : QString();
}

QString LibraryAnalysisReader::editedAtOf(const QString &kind) const
{
    return m_store ? m_store->libraryAnalysis(kind, QString()).editedAt : QString();
}

// Gives both isStale() and staleCause() the hash to compare with, so that the two judge a record
// alike.
QString LibraryAnalysisReader::builtOn(const AnalysisRecord &record)
{
    if (!record.inputHash.isEmpty())
        return record.inputHash;
    // A version from an older history was kept without its hash; what it was
    // asked on, and its model, give it again.
    const QJsonObject asked = record.result.value(AskedOnKey).toObject();
    if (asked.isEmpty())
        return {};
    // The prompt version is the present one, as the record does not tell its own. For such a
    // record only the papers, the profile and the model can make a difference.
    return AnalysisIds::inputHash(asked.value("papers"_L1).toString(), AnalysisVocabulary::promptVersion(),
        asked.value("profile"_L1).toString(), record.model);
}

int LibraryAnalysisReader::paperCountOf(const QString &kind) const
{
    return m_store ? m_store->libraryAnalysis(kind, QString()).paperCount : 0;
}

bool LibraryAnalysisReader::isStale(const QString &kind) const
{
    if (!m_store)
        return false;
    const AnalysisRecord record = m_store->libraryAnalysis(kind, QString());
    const QString hash = builtOn(record);
    // A result whose hash is not known is not called stale, since there is nothing to compare.
    // Changing the model in the settings is enough to make a result stale, even with the same
    // papers.
    return record.valid && !record.result.isEmpty() && !hash.isEmpty() && hash != currentInputHash();
}

// Goes from the surest sign to the weakest: first the hash with the record's own model, then the
// digests kept in the result, then the times. The first that decides gives the answer.
QString LibraryAnalysisReader::staleCause(const QString &kind) const
{
    if (!isStale(kind))
        return {};
    const AnalysisRecord record = m_store->libraryAnalysis(kind, QString());
    // A reader who has set another model, or none, reads a result written
    // with the same papers and profile: only the model tells it apart.
    if (builtOn(record) == inputHashWith(record.model))
        return u"model"_s;
    // A result that says what it was asked on is told apart by that.
    const QJsonObject asked = record.result.value(AskedOnKey).toObject();
    if (!asked.isEmpty()) {
        // Papers are asked about first, so when both papers and profile have changed the answer is
        // "papers".
        if (asked.value("papers"_L1).toString() != papersDigest())
            return u"papers"_s;
        return asked.value("profile"_L1).toString() != (m_profile ? m_profile->profileHash() : u"none"_s) ? u"profile"_s
                                                                                                          : u"model"_s;
    }
    const QList<PaperAnalysisIndexRow> rows = m_store->indexEntries(AnalysisVocabulary::KindQuick);
    // Used for results that do not say what they were asked on. The times are compared as text,
    // which gives their order in time as long as they are written in one format.
    const bool interpretedSince = std::any_of(rows.cbegin(), rows.cend(),
        [&record](const PaperAnalysisIndexRow &row) { return row.updatedAt > record.madeAt(); });
    if (!interpretedSince && m_profile && m_profile->updatedAt() > record.madeAt())
        return u"profile"_s;
    // Also the answer when no time is newer, as after an interpretation was removed: that changes
    // the digest but leaves no later row behind.
    return u"papers"_s;
}

QVariantList LibraryAnalysisReader::history(const QString &kind) const
{
    return m_store ? m_store->libraryHistory(kind, QString()).toVariantList() : QVariantList();
}

QVariantMap LibraryAnalysisReader::replacedOwnVersion(const QString &kind) const
{
    if (!m_store)
        return {};
    const QString user = m_store->context().userId();
    // Said while the version that replaced hers is the current one.
    const AnalysisRecord current = m_store->libraryAnalysis(kind, QString());
    const QJsonArray entries = m_store->libraryHistory(kind, QString());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QJsonObject entry = entries.at(i).toObject();
        // An entry must be the reader's own and must name the time and the author of the current
        // version as what replaced it. Once another version becomes current, these no longer match
        // and the method returns empty. Without a user id no entry can be hers.
        if (user.isEmpty() || entry.value("generatedBy"_L1).toString() != user
            || entry.value(LibraryAnalysisMerge::ReplacedAtKey).toString() != current.updatedAt
            || entry.value(LibraryAnalysisMerge::ReplacedByKey).toString() != current.authorEmail)
            continue;
        QVariantMap found = entry.toVariantMap();
        // The place in the list as libraryHistory() gives it now; it holds only until the history
        // changes.
        found.insert(u"index"_s, int(i));
        return found;
    }
    return {};
}

QString LibraryAnalysisReader::paperTitle(const QString &paperId) const
{
    using AnalysisVocabulary::KindQuick;
    const QString title = m_store ? m_store->interpretationTitle(paperId, KindQuick) : QString();
    if (!title.isEmpty())
        return title;
    // An id is no title: a result stored before its papers were checked may
    // name one the project has no interpretation of.
    return m_store && m_store->hasInterpretation(paperId, KindQuick)
        ? QCoreApplication::translate("AnalysisListModel", "(untitled)")
        : QCoreApplication::translate("LibraryAnalysisService", "Unknown paper");
}

int LibraryAnalysisReader::countInterpreted() const
{
    ScopedMark mark("counting the project's interpretations");
    return m_store ? m_store->interpretedPaperCount(AnalysisVocabulary::KindQuick) : 0;
}

QList<AnalysisRecord> LibraryAnalysisReader::interpretedPapers() const
{
    return m_store ? m_store->interpretations(AnalysisVocabulary::KindQuick) : QList<AnalysisRecord>();
}

// Static, and works on the records handed in, so no store or cache is touched while it runs.
QJsonArray LibraryAnalysisReader::digestsOf(const QList<AnalysisRecord> &papers)
{
    QJsonArray list;
    for (const AnalysisRecord &record : papers)
        list.append(LibraryAnalysisPrompt::paperDigest(record.paperId, record.title, record.result));
    return list;
}

QString LibraryAnalysisReader::currentInputHash() const
{
    return inputHashWith(m_settings ? m_settings->model() : QString());
}

QString LibraryAnalysisReader::papersDigest() const
{
    // Every tab asks whether its analysis is stale; the index is hashed once
    // per store revision.
    const quint64 revision = m_store ? m_store->readRevision() : 0;
    // The flag is needed next to the revision, because both the initial value and the revision
    // used without a store are 0.
    if (!m_indexDigestValid || m_indexDigestRevision != revision) {
        QStringList rows;
        if (m_store) {
            for (const PaperAnalysisIndexRow &row : m_store->indexEntries(AnalysisVocabulary::KindQuick))
                rows.append(row.paperId + u':' + row.updatedAt);
        }
        // Sorting makes the hash independent of the order the index comes in: "b:2" and "a:5" are
        // joined as "a:5,b:2" either way. A paper added, removed or interpreted again changes a
        // row and with it the hash.
        rows.sort(Qt::CaseSensitive);
        m_indexDigest = AnalysisIds::shortHash(rows.join(u','));
        m_indexDigestRevision = revision;
        m_indexDigestValid = true;
    }
    return m_indexDigest;
}

QString LibraryAnalysisReader::inputHashWith(const QString &model) const
{
    return AnalysisIds::inputHash(
        papersDigest(), AnalysisVocabulary::promptVersion(), m_profile ? m_profile->profileHash() : u"none"_s, model);
}

// Uses the same two values as inputHashWith(), with "none" for a missing profile. staleCause()
// compares against them later, so the spelling has to stay the same in all three.
QJsonObject LibraryAnalysisReader::askedOn() const
{
    return QJsonObject { { "papers"_L1, papersDigest() },
        { "profile"_L1, m_profile ? m_profile->profileHash() : u"none"_s } };
}

QJsonObject LibraryAnalysisReader::currentCategorySystem() const
{
    return m_store ? m_store->libraryAnalysis(AnalysisVocabulary::LibraryTaxonomy, QString()).result : QJsonObject();
}

QVariantList LibraryAnalysisReader::categoryPapers(const QString &categoryId) const
{
    const QStringList ids = CategorySystem::categoryPaperIds(currentCategorySystem(), categoryId);
    if (ids.isEmpty())
        return {};
    QVariantList rows;
    rows.reserve(ids.size());
    // The order of the category is kept, and a paper without an interpretation stays in the list
    // under the title paperTitle() gives it.
    for (const QString &id : ids)
        rows.append(QVariantMap { { u"paperId"_s, id }, { u"title"_s, paperTitle(id) } });
    return rows;
}

QStringList LibraryAnalysisReader::unclassifiedPapers() const
{
    if (!m_store)
        return {};
    // The pane asks at every change; the list is worked out once per store
    // revision.
    const quint64 revision = m_store->readRevision();
    // The category system is read from the same store, so the list depends on that store's
    // revision alone.
    if (m_unclassifiedValid && m_unclassifiedRevision == revision)
        return m_unclassified;
    // A set, so that each paper is looked up without going through the categories again.
    const QSet<QString> placed = CategorySystem::papersNotNew(currentCategorySystem());
    QStringList list;
    for (const AnalysisRecord &record : m_store->interpretations(AnalysisVocabulary::KindQuick)) {
        if (!placed.contains(record.paperId))
            list.append(record.paperId);
    }
    m_unclassified = list;
    m_unclassifiedRevision = revision;
    m_unclassifiedValid = true;
    return list;
}
