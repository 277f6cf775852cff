#include "libraryanalysisservice.h"

#include "analysis/analysisstore.h"
#include "analysis/analysisvocabulary.h"

QString LibraryAnalysisService::paperTitle(const QString &paperId) const
{
    if (!m_store)
        return paperId;
    const QList<AnalysisRecord> records = m_store->interpretations(AnalysisVocabulary::KindQuick);
    for (const AnalysisRecord &record : records) {
        if (record.paperId == paperId)
            return record.title.isEmpty() ? paperId : record.title;
    }
    return paperId;
}

QString LibraryAnalysisService::titleOf(const QString &kind) const
{
    return AnalysisVocabulary::libraryAnalysisTitle(kind);
}
