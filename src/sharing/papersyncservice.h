#pragma once

#include <QObject>

class AuthController;
class LibraryDb;
class PaperController;
class ProjectController;
class Settings;
class SyncEngine;
class TranslationService;

// Sharing of paragraph splits and translations within a project. Not built
// yet: nothing is shared and nothing is adopted.
class PaperSyncService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString blocksOriginLabel READ blocksOriginLabel NOTIFY stateChanged)
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)

public:
    PaperSyncService(LibraryDb *db, ProjectController *projects, SyncEngine *sync, AuthController *auth,
                     PaperController *paper, TranslationService *translation, Settings *settings,
                     QObject *parent = nullptr);

    QString blocksOriginLabel() const { return {}; }
    QString notice() const { return {}; }
    Q_INVOKABLE void dismissNotice() { }

public Q_SLOTS:
    // Shares at once what still waits for its debounce; nothing is pending yet.
    void flushPendingShares() { }

Q_SIGNALS:
    void stateChanged();
    void noticeChanged();
};
