// Scrolls a 300-page PDF at 150 % in the reading pane, through the window's
// own wheel router and paging keys, with the real page view and services,
// and reports how long the GUI thread worked per frame: handling the scroll
// event, then polishing, synchronising and rendering the frame.
//   QT_QPA_PLATFORM=offscreen QSG_RENDER_LOOP=basic bench_pagescroll [steps] [bare]

#include "app/appservices.h"
#include "core/jsonsettingsformat.h"
#include "core/settings.h"
#include "benchprobes.h"
#include "frameprobe.h"
#include "memorysecretstore.h"
#include "pdffixtures.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

// The aliases on the window make the pane and the document readable from C++ with property(),
// which is how main reaches them.
const char *scene = R"(
import QtQuick
import QtQuick.Pdf
import Vellora

Window {
    width: 1000
    height: 900
    visible: true
    property alias pane: pane
    property alias document: doc
    PdfDocument {
        id: doc
    }
    ReadingPane {
        id: pane
        anchors.fill: parent
        document: doc
        tabList: null
    }
}
)";

// The plain Item offers the same pdfView, readingPage and pdfViewport properties that main reads
// from the reading pane, so the set-up and the report work unchanged for both scenes.
const char *bareScene = R"(
import QtQuick
import QtQuick.Pdf
import Vellora

Window {
    width: 1000
    height: 900
    visible: true
    property alias pane: pane
    property alias document: doc
    PdfDocument {
        id: doc
    }
    Item {
        id: pane
        anchors.fill: parent
        property alias pdfView: view
        property int readingPage: view.currentPage
        property Item pdfViewport: pane
        AiPdfView {
            id: view
            anchors.fill: parent
            document: doc
        }
    }
}
)";

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    // Of the default 600 steps, 400 are wheel notches and 200 are Page Down.
    const int steps = argc > 1 ? std::atoi(argv[1]) : 600;
    // "bare": the page view alone, scrolled by writing its position, to
    // tell the window's share of the work from the view's.
    const bool bare = argc > 2 && qstrcmp(argv[2], "bare") == 0;
    configureSettingsStore();
    MemorySecretStore::install();
    // The style and the QML types must be in place before the engine loads a scene that uses them.
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    AppServices::registerQmlTypes();

    QTemporaryDir dir;
    const QString pdfPath = dir.filePath(QStringLiteral("long.pdf"));
    if (!PdfFixtures::writeTextPdf(pdfPath, PdfFixtures::twoColumnDocument(300))) {
        std::fprintf(stderr, "could not write the PDF\n");
        return 1;
    }

    // Declared in this order so that the engine is destroyed first, while the services and
    // settings its context may refer to still exist.
    Settings settings;
    AppServices services(&settings);
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral(":/qt/qml"));
    // Attached before loading, so that the scene's bindings find the services when they are first
    // evaluated.
    services.attach(engine.rootContext());
    engine.loadData(bare ? QByteArray(bareScene) : QByteArray(scene));
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
    if (!window) {
        std::fprintf(stderr, "the scene did not load\n");
        return 1;
    }
    QObject *pane = window->property("pane").value<QObject *>();
    QObject *document = window->property("document").value<QObject *>();
    document->setProperty("source", QUrl::fromLocalFile(pdfPath));

    // Looked up afresh on each call, since the view may not exist yet when the waiting starts; the
    // condition below tests for null before reading the row count.
    const auto view = [pane] { return pane->property("pdfView").value<QObject *>(); };
    if (!waitFor([&] { return view() && view()->property("pageRows").toInt() == 300; }, 30000)) {
        std::fprintf(stderr, "the pages were not laid out\n");
        return 1;
    }
    view()->setProperty("renderScale", 1.5);
    // The condition never holds, so this just lets events run for half a second and the change of
    // scale settle before the probe is created.
    waitFor([] { return false; }, 500);

    FrameProbe probe(window);
    // A reference, not a copy: the loop below watches this list grow.
    const QList<double> &frames = probe.frames();

    auto *viewItem = qobject_cast<QQuickItem *>(view());
    const QPointF centre = viewItem->mapToScene(QPointF(viewItem->width() / 2, viewItem->height() / 2));
    QList<double> events;
    QList<double> eventCpu;
    QList<double> perStep;
    for (int i = 0; i < steps; ++i) {
        // Taken before the event is sent, so that a frame drawn while it is being handled also
        // counts as this step's.
        const qsizetype framesBefore = frames.size();
        QElapsedTimer step;
        step.start();
        const double cpuStart = threadCpuMs();
        if (bare) {
            QObject *v = view();
            // Every third step is a large one: three steps move the view by 100 + 100 + 852 =
            // 1052.
            v->setProperty("viewportY", v->property("viewportY").toDouble() + (i % 3 == 2 ? 852 : 100));
        } else if (i % 3 == 2) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_PageDown, Qt::NoModifier);
            // Keys sent to a window go to its active focus item, so the viewport takes focus
            // first. This call falls within the measured event time.
            QMetaObject::invokeMethod(
                window->property("pane").value<QObject *>()->property("pdfViewport").value<QObject *>(),
                "forceActiveFocus");
            QCoreApplication::sendEvent(window, &press);
            QCoreApplication::sendEvent(window, &release);
        } else {
            // An angle of -120 is one notch downwards. The pixel delta is empty and there is no
            // scroll phase, as with an ordinary mouse wheel.
            QWheelEvent wheel(centre, window->mapToGlobal(centre), QPoint(), QPoint(0, -120), Qt::NoButton,
                Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(window, &wheel);
        }
        // sendEvent returns only after the event is handled, so this is the full handling time. It
        // is read before the wait for the frame, which must not count.
        const double eventMs = step.nsecsElapsed() / 1e6;
        events.append(eventMs);
        eventCpu.append(threadCpuMs() - cpuStart);
        waitFor([&] { return frames.size() > framesBefore; }, 2000);
        // Only work is added up, not the idle time between: a 3 ms event followed by a 5 ms frame
        // is recorded as 8 ms.
        perStep.append(eventMs + frames.last());
    }
    // Let the last pages arrive and be drawn.
    waitFor([] { return false; }, 500);

    const double y = view()->property("viewportY").toDouble();
    // The page is counted from 0, so the report adds 1.
    const int page = pane->property("readingPage").toInt();
    std::printf(
        "graphics: %s, pages: 300 at 150%%, steps: %d (wheel notches and Page Down), ended at y %.0f, page %d\n",
        window->rendererInterface()->graphicsApi() == QSGRendererInterface::Software ? "software" : "rhi", steps, y,
        page + 1);
    // These figures cover every frame the probe recorded, including those drawn as late pages
    // arrived, so the count need not equal the number of steps.
    std::printf("frames: %lld, frame work ms: median %.2f, p95 %.2f, p99 %.2f, max %.2f\n",
        static_cast<long long>(frames.size()), percentile(frames, 0.5), percentile(frames, 0.95),
        percentile(frames, 0.99), percentile(frames, 1.0));
    // 16 ms is roughly the time one frame has at 60 Hz.
    std::printf("scroll event + its frame ms: median %.2f, p95 %.2f, p99 %.2f, max %.2f; over 16 ms: %lld of %lld\n",
        percentile(perStep, 0.5), percentile(perStep, 0.95), percentile(perStep, 0.99), percentile(perStep, 1.0),
        static_cast<long long>(std::count_if(perStep.begin(), perStep.end(), [](double v) { return v > 16.0; })),
        static_cast<long long>(perStep.size()));
    // Each step appends once to all three lists, so one index names the same step in each. An
    // event time well above its CPU time means the thread was waiting or was not scheduled, rather
    // than computing.
    for (qsizetype i = 0; i < perStep.size(); ++i) {
        if (perStep.at(i) > 16.0)
            std::printf("  step %lld: %.2f ms (event %.2f ms, of it on the CPU %.2f ms)\n", static_cast<long long>(i),
                perStep.at(i), events.at(i), eventCpu.at(i));
    }
    return 0;
}
