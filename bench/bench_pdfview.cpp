// GUI-thread cost of the page view while it scrolls and while a selection is
// dragged with the edge auto-scroll, on a generated 300-page two-column PDF
// at 200 % zoom. Each frame moves the view by one step; the step's own work
// (scroll, table layout, new pages, selection highlights) is timed on the GUI
// thread, and so is the interval between two presented frames (rendering
// included, which the scene graph does on its own thread where it can).
//
// Usage: bench_pdfview [pages] [frames] [zoom]   (run under Xvfb or offscreen)

#include "pdffixtures.h"

#include "paper/pdfselectionmodel.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPdfDocument>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// The names docUrl, selection and zoom are not defined in this scene. They are context properties
// that main() sets before it loads the text, so a renamed one has to change in both places.
constexpr const char *viewQml = R"(
import QtQuick
import QtQuick.Pdf
import Vellora

Item {
    width: 1000
    height: 800
    PdfDocument {
        id: doc
        source: docUrl
    }
    AiPdfView {
        objectName: "view"
        anchors.fill: parent
        document: doc
        selectionModel: selection
        renderScale: zoom
    }
}
)";

// Samples in the order they were measured. print() sorts a copy, so the order in ms is kept, and
// prints nothing for an empty set, which has no last element to read.
struct Stats
{
    std::vector<double> ms;
    void print(const char *label) const
    {
        if (ms.empty())
            return;
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        // The position is cut down to a whole index, with no interpolation: of 200 samples the
        // median is index 99 (0.5 * 199 = 99.5) and p95 is index 189.
        const auto at = [&sorted](double q) { return sorted[size_t(q * double(sorted.size() - 1))]; };
        double sum = 0;
        for (double v : sorted)
            sum += v;
        std::printf("  %-34s n=%4zu  mean %6.2f  median %6.2f  p95 %6.2f  max %6.2f ms\n", label, sorted.size(),
            sum / double(sorted.size()), at(0.5), at(0.95), sorted.back());
    }
};

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    const int pages = argc > 1 ? std::atoi(argv[1]) : 300;
    const int frames = argc > 2 ? std::atoi(argv[2]) : 400;
    const double zoom = argc > 3 ? std::atof(argv[3]) : 2.0;

    QTemporaryDir dir;
    const QString pdfPath = dir.filePath(QStringLiteral("long.pdf"));
    const QString qmlPath = dir.filePath(QStringLiteral("bench.qml"));
    if (!PdfFixtures::writeTextPdf(pdfPath, PdfFixtures::twoColumnDocument(pages)))
        return 1;
    QFile qml(qmlPath);
    if (!qml.open(QIODevice::WriteOnly) || qml.write(viewQml) < 0)
        return 1;
    // Closing flushes the buffered text to disk; the QML engine reads the file by its path below.
    qml.close();

    QPdfDocument document;
    document.load(pdfPath);
    // The selection works on a document of its own, beside the one the scene loads from the same
    // file. Both objects are declared before the window, so they outlive the scene that refers to
    // them.
    PdfSelectionModel selection(&document);
    selection.setDocumentSource(pdfPath, QString());

    QQuickView window;
    // Lets "import Vellora" resolve from the program's resources; it has to come before
    // setSource().
    window.engine()->addImportPath(QStringLiteral(":/qt/qml"));
    window.rootContext()->setContextProperty(QStringLiteral("docUrl"), QUrl::fromLocalFile(pdfPath));
    window.rootContext()->setContextProperty(QStringLiteral("selection"), &selection);
    window.rootContext()->setContextProperty(QStringLiteral("zoom"), zoom);
    window.setSource(QUrl::fromLocalFile(qmlPath));
    if (window.status() != QQuickView::Ready)
        return 1;
    window.resize(1000, 800);
    window.show();

    QQuickItem *view = window.rootObject()->findChild<QQuickItem *>(QStringLiteral("view"));
    QQuickItem *table = view->findChild<QQuickItem *>(QStringLiteral("pageTable"));
    QObject *layer = view->findChild<QObject *>(QStringLiteral("selectionLayer"));
    if (!view || !table || !layer)
        return 1;

    Stats scrollStep, scrollFrame, selectStep, selectExtend, selectFrame;
    QElapsedTimer frameClock;
    int frame = -1;
    bool selecting = false;
    QElapsedTimer sinceSwap;

    // One step per presented frame: scroll, then (in the second half) extend
    // a selection at the bottom edge, as the edge auto-scroll does.
    auto step = [&] {
        // The first presented frame makes this 0. That call takes no sample and moves nothing: it
        // waits 1.5 s for the view to settle, then starts the clock and asks for the next frame.
        ++frame;
        if (frame == 0) {
            QTimer::singleShot(1500, &app, [&] {
                frameClock.start();
                window.update();
            });
            return;
        }
        // With 400 frames, steps 1 to 200 scroll and steps 201 to 400 select.
        const bool second = frame > frames / 2;
        // Frame 1 is left out because no step came before it to be timed.
        if (frame > 1)
            (second ? selectFrame : scrollFrame).ms.push_back(frameClock.nsecsElapsed() / 1e6);
        frameClock.restart();
        // One call past the last step, so that the last step's frame interval is still recorded
        // above.
        if (frame > frames) {
            QCoreApplication::quit();
            return;
        }
        if (second && !selecting) {
            selecting = true;
            // Back to the top, so that the first page is in view when the selection begins. This
            // runs before the step's timer starts and is not in its figure.
            table->setProperty("contentY", 0);
            QMetaObject::invokeMethod(
                &selection, "beginAt", Q_ARG(int, 0), Q_ARG(QPointF, QPointF(60, 100)), Q_ARG(int, 1));
        }
        QElapsedTimer timer;
        timer.start();
        table->setProperty("contentY", table->property("contentY").toDouble() + (second ? 28 : 60));
        // Does the pending layout now, inside the timed step, instead of leaving it to the next
        // frame.
        table->ensurePolished();
        if (second) {
            QElapsedTimer extend;
            extend.start();
            // Four pixels above the bottom edge, y = 796 in a view 800 high. Arguments of a QML
            // function without declared types are passed as QVariant.
            QMetaObject::invokeMethod(layer, "extendAt", Q_ARG(QVariant, 400.0), Q_ARG(QVariant, view->height() - 4));
            selectExtend.ms.push_back(extend.nsecsElapsed() / 1e6);
            // This extra work and its printing fall inside the step's timer, so select step times
            // are higher when the variable is set.
            if (qEnvironmentVariableIsSet("BENCH_PARTS")) {
                QElapsedTimer part;
                part.start();
                const QString text = selection.text();
                const double textMs = part.nsecsElapsed() / 1e6;
                part.restart();
                const int page = selection.startPage();
                int polys = 0;
                for (int p = page; p < page + 3; ++p)
                    polys += selection.polygonsOnPage(p).size();
                std::printf("text %.2f ms (%lld chars), polygons of 3 pages %.2f ms (%d)\n", textMs,
                    qlonglong(text.size()), part.nsecsElapsed() / 1e6, polys);
            }
        }
        (second ? selectStep : scrollStep).ms.push_back(timer.nsecsElapsed() / 1e6);
        // Requests the next frame, whose swap calls step again; without it the run would stall
        // until the timeout.
        window.update();
    };
    // The scene graph may emit frameSwapped on its render thread. The queued connection brings
    // step to the GUI thread, where items may be touched.
    QObject::connect(&window, &QQuickWindow::frameSwapped, &app, step, Qt::QueuedConnection);

    // Ends a run that stops getting frames after two minutes. The figures gathered so far are
    // still printed, and the exit code is 2.
    QTimer::singleShot(120000, &app, [] { QCoreApplication::exit(2); });
    const int rc = app.exec();
    // A complete run ends with frame at frames + 1, so this prints the number of steps made.
    std::printf("page view, %d pages at %.0f %% zoom, 1000x800, %d frames\n", pages, zoom * 100, frame - 1);
    scrollStep.print("scroll step (layout, new pages)");
    scrollFrame.print("frame interval, scrolling");
    selectStep.print("select step (scroll + extend)");
    selectExtend.print("  of which extend + highlights");
    selectFrame.print("frame interval, selecting");
    std::printf("  selected characters at the end: %lld\n", qlonglong(selection.text().size()));
    return rc;
}
