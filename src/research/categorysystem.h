#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

// The project's category system: the stored taxonomy result, a JSON object
// holding "dimensions" (each {"dimension", "categories"}) and "ambiguous".
// Pure functions over that object: the edits the reader makes, the merge of
// a regenerated taxonomy that keeps those edits, and the placing of new
// papers. Every value is read leniently, since models and older versions
// write the object: a value of another type reads as empty or false.
//
// An edit returns false when it does not apply (unknown id, blank name, a
// duplicate key, nothing to move); the caller then stores nothing.
namespace CategorySystem {

// The dimension's name, "|", and the name as a reader compares names (letter
// case and spacing folded, every other sign kept); a category keeps the key
// of the name it was created with, and answers to that of the name it has
// now as well.
QString categoryKey(const QString &dimension, const QString &name);

// The first 12 characters of a new random UUID.
QString newCategoryId();

// Locked, or made by the reader: what a regeneration has to respect.
bool isFixed(const QJsonObject &category);

// The dimension, name and description of every fixed category, in order.
QJsonArray fixedCategories(const QJsonObject &system);

// The categories that new papers are placed against: every one of the
// system, each {"id", "dimension", "name", "description"}, and the reader's
// fixed ones marked {"fixedByTheReader": true}.
QJsonArray offeredCategories(const QJsonObject &system);

// The fixed categories as a regeneration sends them: the key of the name
// each is sent under -> its id.
QHash<QString, QString> fixedCategoryIds(const QJsonObject &system);

// The paper ids of the category, as strings in order; empty for an unknown id.
QStringList categoryPaperIds(const QJsonObject &system, const QString &categoryId);

// Every paper id that stands in some category, or that the reader took out
// of one: neither is a new paper to place.
QSet<QString> papersNotNew(const QJsonObject &system);

bool renameCategory(QJsonObject &system, const QString &categoryId, const QString &name);
bool setCategoryLocked(QJsonObject &system, const QString &categoryId, bool locked);
bool setCategoryConfirmed(QJsonObject &system, const QString &categoryId, bool confirmed);
// The system remembers the key of a category removed or merged away, and
// the papers taken out of a category (by hand or by a split), so that a
// regeneration does not bring them back.
bool removeCategory(QJsonObject &system, const QString &categoryId);
bool assignPaper(QJsonObject &system, const QString &paperId, const QString &categoryId, bool on);
// Refused when a category bears a name of the same key.
bool addCategory(QJsonObject &system, const QString &dimension, const QString &name);
// Refused when a category bears a name of the new key.
bool splitCategory(QJsonObject &system, const QString &categoryId, const QString &newName, const QStringList &paperIds);
// Refused when either category is missing or the two are the same. The
// system remembers where the merged category went, so that an answer aimed
// at it while the model worked lands there.
bool mergeCategories(QJsonObject &system, const QString &intoId, const QString &fromId);

// The category that now stands for the id: itself, or the one it was merged
// into; empty when it is in the system under neither.
QString categoryNow(const QJsonObject &system, const QString &categoryId);

// The regenerated taxonomy with the stored categories carried over by key
// (ids, names and flags; a locked one keeps its papers and description): a
// name in `sentFixed` answers for the category it was sent for (as
// fixedCategoryIds gives them, when the run was asked), else the key of a
// category's name now or of the one it was made with. The fixed ones it
// lacks are kept, and categories of one key in the answer are folded into
// one. The reader's edits stand: a paper taken out of a
// category is not put back into it, and a category merged away or deleted
// does not come back; what the model sorts under its key goes into the
// category it was merged into, or nowhere. Empty when the answer holds
// no usable category, so that a bad answer never erases the reader's system.
QJsonObject mergeRegenerated(const QJsonObject &stored, const QJsonObject &regenerated, const QString &generatedAt,
    const QHash<QString, QString> &sentFixed = {});

// What the model's placements came to.
struct Placement
{
    QJsonObject system;
    // Papers that went into some category.
    int placed = 0;
    // A paper aimed only at offered categories that are gone since, with
    // the name such a category was offered under.
    struct Unplaced
    {
        QString paperId;
        QString categoryName;
    };
    QList<Unplaced> unplaced;
    // Category ids (or names) of the answer that match no category of the
    // system, each counted once.
    int unknownCategories = 0;
};

// The model's placements added to the system: only the papers given, each at
// most once per category, never into a category the reader took the paper
// out of; an ambiguous paper is listed once under "ambiguous" with the
// latest note. A placement aimed at a category merged since goes where it
// was merged. `offered` names the categories the model was offered, by id;
// an offered category's name stands for its id where no other has it.
Placement applyPlacements(const QJsonObject &system, const QJsonObject &result, const QSet<QString> &papers,
    const QHash<QString, QString> &offered = {});

} // namespace CategorySystem
