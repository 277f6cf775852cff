// Shows the research pane over a realistic project held by the scripted
// analysis service and saves one picture per tab, one of the category
// system with a category opened, one of the split dialog, one of an
// empty tab while another analysis runs, and one of the export dialog:
//   research_screenshot <output folder> [width] [dark|light] [zh]
// Run it under Xvfb with the xcb platform to see real fonts.
#include "screenshotapp.h"
#include "scriptedresearch.h"

#include "app/appservices.h"
#include "app/translators.h"
#include "core/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <functional>

// Items made by a Repeater have no QObject parent, so the search walks the
// visual tree.
static QQuickItem *findItem(QQuickItem *item, const QString &name)
{
    if (item->objectName() == name)
        return item;
    const QList<QQuickItem *> children = item->childItems();
    for (QQuickItem *child : children) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

int main(int argc, char *argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: research_screenshot <output folder> [width] [dark|light] [zh]\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    const QDir output(QString::fromLocal8Bit(argv[1]));
    const int width = argc > 2 ? std::atoi(argv[2]) : 440;
    ScreenshotApp::prepare(app, argc > 3 && qstrcmp(argv[3], "dark") == 0);
    Translators translators;
    if (argc > 4 && qstrcmp(argv[4], "zh") == 0)
        translators.install(QStringLiteral("zh_CN"));
    Settings settings;
    AppServices services(&settings);
    ScriptedResearch research;
    if (!research.loadProject(QStringLiteral(RESEARCH_SAMPLE_JSON)))
        return 1;
    research.setState({}, true, 9, {});
    research.setStale(QStringLiteral("consensus"), true);
    research.setReplacedNotice(QStringLiteral("map"),
        QCoreApplication::translate("LibraryAnalysisService",
            "Your version was replaced: %1 generated this at the same time, later. Yours is under Earlier versions "
            "(⋯).")
            .arg(QStringLiteral("bob@example.org")));
    // A version put back from the earlier ones, and two runs of "Generate
    // all" that failed.
    research.setRestored(
        QStringLiteral("map"), QStringLiteral("ann@example.org"), QStringLiteral("2026-03-02T09:15:00Z"));
    // A category system she edited after it was made.
    research.setEdited(
        QStringLiteral("taxonomy"), QStringLiteral("ann@example.org"), QStringLiteral("2026-03-03T10:20:00Z"));
    research.setRunError(QStringLiteral("coverage"),
        QStringLiteral("The model's answer did not have the form asked for: “disclaimer” is missing."), true);
    research.setRunError(QStringLiteral("opportunities"), QStringLiteral("The model service is overloaded."), true);

    QQuickView view;
    services.attach(view.engine()->rootContext());
    view.engine()->addImportPath(QStringLiteral(":/qt/qml"));
    view.rootContext()->setContextProperty(QStringLiteral("research"), &research);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    QQmlComponent component(view.engine());
    component.setData("import Vellora\nResearchPane {}", QUrl());
    auto *pane = qobject_cast<QQuickItem *>(component.create(view.rootContext()));
    if (!pane) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    view.setContent(QUrl(), &component, pane);
    // Transitions only slow the pictures down and may be caught half-way.
    QQmlExpression(qmlContext(pane), pane, QStringLiteral("Theme.animMs = 0")).evaluate();
    view.resize(width, 940);
    view.show();

    auto *tabs = pane->property("tabs").value<QObject *>();
    QList<std::function<void()>> steps;
    QStringList names;
    for (int i = 0; i < 7; ++i) {
        steps.append([tabs, i] { tabs->setProperty("currentIndex", i); });
        names.append(QStringLiteral("tab%1.png").arg(i));
    }
    steps.append([tabs, pane] {
        tabs->setProperty("currentIndex", 0);
        QQuickItem *row = findItem(pane, QStringLiteral("category_1a2b3c4d-5e6"));
        if (QQuickItem *expander = row ? findItem(row, QStringLiteral("expander")) : nullptr)
            QMetaObject::invokeMethod(expander, "clicked");
    });
    names.append(QStringLiteral("categories-open.png"));
    steps.append([pane] {
        QMetaObject::invokeMethod(pane, "beginSplit", Q_ARG(QVariant, QStringLiteral("1a2b3c4d-5e6")),
            Q_ARG(QVariant, QStringLiteral("Detecting partly hidden objects")));
    });
    names.append(QStringLiteral("split.png"));
    steps.append([pane, tabs, &research] {
        if (QObject *dialog = pane->findChild<QObject *>(QStringLiteral("splitDialog")))
            QMetaObject::invokeMethod(dialog, "close");
        research.reset();
        research.setState(QStringLiteral("map"), false, 1, {});
        tabs->setProperty("currentIndex", 4);
    });
    names.append(QStringLiteral("empty-running.png"));
    steps.append([pane] {
        if (QQuickItem *button = findItem(pane, QStringLiteral("exportButton")))
            QMetaObject::invokeMethod(button, "clicked");
    });
    names.append(QStringLiteral("export.png"));

    int step = 0;
    QTimer timer;
    timer.setInterval(700);
    QObject::connect(&timer, &QTimer::timeout, &app, [&] {
        // Each tick saves what the last step showed, then takes the next.
        if (step > 0) {
            const QString file = output.filePath(names.at(step - 1));
            if (!view.grabWindow().save(file))
                std::fprintf(stderr, "could not save %s\n", qPrintable(file));
        }
        if (step == steps.size()) {
            QCoreApplication::quit();
            return;
        }
        steps.at(step++)();
    });
    timer.start();
    return app.exec();
}
