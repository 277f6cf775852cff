#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

// Checks a JSON value against the part of JSON Schema that the program's
// own request schemas use: "type" (one name or a list), "properties" with
// "required" (at every depth), "additionalProperties": false, "items",
// "enum", "minItems" and "maxItems". Keywords it does not know are ignored,
// so a check never fails on a schema feature rather than on the value.
namespace JsonSchemaCheck {

// Empty when the value fits; else where and how it does not, for the log
// (for example "statements: expected array, got string").
QString misfit(const QJsonValue &value, const QJsonObject &schema);

} // namespace JsonSchemaCheck
