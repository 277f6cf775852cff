#pragma once

#include <QHash>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringView>

// A project analysis answer checked against the papers it was asked about.
// Models name papers by id, and now and then by title, by an id upper-cased,
// padded or cut short, by an id of their own making or twice in one list:
// every name is matched to a paper sent, so that what is stored names only
// papers of the project, each once.
namespace AnsweredPapers {

// A key of an analysis result that lists papers by id ("paperIds",
// "sourcePaperIds", "representativePaperIds", "opposingPaperIds").
bool isPaperListKey(QStringView key);

// Whether an answer of this form has to name papers: some object of the
// schema requires a list of papers or a paper.
bool listsPapers(const QJsonObject &schema);

// The papers a run was asked about.
struct Sent
{
    QHash<QString, QString> titles; // paper id -> title, of the papers sent
    // Papers of the project the run did not send (a placement sends only the
    // new ones): named in the answer, they are left out without a word.
    QSet<QString> notSent;
};

struct Checked
{
    QJsonObject answer;
    // Papers of the answer that were matched, names that match no paper of
    // the project, and names that fit several (a title two papers share, an
    // id cut too short to tell them apart), each counted once.
    int matched = 0;
    int leftOut = 0;
    int unclear = 0;
};

// The answer with every paper name matched to the paper sent that has that
// id (compared as the lower-case hexadecimal digits it is, or a unique
// prefix of at least MinIdPrefix of them), or else that title (when no
// other paper sent has it): each list of papers holds each paper once, and
// an entry about one paper ({"paperId", ...} in a list) goes when its paper
// matches nothing.
Checked check(const QJsonObject &answer, const Sent &sent);

// A shorter cut of an id could be an ordinal or a word that happens to be
// hexadecimal ("1", "cafe") and name a paper by chance.
inline constexpr int MinIdPrefix = 8;

} // namespace AnsweredPapers
