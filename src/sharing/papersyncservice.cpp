#include "sharing/papersyncservice.h"

#include <QCoreApplication>

PaperSyncService::PaperSyncService(LibraryDb *db, ProjectController *projects, SyncEngine *sync,
                                   AuthController *auth, PaperController *paper, TranslationService *translation,
                                   Settings *settings, QObject *parent)
    : QObject(parent)
{
    Q_UNUSED(db);
    Q_UNUSED(projects);
    Q_UNUSED(sync);
    Q_UNUSED(auth);
    Q_UNUSED(paper);
    Q_UNUSED(translation);
    Q_UNUSED(settings);
    // Connected before the task queue's own quit handler, so pending shares
    // leave before tasks are interrupted.
    if (auto *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &PaperSyncService::flushPendingShares);
}
