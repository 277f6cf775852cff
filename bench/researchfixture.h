/*
 * Builds the JSON data of a synthetic research project purely from indexes, with no randomness or
 * stored state, so that repeated runs work on equal objects. The paper id ties everything
 * together: items carry it, interpretations are keyed by it and analyses list it. Interpretations
 * and analyses wrap their result with encodePayload beside plain metadata fields, and the object
 * ids come from AnalysisIds. A caller pairs each id function with the matching data function and
 * must give both the same index or kind.
 */
#pragma once

#include "analysis/analysisids.h"
#include "research/libraryanalysisservice.h"
#include "sharing/payloadcodec.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

// A large research project as its objects' data: 10,000 papers, 3,500 quick
// interpretations by another member and the seven project analyses, with a
// category system of 40 categories that places nearly every interpreted
// paper. The benches store it locally or seed it on the account-server
// stand-in; either way the objects are the same.
namespace ResearchFixture {

constexpr int Items = 10000;
// The analyses name only papers with an index below this, so the items from here up to Items
// appear in none of them.
constexpr int Interpreted = 3500;
// Together with the next constant this sets the size of the taxonomy. Interpreted - 100 divides
// evenly by the number of categories, which keeps the categories equal in size.
constexpr int Dimensions = 4;
constexpr int CategoriesPerDimension = 10;

// The member who wrote the interpretations and ran the analyses.
inline const QString Other = QStringLiteral("bob");

inline QString paperId(int i)
{
    // The index in lowercase hexadecimal, padded with zeros to 64 digits: 255 becomes 62 zeros
    // followed by "ff". Distinct indexes give distinct ids of equal length.
    return QStringLiteral("%1").arg(i, 64, 16, QLatin1Char('0'));
}

inline QString itemId(int i)
{
    return QStringLiteral("item-%1").arg(i);
}

inline QJsonObject itemData(int i)
{
    // The title has the same wording as in interpretationData, so an item and its interpretation
    // agree.
    return QJsonObject { { QStringLiteral("title"), QStringLiteral("Memory and sleep in later life, study %1").arg(i) },
        { QStringLiteral("paperId"), paperId(i) } };
}

inline QString interpretationId(const QString &projectId, int i)
{
    // The kind and the author here must match the "kind" and "author" fields that
    // interpretationData writes, or an object would be stored under an id that does not fit its
    // contents.
    return AnalysisIds::interpretationObjectId(projectId, paperId(i), QStringLiteral("quick"), Other);
}

// A cited statement of an interpretation.
inline QJsonObject statement(const QString &text)
{
    // The block number and the quote are the same for every statement, so the evidence has its
    // full shape and size but points at no real text.
    return QJsonObject { { QStringLiteral("text"), text }, { QStringLiteral("source"), QStringLiteral("paper") },
        { QStringLiteral("evidence"),
            QJsonArray { QJsonObject { { QStringLiteral("blockId"), 12 },
                { QStringLiteral("quote"), QStringLiteral("recall improved after a night of sleep") } } } } };
}

// A whole quick interpretation of paper i as a model writes it, every field a
// project analysis reads filled: about 2.4 KB of digest per paper.
inline QJsonObject fullInterpretationResult(int i)
{
    // Indexed by i % 4, so the levels take turns over the papers and paper 6 gets "low". The index
    // must not be negative.
    static const char *levels[] = { "high", "medium", "low", "unclear" };
    // Builds count statements that differ in their numbers: the first speaks of 40 adults and 3
    // points, the third of 54 adults and 5 points. The arg calls fill the markers in order, so
    // what must not contain a marker itself.
    const auto statements = [i](const QString &what, int count) {
        QJsonArray list;
        for (int k = 0; k < count; ++k) {
            list.append(statement(QStringLiteral("%1 %2 of paper %3: in %4 adults over sixty, recall of newly learned "
                                                 "words rose by %5 points after a night of sleep against a day awake, "
                                                 "and the gain tracked spindle density.")
                                      .arg(what)
                                      .arg(k + 1)
                                      .arg(i)
                                      .arg(40 + k * 7)
                                      .arg(3 + k)));
        }
        return list;
    };
    // Only 17 numbers exist for each label, so papers share data sets and metrics as in a real
    // project. Papers 16 and 33 both get "cohort 16" and "cohort 0" when count is 2.
    const auto labels = [i](const QString &what, int count) {
        QJsonArray list;
        for (int k = 0; k < count; ++k)
            list.append(QStringLiteral("%1 %2").arg(what).arg((i + k) % 17));
        return list;
    };
    // The paper's index appears in the long texts and in the statements, so no two papers have the
    // same result. The years run from 2000 to 2024 and then start again.
    return QJsonObject {
        { QStringLiteral("oneLiner"),
            QStringLiteral("Paper %1 shows that a night of sleep helps older adults keep newly learned words, and that "
                           "the gain follows the density of sleep spindles.")
                .arg(i) },
        { QStringLiteral("problem"),
            statement(QStringLiteral("Whether the memory benefit of sleep that is well established in young adults "
                                     "still holds in later life, when deep sleep and spindles decline, and what "
                                     "carries it if it does (paper %1).")
                          .arg(i)) },
        { QStringLiteral("importance"), statement(QStringLiteral("Memory complaints grow with age.")) },
        { QStringLiteral("method"),
            statement(QStringLiteral("A within-subject design: each participant learned word pairs in the evening or "
                                     "the morning, was tested twelve hours later, and slept one night in the lab "
                                     "with polysomnography; spindles were counted over central leads (paper %1).")
                          .arg(i)) },
        { QStringLiteral("results"), statements(QStringLiteral("Result"), 3) },
        { QStringLiteral("contributions"), statements(QStringLiteral("Contribution"), 2) },
        { QStringLiteral("limitations"), statements(QStringLiteral("Limitation"), 2) },
        { QStringLiteral("relevance"),
            QJsonObject { { QStringLiteral("level"), levels[i % 4] },
                { QStringLiteral("reason"), QStringLiteral("It tests the project's question directly.") } } },
        { QStringLiteral("advice"), QJsonObject { { QStringLiteral("action"), QStringLiteral("read") } } },
        { QStringLiteral("facets"),
            QJsonObject { { QStringLiteral("researchProblem"), QStringLiteral("sleep and memory in ageing") },
                { QStringLiteral("scenario"), QStringLiteral("laboratory sleep study") },
                { QStringLiteral("paperType"), QStringLiteral("empirical_study") },
                { QStringLiteral("methodRoute"), QStringLiteral("polysomnography with a word-pair task") },
                { QStringLiteral("datasets"), labels(QStringLiteral("cohort"), 2) },
                { QStringLiteral("metrics"), labels(QStringLiteral("recall score"), 2) },
                { QStringLiteral("baselines"), labels(QStringLiteral("wake group"), 1) },
                { QStringLiteral("mainLimitations"), labels(QStringLiteral("small sample"), 2) },
                { QStringLiteral("year"), 2000 + i % 25 } } },
    };
}

// The quick interpretation of paper i, stored with its payload encoded: a
// short one, or with `full` a whole one.
inline QJsonObject interpretationData(int i, const QString &updatedAt, bool full = false)
{
    static const char *levels[] = { "high", "medium", "low", "unclear" };
    // Both forms carry the one-liner and the same relevance level for a paper, so full changes the
    // bulk and not the level. The short form has a "claims" list that the full one lacks.
    const QJsonObject result = full
        ? fullInterpretationResult(i)
        : QJsonObject { { QStringLiteral("oneLiner"),
                            QStringLiteral("Paper %1 shows that sleep helps the recall of new words.").arg(i) },
              { QStringLiteral("relevance"), QJsonObject { { QStringLiteral("level"), levels[i % 4] } } },
              { QStringLiteral("claims"),
                  QJsonArray { QStringLiteral("Sleep spindles predict recall (%1).").arg(i),
                      QStringLiteral("The effect holds for adults over sixty.") } } };
    // "codec" names the encoding of "payload", so the two must change together. The caller chooses
    // updatedAt, which lets it write the same interpretation again with another date and
    // everything else unchanged.
    return QJsonObject { { QStringLiteral("paperId"), paperId(i) }, { QStringLiteral("kind"), QStringLiteral("quick") },
        { QStringLiteral("author"), Other }, { QStringLiteral("authorEmail"), QStringLiteral("bob@example.org") },
        { QStringLiteral("model"), QStringLiteral("m") }, { QStringLiteral("inputHash"), QStringLiteral("h") },
        { QStringLiteral("status"), QStringLiteral("ok") },
        { QStringLiteral("title"), QStringLiteral("Memory and sleep in later life, study %1").arg(i) },
        { QStringLiteral("codec"), QStringLiteral("zlib-b64") }, { QStringLiteral("payload"), encodePayload(result) },
        { QStringLiteral("updatedAt"), updatedAt }, { QStringLiteral("history"), QJsonArray() } };
}

// Takes count papers at a fixed distance and wraps around within the interpreted ones: from 3495
// with step 11 it gives 3495, 6 and 17. Ids would repeat within a list only if count times step
// went past Interpreted, which 20 times 11 is far from doing.
inline QJsonArray paperIds(int from, int count, int step)
{
    QJsonArray ids;
    for (int k = 0; k < count; ++k)
        ids.append(paperId((from + k * step) % Interpreted));
    return ids;
}

// Each analysis names papers the way the model answers: lists of paper ids
// under the keys the report turns into titles.
inline QJsonObject analysisResult(const QString &kind)
{
    // The taxonomy has a shape of its own and returns early, without the "items" and "summary"
    // that the other kinds get.
    if (kind == QLatin1String("taxonomy")) {
        QJsonArray dimensions;
        for (int d = 0; d < Dimensions; ++d) {
            QJsonArray categories;
            for (int c = 0; c < CategoriesPerDimension; ++c) {
                // 3,400 of the 3,500 papers are placed in each dimension.
                QJsonArray ids;
                // Category 3 takes papers 3, 13, 23 and so on up to 3393, which makes 340. The
                // start depends on c alone, so every dimension divides the papers in the same way,
                // and papers 3400 to 3499 are in no category.
                for (int p = c; p < Interpreted - 100; p += CategoriesPerDimension)
                    ids.append(paperId(p));
                // The id joins dimension and category, as in "d2c7", and is unique in the whole
                // taxonomy. The key "k7" comes back in every dimension.
                categories.append(QJsonObject { { QStringLiteral("id"), QStringLiteral("d%1c%2").arg(d).arg(c) },
                    { QStringLiteral("key"), QStringLiteral("k%1").arg(c) },
                    { QStringLiteral("name"), QStringLiteral("Category %1.%2").arg(d).arg(c) },
                    { QStringLiteral("description"), QStringLiteral("Papers about aspect %1 of memory.").arg(c) },
                    { QStringLiteral("paperIds"), ids }, { QStringLiteral("source"), QStringLiteral("model") } });
            }
            dimensions.append(QJsonObject { { QStringLiteral("dimension"), QStringLiteral("Dimension %1").arg(d) },
                { QStringLiteral("categories"), categories } });
        }
        return QJsonObject { { QStringLiteral("dimensions"), dimensions },
            { QStringLiteral("ambiguous"), QJsonArray() } };
    }
    // Each tab's own fields, ten entries each resting on twenty papers, as
    // the pane shows them; "items" keeps the report's generic list.
    const auto findings = [](int seed, const QString &textKey, const QString &idsKey) {
        // The caller names the text field and the id field because they differ between the tabs;
        // the other fields are the same everywhere. seed sets both the finding's number and its
        // first paper, so seeds ten apart give separate runs of numbers. Finding 99 starts at 99 *
        // 37 = 3663, which wraps to paper 163.
        QJsonArray list;
        for (int e = 0; e < 10; ++e) {
            list.append(QJsonObject { { textKey, QStringLiteral("Finding %1 about memory and sleep.").arg(seed + e) },
                { QStringLiteral("note"), QStringLiteral("Seen in several cohorts.") },
                { QStringLiteral("why"), QStringLiteral("It settles an open question.") },
                { QStringLiteral("kind"), QStringLiteral("real") }, { idsKey, paperIds((seed + e) * 37, 20, 11) } });
        }
        return list;
    };
    // Stays empty for a kind that none of the branches knows, and such a kind then gets only the
    // generic fields added at the end.
    QJsonObject tabFields;
    if (kind == QLatin1String("map")) {
        QJsonArray questions;
        // Lists nested two deep: ten questions with ten routes of twenty papers each, so this tab
        // alone names 2,000 paper ids.
        for (int q = 0; q < 10; ++q) {
            questions.append(QJsonObject { { QStringLiteral("question"), QStringLiteral("Question %1?").arg(q) },
                { QStringLiteral("routes"), findings(q * 10, QStringLiteral("route"), QStringLiteral("paperIds")) } });
        }
        tabFields.insert(QStringLiteral("questions"), questions);
    } else if (kind == QLatin1String("consensus")) {
        // The seed is raised before each call, so "agreed" holds findings 10 to 19 and "conflicts"
        // 40 to 49.
        int seed = 0;
        for (const char *key : { "agreed", "singleSource", "repeatedUnverified", "conflicts" })
            tabFields.insert(
                QLatin1String(key), findings(seed += 10, QStringLiteral("claim"), QStringLiteral("paperIds")));
    } else if (kind == QLatin1String("evolution")) {
        tabFields.insert(
            QStringLiteral("periods"), findings(0, QStringLiteral("label"), QStringLiteral("representativePaperIds")));
    } else if (kind == QLatin1String("coverage")) {
        // Seven lists of ten findings, numbered 10 to 79 in the order of the keys.
        int seed = 0;
        for (const char *key : { "wellCovered", "thin", "weakEvidence", "missingComparisons", "noRealWorldValidation",
                 "noSharedMetric", "missingTypes" })
            tabFields.insert(
                QLatin1String(key), findings(seed += 10, QStringLiteral("topic"), QStringLiteral("paperIds")));
    } else if (kind == QLatin1String("opportunities")) {
        // The four runs are joined into one flat list of 40 entries, numbered 0 to 39, since this
        // tab has a single list and not one for each key.
        QJsonArray list;
        for (int k = 0; k < 4; ++k) {
            for (const QJsonValue &v : findings(k * 10, QStringLiteral("question"), QStringLiteral("sourcePaperIds")))
                list.append(v);
        }
        tabFields.insert(QStringLiteral("opportunities"), list);
    } else if (kind == QLatin1String("actions")) {
        int seed = 0;
        for (const char *key :
            { "readNext", "searchFor", "reproduce", "compare", "smallExperiments", "advisorQuestions" })
            tabFields.insert(
                QLatin1String(key), findings(seed += 10, QStringLiteral("what"), QStringLiteral("paperIds")));
    }
    // Each entry has both a claim and a name, and both kinds of id list, so the same 40 entries
    // serve every kind other than the taxonomy. The two lists use different starts and steps and
    // so name different sets of papers.
    QJsonArray entries;
    for (int e = 0; e < 40; ++e) {
        entries.append(
            QJsonObject { { QStringLiteral("claim"), QStringLiteral("Finding %1 of the %2.").arg(e).arg(kind) },
                { QStringLiteral("name"), QStringLiteral("Theme %1").arg(e) },
                { QStringLiteral("paperIds"), paperIds(e * 37, 20, 11) },
                { QStringLiteral("sourcePaperIds"), paperIds(e * 53, 6, 7) } });
    }
    // insert replaces a value already under the key, so no tab above may use "items" or "summary"
    // for its own data.
    tabFields.insert(QStringLiteral("items"), entries);
    tabFields.insert(QStringLiteral("summary"), QStringLiteral("Summary."));
    return tabFields;
}

inline QString analysisId(const QString &projectId, const QString &kind)
{
    // Depends only on the project and the kind, so a project has one such object of each kind, and
    // writing a kind again addresses the same object.
    return AnalysisIds::libraryAnalysisObjectId(projectId, kind, QString());
}

// One project analysis over the whole project, as stored.
inline QJsonObject analysisData(const QString &kind)
{
    // paperCount gives all interpreted papers, although the taxonomy places 100 fewer. updatedAt
    // is fixed one day after InterpretedAt, so the analyses are newer than the interpretations
    // until a caller writes one with a later date.
    return QJsonObject { { QStringLiteral("kind"), kind }, { QStringLiteral("scopeHash"), QString() },
        { QStringLiteral("generatedBy"), Other },
        { QStringLiteral("generatedByEmail"), QStringLiteral("bob@example.org") },
        { QStringLiteral("model"), QStringLiteral("m") }, { QStringLiteral("inputHash"), QStringLiteral("h") },
        { QStringLiteral("paperCount"), Interpreted }, { QStringLiteral("codec"), QStringLiteral("zlib-b64") },
        { QStringLiteral("payload"), encodePayload(analysisResult(kind)) },
        { QStringLiteral("updatedAt"), QStringLiteral("2026-12-02T10:00:00Z") },
        { QStringLiteral("history"), QJsonArray() } };
}

// The date the interpretations of the project carry at first.
inline const QString InterpretedAt = QStringLiteral("2026-12-01T10:00:00Z");

} // namespace ResearchFixture
