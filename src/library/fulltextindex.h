#pragma once

#include "library/cachedstatement.h"
#include "library/librarypart.h"
#include "library/libraryrecords.h"

#include <QList>
#include <QString>

// The full-text documents of the projects' objects (fts_docs), where the
// SQLite build has FTS5. Without it nothing is indexed and nothing is found.
class FullTextIndex : LibraryPart
{
    Q_DISABLE_COPY_MOVE(FullTextIndex)

public:
    // What a search snippet puts around each matched term: two Unicode
    // noncharacters, which text never holds, so a bracket or any other
    // character of a title stays what it is. Indexed text is kept free of
    // them.
    static constexpr char16_t MatchStart = 0xFDD0;
    static constexpr char16_t MatchEnd = 0xFDD1;

    FullTextIndex(LibraryConnection &connection, const ProjectAccess &access);

    // What opening the file found: whether FTS5 is there, and whether a
    // document can be looked up by its object id instead of by a scan.
    void setAvailable(bool available, bool objectIdIndex);
    bool isAvailable() const { return m_ftsAvailable; }

    void indexDoc(const QString &objId, const QString &projectId, const QString &kind, const QString &content);
    void removeDoc(const QString &objId);
    void insertNewDoc(const QString &objId, const QString &projectId, const QString &kind, const QString &content);
    QList<SearchHit> search(const QString &projectId, const QString &match, int limit) const;

private:
    void removeFtsDoc(const QString &objId);
    static QString withoutMarkers(const QString &content);

    CachedStatement m_delete;
    CachedStatement m_insert;
    bool m_ftsAvailable = false;
    bool m_ftsObjIndex = false;
};
