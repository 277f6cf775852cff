/*
 * Turns a stored object into what searches and lists read: paper_data and paper_analysis objects
 * become side-index rows, items become one plain-text document. The object's type picks the
 * branch, and a deleted object has its entry removed by id instead. An object of another type
 * changes nothing.
 */
#include "library/objectindexing.h"

#include "library/fulltextindex.h"
#include "library/paperindexes.h"

#include <QJsonArray>
#include <QStringList>

// A missing field adds an empty part, so its space stays: title "A", publication "B" and creator
// "C" without an abstract give "A  B C".
QString ObjectIndexing::itemDocument(const QJsonObject &data)
{
    QStringList parts { data.value(QLatin1String("title")).toString(), data.value(QLatin1String("abstract")).toString(),
        data.value(QLatin1String("publication")).toString() };
    for (const QJsonValue &v : data.value(QLatin1String("creators")).toArray())
        parts.append(v.toString());
    for (const QJsonValue &v : data.value(QLatin1String("tags")).toArray())
        parts.append(v.toString());
    return parts.join(QLatin1Char(' '));
}

void ObjectIndexing::reindex(const SyncObject &object, bool isNew, PaperIndexes &indexes, FullTextIndex &fullText)
{
    if (object.type == QLatin1String("paper_data")) {
        if (object.deleted)
            return indexes.removePaperDataIndex(object.id);
        PaperDataIndexRow row;
        // False for an object without a paperId or a kind; nothing is written then.
        if (PaperIndexes::paperDataRowFor(object, row))
            indexes.indexPaperData(row);
    } else if (object.type == QLatin1String("paper_analysis")) {
        if (object.deleted)
            return indexes.removePaperAnalysisIndex(object.id);
        PaperAnalysisIndexRow row;
        if (PaperIndexes::paperAnalysisRowFor(object, row))
            indexes.indexPaperAnalysis(row);
    } else if (object.type == QLatin1String("item")) {
        if (object.deleted)
            return fullText.removeDoc(object.id);
        if (isNew)
            fullText.insertNewDoc(object.id, object.projectId, QStringLiteral("item"), itemDocument(object.data));
        else
            fullText.indexDoc(object.id, object.projectId, QStringLiteral("item"), itemDocument(object.data));
    }
}
