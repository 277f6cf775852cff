#pragma once

#include <QJsonObject>
#include <QString>

// A stored interpretation of one paper ("paper_analysis") or a project-wide
// analysis ("library_analysis") as read back. A default record stands for
// nothing stored.
struct AnalysisRecord
{
    QString id;
    QString paperId; // empty for a project-wide analysis
    QString kind;
    QString scopeHash; // project-wide analyses only
    QString author; // the writer's user id ("generatedBy" of an analysis)
    QString authorEmail;
    QString model;
    QString updatedAt;
    QString inputHash;
    QString status; // interpretations only
    QString error; // interpretations only
    QString title; // interpretations only
    QJsonObject result; // the decoded payload; empty when it does not decode
    int paperCount = 0; // project-wide analyses only; -1 when not known
    // A project-wide analysis put back from its history, or edited since it
    // was made: author and updatedAt name who wrote it last and when; these
    // who made it and when, who put it back when, and who edited it last
    // when.
    bool restored = false;
    bool edited = false;
    QString originalAuthorEmail;
    QString originalUpdatedAt;
    QString restoredByEmail;
    QString restoredAt;
    QString editedByEmail;
    QString editedAt;

    // Who made the version, and when.
    const QString &madeByEmail() const { return restored || edited ? originalAuthorEmail : authorEmail; }
    const QString &madeAt() const { return restored || edited ? originalUpdatedAt : updatedAt; }
    bool mine = false; // written by the signed-in user under the user's own id
    bool valid = false;
};
