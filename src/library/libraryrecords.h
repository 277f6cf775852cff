#pragma once

#include <QJsonObject>
#include <QString>
#include <QtGlobal>

#include <optional>

// One shared project object as the local store and the sync engine hold it.
struct SyncObject
{
    QString id;
    QString projectId;
    QString type;
    QJsonObject data;
    qint64 version = 0;
    bool deleted = false;
    QString updatedAt;
    QString updatedBy;
    qint64 baseVersion = 0;
};
// Moved in memory as bytes, as its members are: a list of a million items
// that grows is then reallocated, not copied one object at a time.
Q_DECLARE_TYPEINFO(SyncObject, Q_RELOCATABLE_TYPE);

// A row as a writer looked at it before it built a write on it: whether
// there was one, and the server version it held. A write built on the look
// lands only while the row is still that.
struct RowLook
{
    bool exists = false;
    qint64 version = 0;
    static RowLook of(const std::optional<SyncObject> &row) { return row ? RowLook { true, row->version } : RowLook {}; }
};

// Moved: the row no longer holds what the look saw, and nothing was written.
enum class WriteLanding { Written, Moved, Failed };

// What the project kept instead of an edit that was set aside: the values of
// the edit's keys (all of an object that is one piece), or a removal.
struct LostTo
{
    QJsonObject data;
    bool removed = false;
};

// An edit that did not reach the project, kept aside so that the reader can
// take it back or let it go. key is the entry's own id in the store.
struct SetAsideEntry
{
    qint64 key = 0;
    QString objectId;
    QString projectId;
    QString type;
    QJsonObject data;
    bool deleted = false;
    QString updatedAt;
    // "role" (the account could only read the project), "refused", the
    // losing side of a conflict ("conflict", "replaced"), or what a restored
    // edit wrote over ("overwritten").
    QString reason;
    QString setAsideAt;
    // Unknown for entries kept before this was recorded, and for a refused
    // edit of an object the server did not hold.
    std::optional<LostTo> lostTo;
    // The removed item whose note listed it (JoinNote); empty for any other.
    QString source;
};

// Summary of a "paper_data" object, read without decoding its payload.
struct PaperDataIndexRow
{
    QString objectId;
    QString projectId;
    QString paperId;
    QString kind;
    QString author;
    QString authorEmail;
    int n = 0;
    QString updatedAt;
};

// Summary of a stored interpretation ("paper_analysis" object).
struct PaperAnalysisIndexRow
{
    QString objectId;
    QString projectId;
    QString paperId;
    QString kind;
    QString author;
    QString authorEmail;
    QString status;
    QString title;
    QString updatedAt;
};

// One research project as the server lists it and the store caches it.
struct ProjectRecord
{
    QString id;
    QString name;
    QString description;
    QString role;
    qint64 version = 0;
};

// One full-text match: the object, the document's kind and the text around
// the match with "[" and "]" around each matched term.
struct SearchHit
{
    QString objId;
    QString kind;
    QString snippet;
};
