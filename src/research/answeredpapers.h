#pragma once

#include <QHash>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringView>

// A project analysis answer checked against the papers it was asked about.
// Models name papers by id, and now and then by title, by an id of their
// own making or twice in one list: every name is matched to a paper sent,
// so that what is stored names only papers of the project, each once.
namespace AnsweredPapers {

// A key of an analysis result that lists papers by id ("paperIds",
// "sourcePaperIds", "representativePaperIds", "opposingPaperIds").
bool isPaperListKey(QStringView key);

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
    // Papers of the answer that were matched, and names that match no paper
    // of the project, each counted once.
    int matched = 0;
    int leftOut = 0;
};

// The answer with every paper name matched to the paper sent that has that
// id, or else that title (when no other paper sent has it): each list of
// papers holds each paper once, and an entry about one paper ({"paperId",
// ...} in a list) goes when its paper matches nothing.
Checked check(const QJsonObject &answer, const Sent &sent);

} // namespace AnsweredPapers
