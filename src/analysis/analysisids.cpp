/*
 * Joins the parts of an id with "|" into one name and hashes it under a fixed namespace, so equal
 * parts give equal ids on every machine. A change to a separator, the order of the parts or the
 * namespace changes the ids, and objects stored under the old ones are no longer found.
 */
#include "analysisids.h"

#include <QCryptographicHash>

namespace AnalysisIds {

QUuid analysisNamespace()
{
    return QUuid(0x4a1f2e90, 0x7b3c, 0x4d6a, 0x9f, 0x21, 0xa1, 0xb2, 0xc3, 0xd4, 0x00, 0x03);
}

QString sha1Hex(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex());
}

QString shortHash(const QString &text)
{
    return sha1Hex(text).left(16);
}

QString inputHash(const QString &a, const QString &b, const QString &c, const QString &d)
{
    // Empty texts keep their place: "a", "", "b", "c" hash as "a||b|c", not as "a|b|c".
    return shortHash(a + u'|' + b + u'|' + c + u'|' + d);
}

QString analysisObjectId(const QString &name)
{
    return QUuid::createUuidV5(analysisNamespace(), name.toUtf8()).toString(QUuid::WithoutBraces);
}

QString interpretationObjectId(
    const QString &projectId, const QString &paperId, const QString &kind, const QString &userId)
{
    return analysisObjectId(projectId + u'|' + paperId + u'|' + kind + u'|' + userId);
}

QString noteObjectId(const QString &projectId, const QString &paperId, const QString &userId)
{
    // interpretationObjectId makes the same name for the kind "note".
    return analysisObjectId(projectId + u'|' + paperId + QLatin1String("|note|") + userId);
}

QString profileObjectId(const QString &projectId)
{
    return analysisObjectId(projectId + QLatin1String("|profile"));
}

QString libraryAnalysisObjectId(const QString &projectId, const QString &kind, const QString &scope)
{
    QString name = projectId + QLatin1String("|library|") + kind;
    if (!scope.isEmpty())
        name += u'|' + scope;
    return analysisObjectId(name);
}

} // namespace AnalysisIds
