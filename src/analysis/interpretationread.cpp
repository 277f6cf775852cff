/*
 * Builds each kind's index through its own reader, then decodes only the shown rows that the
 * caller does not hold at the same update time. It uses no shared index; the result carries the
 * mark it was given.
 */
#include "analysis/interpretationread.h"

#include "analysis/analysisstore.h"
#include "library/libraryreader.h"

using namespace Qt::StringLiterals;

InterpretationRead readInterpretations(const QString &filePath, const QString &projectId, const QString &userId,
    quint64 mark, const QStringList &kinds, const QHash<QString, QString> &known)
{
    InterpretationRead read;
    read.projectId = projectId;
    read.userId = userId;
    read.mark = mark;
    const LibraryReader reader(filePath);
    if (!reader.isOpen())
        return read;
    // Set once the file is open, so a project with no rows still counts as read.
    read.complete = true;
    QHash<QString, PaperAnalysisIndexRow> toDecode; // object id -> its shown row
    for (const QString &kind : kinds) {
        InterpretationIndex::Kind index
            = InterpretationIndex::made(reader.paperAnalysisIndex(projectId, kind), kind, projectId, userId);
        for (const PaperAnalysisIndexRow &row : std::as_const(index.shown)) {
            const auto held = known.constFind(row.objectId);
            if (held == known.cend() || *held != row.updatedAt)
                toDecode.insert(row.objectId, row);
        }
        read.kinds.insert(kind, std::move(index));
    }
    if (toDecode.isEmpty())
        return read;
    // One pass over all the project's records serves every kind, as toDecode holds the wanted rows
    // of all kinds.
    for (const SyncObject &object : reader.objectsOfType(projectId, u"paper_analysis"_s)) {
        const auto row = toDecode.constFind(object.id);
        if (row != toDecode.cend())
            read.decoded.append({ *row, AnalysisStore::readInterpretationRecord(object, userId) });
    }
    return read;
}
