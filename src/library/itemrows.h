#pragma once

#include "library/librarypart.h"
#include "library/libraryrecords.h"

#include <QHash>
#include <QList>
#include <QStringList>
#include <QVariantList>

#include <atomic>
#include <optional>

// Items in the store's order, each with its place in that order.
struct OrderedItems
{
    QList<SyncObject> objects;
    // One per object: its row id, which a later write of the object keeps.
    // Ascending in a read of the live items.
    QList<qint64> orders;
};

// The "item" objects as the paper list reads them: in the order in which the
// store lists a project's objects, each with its place in that order, so
// that an item written later can be put where a fresh read would put it.
class ItemRows : LibraryPart
{
    Q_DISABLE_COPY_MOVE(ItemRows)

public:
    ItemRows(LibraryConnection &connection, const ProjectAccess &access);

    // The project's live items. No answer, logged, when the read failed,
    // even part-way: which items follow is then not known.
    std::optional<OrderedItems> live(const QString &projectId) const;
    // The items of those ids, live or removed; an id the project does not
    // hold as an item is left out. In no order to rely on. No answer,
    // logged, when the read failed.
    std::optional<OrderedItems> byIds(const QString &projectId, const QStringList &ids) const;
    // The live items that may be the same paper, through the indexes of
    // paper and file rather than a read of every item: those that name the
    // paper, those that name no paper but a file, and those whose stored
    // file is one of the given spellings. The caller decides which of them
    // is the paper. Nothing when neither a paper nor a file is given. No
    // answer when a look-up failed: absent is then not known.
    std::optional<OrderedItems> mayBePaper(
        const QString &projectId, const QString &paperId, const QStringList &files) const;
    // The ids of the project's items that name the paper, live ones first,
    // then those removed (joined into another, or removed and added again).
    // No answer, logged, when the read failed.
    std::optional<QStringList> idsOfPaper(const QString &projectId, const QString &paperId) const;
    // The paper ids that more than one live item of the project names. No
    // answer, logged, when the read failed.
    std::optional<QStringList> paperIdsHeldTwice(const QString &projectId) const;
    // Whether the project holds more than `count` items, live or removed:
    // the read goes over at most that many, whatever the project's size. No
    // answer, logged, when the read failed.
    std::optional<bool> holdsMoreItemsThan(const QString &projectId, qsizetype count) const;
    // The stored files of the project's items that name each of the papers,
    // live or removed, each once, by paper: where the computers that added
    // it keep it (an item joined into another still names its computer's
    // file). No answer, logged, when the read failed.
    std::optional<QHash<QString, QStringList>> filesOfPapers(
        const QString &projectId, const QStringList &paperIds) const;
    // The live items whose PDF the project has no record of: no live
    // attachment with a storage key names the item, nor its paper; of the
    // given items only, when some are given. No answer, logged, when the
    // read failed.
    std::optional<OrderedItems> withoutAttachment(const QString &projectId, const QStringList &onlyIds = {}) const;

    // The same, read on the given connection without asking who may read
    // the project: the caller has asked. Once `stop` is set, the live items
    // stop being read, and what was read so far is answered. No answer,
    // logged, when a read failed, even part-way.
    static std::optional<OrderedItems> readLive(
        const QSqlDatabase &db, const QString &projectId, const std::atomic_bool *stop = nullptr);
    static std::optional<OrderedItems> readByIds(
        const QSqlDatabase &db, const QString &projectId, const QStringList &ids);
    // Once `stop` is set, the read is abandoned and answers nothing.
    static std::optional<QStringList> readPaperIdsHeldTwice(
        const QSqlDatabase &db, const QString &projectId, const std::atomic_bool *stop = nullptr);
    // Once `stop` is set, these two are abandoned and answer nothing.
    static std::optional<QHash<QString, QStringList>> readFilesOfPapers(const QSqlDatabase &db,
        const QString &projectId, const QStringList &paperIds, const std::atomic_bool *stop = nullptr);
    static std::optional<OrderedItems> readWithoutAttachment(const QSqlDatabase &db, const QString &projectId,
        const QStringList &onlyIds = {}, const std::atomic_bool *stop = nullptr);

private:
    // The live items of the project that meet the condition, read through
    // the named index, added to those given; the condition's values follow
    // the project's. False, logged, when the read failed.
    bool readLiveWhere(
        QLatin1StringView index, const QString &condition, const QVariantList &values, OrderedItems &into) const;
};
