#pragma once

#include "library/cachedstatement.h"
#include "library/librarypart.h"
#include "library/libraryrecords.h"

#include <QList>
#include <QString>

// The side indexes of the papers' data and analyses (paper_data_index,
// paper_analysis_index): the few fields that lists and counts show, kept
// beside the objects so that reading them parses no object.
class PaperIndexes : LibraryPart
{
    Q_DISABLE_COPY_MOVE(PaperIndexes)

public:
    PaperIndexes(LibraryConnection &connection, const ProjectAccess &access);

    // The side-index rows an object gives; false when it gives none.
    static bool paperDataRowFor(const SyncObject &object, PaperDataIndexRow &row);
    static bool paperAnalysisRowFor(const SyncObject &object, PaperAnalysisIndexRow &row);

    // False when the row could not be written (logged).
    bool indexPaperData(const PaperDataIndexRow &row);
    bool indexPaperAnalysis(const PaperAnalysisIndexRow &row);
    void removePaperDataIndex(const QString &objectId);
    void removePaperAnalysisIndex(const QString &objectId);
    QList<PaperDataIndexRow> paperDataIndex(
        const QString &projectId, const QString &paperId, const QString &kind) const;
    QList<PaperAnalysisIndexRow> paperAnalysisIndex(const QString &projectId, const QString &kind) const;
    // The same rows read on the given connection without asking who may read
    // the project: the caller has asked.
    static QList<PaperAnalysisIndexRow> readAnalysisIndex(
        const QSqlDatabase &db, const QString &projectId, const QString &kind);
    bool paperAnalysisIndexRow(const QString &projectId, const QString &objectId, PaperAnalysisIndexRow &out) const;

private:
    CachedStatement m_indexPaperData;
    CachedStatement m_indexPaperAnalysis;
};
