// Opening a long paper: time until its first page can render, and the
// longest stall of the GUI thread while the built-in splitter runs in the
// background.
#include "core/jsonsettingsformat.h"
#include "paper/papercontroller.h"
#include "pdffixtures.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    configureSettingsStore();

    const int pages = argc > 1 ? QByteArray(argv[1]).toInt() : 300;
    const QString path = home.filePath(QStringLiteral("long.pdf"));
    if (!PdfFixtures::writeTextPdf(path, PdfFixtures::twoColumnDocument(pages))) {
        std::fprintf(stderr, "could not write the fixture\n");
        return 1;
    }

    PaperController paper;
    paper.setAutoSegment(true);

    QElapsedTimer clock;
    clock.start();
    paper.openPdf(QUrl::fromLocalFile(path));
    const QImage first = paper.renderPage(0, 1280);
    const double firstPageMs = clock.nsecsElapsed() / 1e6;

    // The GUI thread's longest gap between 5 ms ticks while extraction runs.
    qint64 longestGap = 0;
    QElapsedTimer tick;
    tick.start();
    QTimer probe;
    probe.setInterval(5);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, tick.restart());
    });
    probe.start();
    const int measureSeconds = argc > 2 ? QByteArray(argv[2]).toInt() : 10;
    QTimer::singleShot(measureSeconds * 1000, &app, &QCoreApplication::quit);
    QObject::connect(&paper, &PaperController::extractingChanged, &app, [&] {
        if (!paper.isExtracting())
            app.quit();
    });
    app.exec();

    std::printf("%d-page PDF: first page renderable after %.1f ms (image %s)\n", pages, firstPageMs,
                first.isNull() ? "null" : "ok");
    std::printf("longest GUI-thread gap while the splitter ran (%s): %lld ms (target < 50 ms)\n",
                paper.isExtracting() ? "still running at the end" : "finished", longestGap);
    return 0;
}
