#pragma once

#include <QJsonObject>
#include <QString>

namespace CloseReadingSchema {

// The schema of one close-reading module's answer: a "summary" and cited
// "sections" that every module shares, plus the module's own fields. An id
// outside the nine modules (compared case-sensitively) gets the shared part
// alone. A new object on every call.
QJsonObject closeReadingSchema(const QString &moduleId);

} // namespace CloseReadingSchema
