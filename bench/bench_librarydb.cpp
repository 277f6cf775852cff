// Speed of the local library store: 10,000 objects written as local changes
// in one transaction, and opening a store that holds 10,000 items (the open
// with its migration, then reading every item of the project as the paper
// list does).
//
//   bench_librarydb [rounds]

#include "library/librarydb.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int Items = 10000;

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

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.at(v.size() / 2);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    QList<double> upsertMs, openMs, openReadMs;
    for (int round = 0; round < rounds; ++round) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("library/library.db"));
        const QString project = QStringLiteral("bench-project");
        {
            LibraryDb db(path, nullptr);
            QList<QString> ids;
            for (int i = 0; i < Items; ++i)
                ids.append(QUuid::createUuid().toString(QUuid::WithoutBraces));
            QElapsedTimer clock;
            clock.start();
            QSqlDatabase connection = QSqlDatabase::database(db.connectionName());
            connection.transaction();
            for (int i = 0; i < Items; ++i)
                db.localUpsert(project, ids[i], QStringLiteral("item"), item(i), false, QStringLiteral("u1"));
            connection.commit();
            upsertMs.append(clock.nsecsElapsed() / 1e6);
        }
        {
            QElapsedTimer clock;
            clock.start();
            LibraryDb db(path, nullptr);
            openMs.append(clock.nsecsElapsed() / 1e6);
            const int n = db.objectsOfType(project, QStringLiteral("item"), false).size();
            openReadMs.append(clock.nsecsElapsed() / 1e6);
            if (n != Items) {
                std::fprintf(stderr, "read %d items, expected %d\n", n, Items);
                return 1;
            }
        }
    }
    std::printf("10000 upserts in one transaction: median %.1f ms (of %d)\n", median(upsertMs), rounds);
    std::printf("open with 10000 items: median %.1f ms; open and read every item: median %.1f ms\n", median(openMs),
        median(openReadMs));
    return 0;
}
