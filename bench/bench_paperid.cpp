// Time of the paper id of a 50 MiB file: the first call (the file is read and
// hashed; its first 4 MiB are in the page cache after the first round) and the
// memoised repeat for the unchanged file.
//
//   bench_paperid [rounds]

#include "core/paperid.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 20;

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("paper.pdf"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        QByteArray chunk(1024 * 1024, Qt::Uninitialized);
        for (int mib = 0; mib < 50; ++mib) {
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(chunk.data()), chunk.size() / 4);
            f.write(chunk);
        }
    }

    // Each spelling of the path is its own memo key, so each first call hashes.
    QList<double> firstMs;
    QString spelled = dir.path();
    for (int i = 0; i < rounds; ++i) {
        spelled += QStringLiteral("/.");
        const QString p = spelled + QStringLiteral("/paper.pdf");
        QElapsedTimer t;
        t.start();
        const QString id = paperIdForFile(p);
        firstMs.append(t.nsecsElapsed() / 1e6);
        if (id.size() != 64)
            return 1;
    }

    constexpr int Repeats = 100000;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < Repeats; ++i) {
        if (paperIdForFile(path).isEmpty())
            return 1;
    }
    const double memoMs = t.nsecsElapsed() / 1e6 / Repeats;

    std::sort(firstMs.begin(), firstMs.end());
    std::printf(
        "paper id of a 50 MiB file, %d first calls: min %.2f ms, median %.2f ms, max %.2f ms (target < 30 ms)\n",
        rounds, firstMs.first(), firstMs.at(firstMs.size() / 2), firstMs.last());
    std::printf("memoised call, mean of %d: %.4f ms (target < 0.1 ms)\n", Repeats, memoMs);
    return 0;
}
