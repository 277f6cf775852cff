/*
 * Builds JSON schema fragments as plain values, from single fields up to arrays of cited
 * statements. The small helpers are nested by the larger ones: a claim array holds a claim, which
 * holds the source enum and the evidence array. No state is kept, so the calls may come in any
 * order.
 */
#include "schemablocks.h"

#include "analysisvocabulary.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace SchemaBlocks {

namespace {

// Writes the description unconditionally; builders that may leave it out assemble their object
// themselves.
QJsonObject typed(const QString &type, const QString &description)
{
    return QJsonObject { { "type"_L1, type }, { "description"_L1, description } };
}

} // namespace

QJsonObject schemaString(const QString &description)
{
    return typed(u"string"_s, description);
}

QJsonObject schemaBoolean(const QString &description)
{
    return typed(u"boolean"_s, description);
}

QJsonObject schemaInteger(const QString &description)
{
    return typed(u"integer"_s, description);
}

QJsonObject schemaStringEnum(const QStringList &values, const QString &description)
{
    QJsonObject schema = typed(u"string"_s, description);
    schema.insert("enum"_L1, QJsonArray::fromStringList(values));
    return schema;
}

QJsonObject schemaStringArray(const QString &description)
{
    QJsonObject schema = typed(u"array"_s, description);
    // The items carry a type and nothing else, so the description on the array has to explain its
    // entries too.
    schema.insert("items"_L1, QJsonObject { { "type"_L1, u"string"_s } });
    return schema;
}

QJsonObject schemaObject(const QJsonObject &properties, const QStringList &required, const QString &description)
{
    // QJsonObject sorts its keys, so the order in which properties are listed is not kept; the
    // required array does keep its order.
    QJsonObject schema { { "type"_L1, u"object"_s }, { "properties"_L1, properties },
        { "required"_L1, QJsonArray::fromStringList(required) } };
    if (!description.isEmpty())
        schema.insert("description"_L1, description);
    return schema;
}

QJsonObject schemaArrayOf(const QJsonObject &items, const QString &description)
{
    QJsonObject schema { { "type"_L1, u"array"_s }, { "items"_L1, items } };
    if (!description.isEmpty())
        schema.insert("description"_L1, description);
    return schema;
}

QStringList sourceCodes()
{
    using namespace AnalysisVocabulary;
    // The meaning of each code is spelled out by hand in claimSchema, so a change to this list
    // needs the same change in that text.
    return { SourceAuthorClaim, SourceExperimental, SourceAiAnalysis, SourceSpeculation };
}

QJsonObject claimSchema(const QString &description)
{
    const QJsonObject properties {
        { "text"_L1, schemaString(description) },
        { "source"_L1,
            schemaStringEnum(sourceCodes(),
                u"author_claim: the authors say so. experimental: an experiment in this paper shows it. "
                "ai_analysis: your own reading, not stated in the paper. speculation: a guess you cannot "
                "support."_s) },
        { "evidence"_L1, evidenceSchema() },
    };
    // Evidence is required even for a statement without a source in the paper; such a statement
    // carries an empty array.
    return schemaObject(properties, { u"text"_s, u"source"_s, u"evidence"_s }, description);
}

QJsonObject claimArraySchema(const QString &description)
{
    // With an empty description, the array and each "text" still get the key, while the statement
    // object leaves it out.
    return QJsonObject { { "type"_L1, u"array"_s }, { "description"_L1, description },
        { "items"_L1, claimSchema(description) } };
}

QJsonObject evidenceSchema()
{
    // The id is asked for as a bare integer: a paragraph marked [b12] is cited as 12. The empty
    // description passed at the end keeps that key off the item, since the array below already
    // explains it.
    const QJsonObject item = schemaObject(
        QJsonObject {
            { "blockId"_L1, schemaInteger(u"The number in the [b<id>] marker of the paragraph."_s) },
            { "quote"_L1, schemaString(u"A short verbatim span copied from that paragraph -- not a paraphrase."_s) },
        },
        { u"blockId"_s, u"quote"_s }, QString());
    return QJsonObject { { "type"_L1, u"array"_s },
        { "description"_L1,
            u"Where in the paper this comes from. Cite the [b<id>] markers you were given and quote "
            "the exact words you are relying on. Leave empty only for your own analysis."_s },
        { "items"_L1, item } };
}

} // namespace SchemaBlocks
