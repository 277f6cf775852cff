#pragma once

#include "analysis/analysisrecord.h"
#include "analysis/interpretationindex.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// A project's interpretations read whole away from the window's thread:
// each kind's index and the decoded records of the rows it shows.
struct InterpretationRead
{
    QString projectId;
    QString userId;
    quint64 mark = 0; // the database's index mark, taken before the read
    bool complete = false; // false when the file could not be read
    QHash<QString, InterpretationIndex::Kind> kinds; // kind ->
    // The shown rows whose records were decoded, with their records.
    struct Decoded
    {
        PaperAnalysisIndexRow row;
        AnalysisRecord record;
    };
    QList<Decoded> decoded;
};

// Reads the kinds' index and shown records of the project as the user sees
// them, on a read-only connection of its own to the library file; runs on
// any thread. `known` names the rows already decoded (object id -> updated
// at): their records are not read again. The caller has asked the store
// whether the user may read the project.
InterpretationRead readInterpretations(const QString &filePath, const QString &projectId, const QString &userId,
    quint64 mark, const QStringList &kinds, const QHash<QString, QString> &known);
