#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantMap>

class AnalysisListModel;
class AuthController;
class LibraryDb;
class LibraryModel;
class ProjectController;
class SyncEngine;

// What the library pane tests cannot do from QML: fill the store's project
// cache, write many items at once, and store interpretations without a
// signed-in account. Every write reloads both lists at once.
class LibraryPaneHelper : public QObject
{
    Q_OBJECT

public:
    LibraryPaneHelper(LibraryDb *db, ProjectController *projects, SyncEngine *sync, LibraryModel *model,
        AnalysisListModel *analysisList, AuthController *auth, QObject *parent = nullptr);

    // Caches the projects (the user has this role in each) and makes the
    // first current; an empty list leaves no project current.
    Q_INVOKABLE void setProjects(const QStringList &ids, const QString &role = QStringLiteral("owner"));
    // Writes `count` items titled "<prefix> <n>" into the current project in
    // one transaction and reloads the list.
    Q_INVOKABLE void addItems(const QString &prefix, int count);
    // Writes a small file under the run's temporary folder (one of that
    // body: another paper) and answers its path.
    Q_INVOKABLE QString writeFile(const QString &name, const QString &body = {});
    // The paper id this computer gives the file.
    Q_INVOKABLE QString paperIdOf(const QString &path) const;
    // Removes every item of the current project.
    Q_INVOKABLE void clearItems();
    // Writes one item with these data keys and answers its id.
    Q_INVOKABLE QString addItem(const QVariantMap &data);
    // Stores another member's interpretation of a paper ("quick" or "deep")
    // with that status and result.
    Q_INVOKABLE void addInterpretation(const QString &paperId, const QString &kind, const QString &status,
        const QVariantMap &result, const QString &authorEmail);
    // Writes an item titled so into the current project and sets the edit
    // aside as the server's refusal does, for that reason ("role" or
    // "refused"); answers its id.
    Q_INVOKABLE QString setAsideItem(const QString &title, const QString &reason);
    // Writes an item titled so and lists a change of these fields (of its
    // abstract when none are given), or its removal, as the side of a
    // conflict that was not kept ("conflict" or "replaced") or as what a
    // restore wrote over ("overwritten"); it lost to these values, or, with
    // lostToRemoval, to the item's removal. source: listed from the note
    // another member's computer wrote. Answers the item's id.
    Q_INVOKABLE QString keepAsideField(const QString &title, const QString &reason, const QVariantMap &fields = {},
        bool removal = false, bool lostToRemoval = false, const QVariantMap &lostTo = {}, const QString &source = {});
    // Stores these items ({ id, data, deleted }) as another member's, as a
    // pull stores a page, and tells that the page is in; the lists follow as
    // they do during a pull, not by being read again.
    Q_INVOKABLE void pullItems(const QVariantList &items);
    // This computer added the item from that file, as an import records it.
    Q_INVOKABLE void keepPdfFile(const QString &itemId, const QString &path);
    // Tells the services that a sync of the current project reached the
    // server, as its end does.
    Q_INVOKABLE void syncReachedServer();
    // What a batch run writes into the interpretation list.
    Q_INVOKABLE void setLiveState(const QString &itemId, const QString &state, const QString &error);

private:
    void reloadLists();

    LibraryDb *m_db;
    ProjectController *m_projects;
    SyncEngine *m_sync;
    LibraryModel *m_model;
    AnalysisListModel *m_analysisList;
    AuthController *m_auth;
    qint64 m_pulledVersion = 1000000;
};
