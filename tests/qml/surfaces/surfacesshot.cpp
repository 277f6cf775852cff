// Shows the reading surfaces over a generated paper, with paragraphs,
// translations, a selection and a card, and saves a picture of them:
//   surfaces_screenshot <output.png> [delay in ms] [zoom] [dark]
// Run it under Xvfb with the xcb platform to see real fonts.
#include "screenshotapp.h"
#include "standintranslation.h"
#include "surfaceshelper.h"

#include "app/appservices.h"
#include "core/settings.h"
#include "paper/papercontroller.h"
#include "paper/pdfselectionmodel.h"
#include "paperopenwait.h"

#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

int main(int argc, char *argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: surfaces_screenshot <output.png> [delay in ms]\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    const QString output = QString::fromLocal8Bit(argv[1]);
    // Text that is not a number becomes 0, and then both timers below are due at once.
    const int delayMs = argc > 2 ? std::atoi(argv[2]) : 2500;
    const double zoom = argc > 3 ? std::atof(argv[3]) : 1.0;
    // Dark is recognised only as the fourth argument, so delay and zoom have to be given before
    // it.
    ScreenshotApp::prepare(app, argc > 4 && qstrcmp(argv[4], "dark") == 0);
    Settings settings;
    AppServices services(&settings);
    StandInTranslation translation;
    StandInPaperSync paperSync;
    SurfacesHelper helper(services.paperController()->blocks());

    QQuickView view;
    services.attach(view.engine()->rootContext());
    view.engine()->addImportPath(QStringLiteral(":/qt/qml"));
    // The context properties are set before setSource, because the bindings look these names up as
    // the QML loads.
    view.rootContext()->setContextProperty(QStringLiteral("translation"), &translation);
    view.rootContext()->setContextProperty(QStringLiteral("paperSync"), &paperSync);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setSource(QUrl::fromLocalFile(QStringLiteral(SURFACES_HARNESS_QML)));
    // A local file loads within setSource, so any status but Ready here is a failure rather than a
    // load still under way.
    if (view.status() != QQuickView::Ready)
        return 1;
    view.resize(1400, 860);
    view.show();

    PaperController *paper = services.paperController();
    if (!openPaperAndWait(paper, helper.textPdf(4)))
        return 1;
    // Each map goes through SurfacesHelper::setBlocks, which fills in what is left out: the last
    // row has no kind or status and becomes an idle paragraph.
    helper.setBlocks({
        QVariantMap { { "page", 0 }, { "kind", 1 }, { "text", "1 Left Section" },
            { "translation", "1 Linker Abschnitt" }, { "status", 3 } },
        QVariantMap { { "page", 0 },
            { "text",
                "The model learns a mapping from the input space to a representation whose dimension "
                "grows with the number of layers, and the loss falls as $L \\propto n^{-1/2}$." },
            { "translation",
                "Das Modell lernt eine Abbildung vom Eingaberaum in eine Darstellung, deren Dimension mit "
                "der Zahl der Schichten wächst; der Verlust fällt wie $L \\propto n^{-1/2}$." },
            { "status", 3 }, { "origin", "Mira" } },
        QVariantMap { { "page", 0 }, { "kind", 2 }, { "text", "Figure 1: Training error against the sample size." },
            { "status", 2 } },
        QVariantMap { { "page", 0 },
            { "text", "We report the results of three runs on each data set and give the mean and spread." },
            { "status", 4 }, { "error", "The model returned an empty translation." } },
        QVariantMap { { "page", 1 }, { "kind", 1 }, { "text", "3 Left Section" }, { "status", 1 } },
        QVariantMap { { "page", 1 }, { "text", "A second page starts here, and its first paragraph is still idle." } },
    });
    // The counters agree with the six rows above: two carry a translation and one an error. The
    // last 1 is the background count.
    translation.setProgress(true, 2, 6, 1, 1);
    paperSync.setLabels(QStringLiteral("Mira"), QStringLiteral("The project handed you Mira's paragraphs."));

    // Half the delay lets the page load and lay out, and the other half lets the selection and
    // card be drawn. At the default, that is 1250 ms and then 2500 ms from the start.
    QTimer::singleShot(delayMs / 2, &app, [&] {
        // A selection over part of the first column, and one pinned card.
        auto *selection = view.rootContext()->contextProperty(QStringLiteral("pdfSelection")).value<QObject *>();
        // The methods are called by name, so the strings and argument types must match their
        // declarations. A mismatch shows at run time, not when compiling.
        QMetaObject::invokeMethod(selection, "beginAt", Q_ARG(int, 0), Q_ARG(QPointF, QPointF(60, 100)), Q_ARG(int, 1));
        QMetaObject::invokeMethod(selection, "extendTo", Q_ARG(int, 0), Q_ARG(QPointF, QPointF(200, 160)));
        // The zoom is applied only when the root object exposes its view as pdfView.
        if (auto *pdfView = view.rootObject()->property("pdfView").value<QObject *>())
            pdfView->setProperty("renderScale", zoom);
        const int id = translation.translateSelection(QStringLiteral("selected words"), 0);
        // Moves the row that translateSelection has just added from "translating" to "done", so
        // the card shows its text.
        translation.updateSnippet(id, QStringLiteral("done"),
            QStringLiteral("Die ausgewählten Wörter, übersetzt: eine kurze Passage aus der linken Spalte."), QString());
    });
    QTimer::singleShot(delayMs, &app, [&] {
        // The image format follows from the suffix of the output name.
        const bool saved = view.grabWindow().save(output);
        if (!saved)
            std::fprintf(stderr, "could not save %s\n", qPrintable(output));
        // Ends the event loop below, and this code becomes the return value of main.
        QCoreApplication::exit(saved ? 0 : 1);
    });
    return app.exec();
}
