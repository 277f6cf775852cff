/*
 * Saves a pending-task file of 130 resumable library analyses when the application becomes
 * available, so that the services built afterwards start with them in their queue.
 */
#include "qmlservicessetup.h"
#include "tasks/taskstore.h"

#include <QJsonObject>
#include <QtQuickTest>

// The last run left 130 library analyses unfinished, laid down before the
// services read them: more than the lists show.
class Setup : public QmlServicesSetup
{
    Q_OBJECT

public Q_SLOTS:
    void applicationAvailable()
    {
        QmlServicesSetup::applicationAvailable();
        QList<PendingTask> entries;
        for (int i = 1; i <= 130; ++i) {
            PendingTask task;
            task.id = QStringLiteral("p%1").arg(i);
            task.spec.kind = Tasks::Kind::LibraryAnalysis;
            task.spec.title = QStringLiteral("Library analysis %1").arg(i);
            // The task's own id as the exclusive key keeps the entries from counting as duplicates
            // of one another.
            task.spec.exclusiveKey = task.id;
            task.spec.resume = QJsonObject { { QStringLiteral("run"), i } };
            entries.append(task);
        }
        // Without the file the tests would run against an empty queue, so the run stops here.
        if (!TaskStore::save(entries))
            qFatal("the pending-task file could not be written");
    }

protected:
    void addHelpers(QQmlEngine *, Settings *, AppServices *) override { }
};

QUICK_TEST_MAIN_WITH_SETUP(vellora_manypending, Setup)

#include "setup.moc"
