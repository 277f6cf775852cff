#pragma once

#include <QString>
#include <QUuid>

// Short hashes that tell whether a stored result still matches its inputs,
// and the name-based ids under which every member's client stores and finds
// the same analysis object.
namespace AnalysisIds {

// Differs from the namespace of attachment and paper-data ids on purpose:
// an analysis id must never coincide with a paper-data id.
QUuid analysisNamespace();

// SHA-1 of the text's UTF-8 bytes, 40 lower-case hexadecimal digits.
QString sha1Hex(const QString &text);
// The first 16 digits of sha1Hex.
QString shortHash(const QString &text);
// shortHash of the four texts joined by "|", empty ones included.
QString inputHash(const QString &a, const QString &b, const QString &c, const QString &d);

// Version-5 UUID of the name's UTF-8 bytes under analysisNamespace(), lower
// case, without braces.
QString analysisObjectId(const QString &name);
QString interpretationObjectId(
    const QString &projectId, const QString &paperId, const QString &kind, const QString &userId);
QString noteObjectId(const QString &projectId, const QString &paperId, const QString &userId);
QString profileObjectId(const QString &projectId);
// The scope is appended only when it is not empty.
QString libraryAnalysisObjectId(const QString &projectId, const QString &kind, const QString &scope);

} // namespace AnalysisIds
