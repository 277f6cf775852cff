#pragma once

#include "app/appservices.h"
#include "core/jsonsettingsformat.h"
#include "core/settings.h"
#include "library/authcontroller.h"
#include "library/librarydb.h"
#include "library/projectcontroller.h"
#include "memorysecretstore.h"

#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickStyle>
#include <QQuickWindow>

#include <cstdio>

// The program's real services on a QML engine, as the pane benchmarks run
// them: the settings in the program's store, the secrets in memory, the
// Fusion style. Made after the application object.
class BenchServices
{
    // Before anything reads the settings or registers with QML; once in the
    // process, which may build the services again to time a start.
    struct Ground
    {
        Ground()
        {
            static const bool laid = [] {
                configureSettingsStore();
                MemorySecretStore::install();
                QQuickStyle::setStyle(QStringLiteral("Fusion"));
                AppServices::registerQmlTypes();
                return true;
            }();
            Q_UNUSED(laid);
        }
    } m_ground;

public:
    BenchServices()
    {
        engine.addImportPath(QStringLiteral(":/qt/qml"));
        services.attach(engine.rootContext());
        db = service<LibraryDb>("libraryDb");
    }

    // The service the QML sees under this name.
    template<typename T> T *service(const char *name) const
    {
        return qobject_cast<T *>(engine.rootContext()->contextProperty(name).value<QObject *>());
    }

    // A project of the bench's own becomes the current one, as after a
    // sign-in; false, said on stderr, if it did not.
    bool openProject(const QString &projectId)
    {
        db->replaceProjects({ { projectId, QStringLiteral("Bench"), QString(), QStringLiteral("owner"), 1 } });
        // The project controller reads the cache again, as on every sign-in change.
        Q_EMIT service<AuthController>("auth")->authenticatedChanged();
        if (service<ProjectController>("projects")->currentId() != projectId) {
            std::fprintf(stderr, "the project did not become current\n");
            return false;
        }
        return true;
    }

    // An object of the project as a pull stores it, with its row of the
    // interpretation index when it is one.
    static void storeAsPulled(LibraryDb &db, const SyncObject &object)
    {
        db.upsertFromServer(object);
        PaperAnalysisIndexRow row;
        if (LibraryDb::paperAnalysisRowFor(object, row))
            db.indexPaperAnalysis(row);
    }

    // The window of the scene; null, said on stderr, if it did not load.
    QQuickWindow *load(const char *scene)
    {
        engine.loadData(scene);
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
        if (!window)
            std::fprintf(stderr, "the scene did not load\n");
        return window;
    }

    Settings settings;
    AppServices services { &settings };
    QQmlApplicationEngine engine;
    LibraryDb *db = nullptr;
};
