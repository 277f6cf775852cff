/*
 * Answers a typed query with rows from the current project. The text passes through
 * buildMatchQuery, the result goes to the database's search, and each hit is then looked up by its
 * id for the title and local path, one read per hit. With no current project, or no word in the
 * text, the list comes back empty before the database is searched.
 */
#include "library/searchservice.h"

#include "library/librarydb.h"
#include "library/projectcontroller.h"

#include <QRegularExpression>
#include <QVariantMap>

SearchService::SearchService(LibraryDb *db, ProjectController *projects, QObject *parent)
    : QObject(parent)
    , m_db(db)
    , m_projects(projects)
{ }

bool SearchService::isAvailable() const
{
    return m_db->isFtsAvailable();
}

QString SearchService::buildMatchQuery(const QString &text)
{
    static const QRegularExpression notWord(
        QStringLiteral("[^\\w\\s]"), QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression space(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    QString cleaned = text;
    // A space takes the place of punctuation, so that deep-lear becomes two words and the query
    // reads "deep" "lear"*.
    cleaned.replace(notWord, QStringLiteral(" "));
    const QStringList words = cleaned.split(space, Qt::SkipEmptyParts);
    if (words.isEmpty())
        return {};
    // Punctuation is gone, so no word holds a double quote that would need
    // doubling inside the quotes.
    QStringList quoted;
    quoted.reserve(words.size());
    for (const QString &word : words)
        quoted.append(QLatin1Char('"') + word + QLatin1Char('"'));
    // The star stands outside the quotes, where it asks for a prefix; inside them it would be part
    // of the quoted text. The check for no words above keeps last() off an empty list.
    quoted.last() += QLatin1Char('*');
    return quoted.join(QLatin1Char(' '));
}

QVariantList SearchService::search(const QString &query) const
{
    QVariantList rows;
    const QString projectId = m_projects->currentId();
    if (projectId.isEmpty())
        return rows;
    const QString match = buildMatchQuery(query);
    if (match.isEmpty())
        return rows;
    const QList<SearchHit> hits = m_db->search(projectId, match, MaxHits);
    rows.reserve(hits.size());
    for (const SearchHit &hit : hits) {
        QVariantMap row {
            { QStringLiteral("itemId"), hit.objId },
            { QStringLiteral("kind"), hit.kind },
            { QStringLiteral("snippet"), hit.snippet },
        };
        SyncObject object;
        if (m_db->getObject(projectId, hit.objId, object)) {
            row.insert(QStringLiteral("title"), object.data.value(QLatin1String("title")).toString());
            row.insert(QStringLiteral("localPath"), object.data.value(QLatin1String("localPath")).toString());
        }
        rows.append(row);
    }
    return rows;
}
