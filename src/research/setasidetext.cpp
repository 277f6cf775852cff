/*
 * Turns the packed data of a set-aside edit into readable text, choosing the way by the type
 * string. A payload that cannot be unpacked, or is empty, gives an empty string before the type is
 * looked at. Interpretations and project analyses are then read from the packed data by
 * AnalysisStore and written by the Markdown exporters, while notes and paper data take their texts
 * from the payload already unpacked.
 */
#include "research/setasidetext.h"

#include "analysis/analysisstore.h"
#include "analysis/analysisvocabulary.h"
#include "research/papermarkdown.h"
#include "research/projectmarkdown.h"
#include "sharing/payloadcodec.h"

#include <QJsonArray>

#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// The texts of the objects, a paragraph each.
QString paragraphs(const QList<QJsonObject> &objects)
{
    QStringList texts;
    for (const QJsonObject &object : objects) {
        const QString text = object.value("text"_L1).toString().trimmed();
        if (!text.isEmpty())
            texts << text;
    }
    return texts.join(u"\n\n"_s);
}

// A value that is no array gives an empty list; an element that is no object becomes an empty one,
// which paragraphs() then skips for having no text.
QList<QJsonObject> objectsOf(const QJsonValue &array)
{
    QList<QJsonObject> objects;
    for (const QJsonValue &value : array.toArray())
        objects << value.toObject();
    return objects;
}

} // namespace

namespace SetAsideText {

QString readable(const QString &type, const QJsonObject &data, const PaperTitle &paperTitle)
{
    const std::optional<QJsonObject> payload = readPayload(data);
    if (!payload || payload->isEmpty())
        return {};
    SyncObject object;
    object.data = data;
    if (type == "paper_analysis"_L1) {
        const AnalysisRecord record = AnalysisStore::readInterpretationRecord(object, QString());
        // Any kind but the deep one takes the quick place; the other place gets a default record.
        const bool deep = record.kind == AnalysisVocabulary::KindDeep;
        return PaperMarkdown::paperMarkdown(
            record.paperId, deep ? AnalysisRecord() : record, deep ? record : AnalysisRecord(), {});
    }
    if (type == "library_analysis"_L1) {
        const AnalysisRecord record = AnalysisStore::readLibraryRecord(object, QString());
        // The caller's function may be unset or return nothing for an unknown paper, but the
        // section expects the id in that case.
        return ProjectMarkdown::librarySection(record.kind, record, [&paperTitle](const QString &paperId) {
            const QString title = paperTitle ? paperTitle(paperId) : QString();
            return title.isEmpty() ? paperId : title;
        });
    }
    if (type == "analysis_note"_L1)
        return paragraphs(objectsOf(payload->value("notes"_L1)));
    if (type == "paper_data"_L1) {
        // The kind stands beside the packed content in data, not inside the payload.
        QList<QJsonObject> pieces
            = objectsOf(payload->value(data.value("kind"_L1).toString() == "blocks"_L1 ? "blocks"_L1 : "entries"_L1));
        // Translations in the paper's order, as the paragraph list shows them.
        std::stable_sort(pieces.begin(), pieces.end(), [](const QJsonObject &a, const QJsonObject &b) {
            // A piece without a numeric blockId counts as 0 and comes first; equal ids keep their
            // stored order, so 3, 1, none becomes none, 1, 3.
            return a.value("blockId"_L1).toInt() < b.value("blockId"_L1).toInt();
        });
        return paragraphs(pieces);
    }
    return {};
}

} // namespace SetAsideText
