// Folder pane counts over a large tree: 20,000 files (three in four of them
// PDFs) in 400 folders, opened in the folder model; the time until the open
// folder's count lands and the longest stretch the GUI thread was held
// meanwhile (the walk runs on the thread pool).
//
//   bench_folderscan [rounds]

#include "benchprobes.h"
#include "library/library.h"

#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int Files = 20000;
constexpr int Folders = 400;

void makeTree(const QString &root)
{
    for (int i = 0; i < Files; ++i) {
        const QString dir = root + QStringLiteral("/group%1/set%2").arg(i % 20).arg(i % Folders);
        if (i < Folders)
            QDir().mkpath(dir);
        QFile f(dir + (i % 4 == 3 ? QStringLiteral("/notes%1.txt") : QStringLiteral("/paper%1.pdf")).arg(i));
        f.open(QIODevice::WriteOnly);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QStandardPaths::setTestModeEnabled(true);
    QGuiApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    QTemporaryDir dir;
    makeTree(dir.path());
    for (int round = 0; round < rounds; ++round) {
        Library library;
        library.close();
        StallProbe probe;
        QElapsedTimer clock;
        probe.start();
        clock.start();
        library.openFolder(QUrl::fromLocalFile(dir.path()));
        int count = library.pdfCountUnder(QModelIndex());
        waitUntil([&] { return (count = library.pdfCountUnder(QModelIndex())) >= 0; }, &library,
            SIGNAL(scanRevisionChanged()));
        const double ms = clock.nsecsElapsed() / 1e6;
        // A sub-folder answered from the cached scan.
        QElapsedTimer sub;
        sub.start();
        const QString first = dir.path() + QStringLiteral("/group0");
        QModelIndex index = static_cast<QFileSystemModel *>(library.model())->index(first);
        int subCount = library.pdfCountUnder(index);
        waitUntil(
            [&] { return (subCount = library.pdfCountUnder(index)) >= 0; }, &library, SIGNAL(scanRevisionChanged()));
        const double subMs = sub.nsecsElapsed() / 1e6;
        const double stall = probe.stopMs();
        std::printf("round %d: %d PDFs counted in %.1f ms; sub-folder (%d PDFs) in %.2f ms; GUI thread longest gap "
                    "%.1f ms (own work %.1f ms)\n",
            round + 1, count, ms, subCount, subMs, stall, probe.longestCpuMs());
    }
    return 0;
}
