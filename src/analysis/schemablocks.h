#pragma once

#include <QJsonObject>
#include <QStringList>

// Building blocks of the JSON schemas that interpretation calls hand to the
// model. Only "type", "description", "enum", "items", "properties" and
// "required" are ever written; descriptions go to the model as they are.
namespace SchemaBlocks {

// These four always write "description", also an empty one.
QJsonObject schemaString(const QString &description);
QJsonObject schemaBoolean(const QString &description);
QJsonObject schemaStringEnum(const QStringList &values, const QString &description);
QJsonObject schemaStringArray(const QString &description);
// "required" is written also when empty; "description" only when not empty.
QJsonObject schemaObject(const QJsonObject &properties, const QStringList &required, const QString &description);
// An "integer" field; no generic helper builds these.
QJsonObject schemaInteger(const QString &description);
// An array of the given item schema, with a description when it is not empty.
QJsonObject schemaArrayOf(const QJsonObject &items, const QString &description);

// The four statement sources, in the order the model is offered them.
QStringList sourceCodes();

// One cited statement: "text", "source" and "evidence". The description
// stands on the statement object and on its "text".
QJsonObject claimSchema(const QString &description);
// An array of cited statements; the description stands on the array, on each
// statement and on each statement's "text".
QJsonObject claimArraySchema(const QString &description);
// The paragraphs a statement rests on: block id and verbatim quote.
QJsonObject evidenceSchema();

} // namespace SchemaBlocks
