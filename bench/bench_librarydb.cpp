// Speed of the local library store: 10,000 objects written as local changes
// in one transaction, and opening a store that holds 10,000 items (the open
// with its migration, then reading every item of the project as the paper
// list does). Then, with an attachment for three items in four (half of
// them named by the item, the rest only by its paper), the look-up of the
// items the project has no PDF of, and of the files of 2,500 papers, as the
// check for PDFs that did not go up makes them.
//
//   bench_librarydb [rounds]

#include "benchprobes.h"
#include "library/itemrows.h"
#include "library/librarydb.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

// The printed lines at the end spell out 10000 and 2500, so they must change together with this
// number.
constexpr int Items = 10000;

// The paper id is one of six letters repeated 64 times (item 7 gets all b), so many items share an
// id. Where ids must differ, the caller replaces it.
QJsonObject item(int i)
{
    return QJsonObject {
        { QStringLiteral("title"), QStringLiteral("A study of attention in long documents, part %1").arg(i) },
        { QStringLiteral("creators"), QJsonArray { QStringLiteral("Ada Lovelace"), QStringLiteral("Alan Turing") } },
        { QStringLiteral("year"), QStringLiteral("2024") },
        { QStringLiteral("publication"), QStringLiteral("Journal of Reading Machines") },
        { QStringLiteral("paperId"), QString(64, QLatin1Char('a' + i % 6)) },
        { QStringLiteral("doi"), QStringLiteral("10.1234/jrm.%1").arg(i) },
        { QStringLiteral("localPath"), QStringLiteral("/home/reader/papers/paper-%1.pdf").arg(i) },
    };
}

// CPU time of the process: the figures hold on a busy machine too.
double cpuMs()
{
    // This clock adds up all threads of the process, so work done off the main thread counts too.
    // 2 s and 500,000,000 ns give 2500 ms.
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Text that is not a number reads as 0 and becomes 1, so each median has at least one figure.
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    QList<double> upsertMs, openMs, openReadMs, upsertCpu, openCpu, openReadCpu, withoutMs, withoutCpu, filesMs,
        filesCpu;
    for (int round = 0; round < rounds; ++round) {
        // A new directory each round makes the first store start empty. It is declared before the
        // stores, so it is removed only after they are closed.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("library/library.db"));
        const QString project = QStringLiteral("bench-project");
        {
            LibraryDb db(path, nullptr);
            QList<QString> ids;
            QList<QJsonObject> items;
            // Ids and JSON are built before the clock starts, which leaves only the writes in the
            // figure.
            for (int i = 0; i < Items; ++i) {
                ids.append(QUuid::createUuid().toString(QUuid::WithoutBraces));
                items.append(item(i));
            }
            const double cpu = cpuMs();
            QElapsedTimer clock;
            clock.start();
            // The transaction is begun on the store's own connection, looked up by name, so that
            // the writes of localUpsert fall inside it.
            QSqlDatabase connection = QSqlDatabase::database(db.connectionName());
            connection.transaction();
            for (int i = 0; i < Items; ++i)
                db.localUpsert(project, ids[i], QStringLiteral("item"), items[i], false, QStringLiteral("u1"));
            // The commit comes before the clock is read, so its cost belongs to the figure.
            connection.commit();
            upsertMs.append(clock.nsecsElapsed() / 1e6);
            upsertCpu.append(cpuMs() - cpu);
        }
        {
            const double cpu = cpuMs();
            QElapsedTimer clock;
            clock.start();
            // The constructor opens the file, so both clocks must already be running here.
            LibraryDb db(path, nullptr);
            openMs.append(clock.nsecsElapsed() / 1e6);
            openCpu.append(cpuMs() - cpu);
            const int n = db.objectsOfType(project, QStringLiteral("item"), false).size();
            // The clock is not restarted after the open, so this figure contains it: 5 ms to open
            // and 45 ms here would mean 40 ms of reading.
            openReadMs.append(clock.nsecsElapsed() / 1e6);
            openReadCpu.append(cpuMs() - cpu);
            // A read that came back short would look fast, so a wrong count ends the run instead
            // of giving a figure.
            if (n != Items) {
                std::fprintf(stderr, "read %d items, expected %d\n", n, Items);
                return 1;
            }
        }
        {
            LibraryDb db(path, nullptr);
            // A second project in the same file: the 10,000 items written earlier stay beside it,
            // and the look-ups must leave them out to pass the checks below.
            const QString files = QStringLiteral("files-project");
            QStringList papers;
            QSqlDatabase connection = QSqlDatabase::database(db.connectionName());
            connection.transaction();
            for (int i = 0; i < Items; ++i) {
                const QString itemId = QUuid::createUuid().toString(QUuid::WithoutBraces);
                // The number in hex, padded to 64 digits (255 ends in ff), gives every item a
                // paper id of its own, so an attachment matches one paper only.
                const QString paperId = QString::number(i, 16).rightJustified(64, QLatin1Char('0'));
                papers.append(paperId);
                QJsonObject data = item(i);
                data.insert(QStringLiteral("paperId"), paperId);
                db.localUpsert(files, itemId, QStringLiteral("item"), data, false, QStringLiteral("u1"));
                // Items 3, 7, 11 and so on get no attachment, which makes exactly 2,500 of 10,000.
                if (i % 4 == 3)
                    continue;
                // An odd item's attachment carries a random item id that matches nothing, so only
                // the paper id leads back to it. That is 2,500 attachments; the other 5,000 name
                // their item.
                const QJsonObject attachment {
                    { QStringLiteral("itemId"), i % 2 ? QUuid::createUuid().toString(QUuid::WithoutBraces) : itemId },
                    { QStringLiteral("paperId"), paperId }, { QStringLiteral("sha256"), paperId },
                    { QStringLiteral("storageKey"), QStringLiteral("blobs/") + paperId }
                };
                db.localUpsert(files, QUuid::createUuid().toString(QUuid::WithoutBraces), QStringLiteral("attachment"),
                    attachment, false, QStringLiteral("u1"));
            }
            connection.commit();
            QElapsedTimer clock;
            double cpu = cpuMs();
            clock.start();
            // A look-up that returns no value counts as 0 items and so fails the check below.
            const int without = int(db.itemsWithoutAttachment(files).value_or(OrderedItems()).objects.size());
            withoutMs.append(clock.nsecsElapsed() / 1e6);
            withoutCpu.append(cpuMs() - cpu);
            if (without != Items / 4) {
                std::fprintf(stderr, "%d items without a PDF, expected %d\n", without, Items / 4);
                return 1;
            }
            // Both clocks start afresh, so this look-up is measured apart from the one before.
            cpu = cpuMs();
            clock.restart();
            const qsizetype named
                = db.filesOfPapers(files, papers.mid(0, Items / 4)).value_or(QHash<QString, QStringList>()).size();
            filesMs.append(clock.nsecsElapsed() / 1e6);
            filesCpu.append(cpuMs() - cpu);
            // One entry is expected for each paper asked about, including the 625 among the first
            // 2,500 that were given no attachment.
            if (named != Items / 4) {
                std::fprintf(stderr, "files of %lld papers, expected %d\n", static_cast<long long>(named), Items / 4);
                return 1;
            }
        }
    }
    std::printf("medians of %d rounds, wall clock (CPU time of the process)\n", rounds);
    std::printf("10000 upserts in one transaction: %.1f ms (%.1f ms)\n", median(upsertMs), median(upsertCpu));
    std::printf("open with 10000 items: %.1f ms (%.1f ms)\n", median(openMs), median(openCpu));
    std::printf("open and read every item: %.1f ms (%.1f ms)\n", median(openReadMs), median(openReadCpu));
    std::printf("items without a PDF among 10000: %.1f ms (%.1f ms)\n", median(withoutMs), median(withoutCpu));
    std::printf("files of 2500 papers: %.1f ms (%.1f ms)\n", median(filesMs), median(filesCpu));
    return 0;
}
