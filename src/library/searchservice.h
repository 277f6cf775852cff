#pragma once

#include <QObject>
#include <QVariantList>

class LibraryDb;
class ProjectController;

// Search-as-you-type over the current project's library: turns what the
// reader typed into a full-text query and answers the best matches with a
// highlighted snippet, the item's title and its local file.
class SearchService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool available READ isAvailable CONSTANT)

public:
    // At most this many hits are asked for and answered per search.
    static constexpr int MaxHits = 100;

    SearchService(LibraryDb *db, ProjectController *projects, QObject *parent = nullptr);

    bool isAvailable() const;

    // Maps with "itemId", "kind" and "snippet", and "title" and "localPath"
    // when the item could be read; best match first.
    Q_INVOKABLE QVariantList search(const QString &query) const;

    // Every word of the text must occur, the last one as the beginning of a
    // word. Each word is quoted, so that words the query syntax reserves
    // ("AND", "NOT", "NEAR") are searched for like any other.
    static QString buildMatchQuery(const QString &text);

private:
    LibraryDb *m_db;
    ProjectController *m_projects;
};
