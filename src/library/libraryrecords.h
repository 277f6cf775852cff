#pragma once

#include <QJsonObject>
#include <QString>
#include <QtGlobal>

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

// A local edit the server refused for good, kept aside so that the reader can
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
    // "role" (the account could only read the project) or "refused".
    QString reason;
    QString setAsideAt;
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
