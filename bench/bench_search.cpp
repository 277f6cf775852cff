// Speed of the library search: 10,000 items in one project, each with a
// title, a 150-word abstract, a publication and authors, indexed as the sync
// engine indexes them; then searches of the kinds a reader types, through
// SearchService (match text, the store's ranked query with snippets, and the
// title and file of each hit). Also the cost of re-indexing one item in a
// full index.
//
//   bench_search [rounds]

#include "benchprobes.h"
#include "library/apiclient.h"
#include "library/authcontroller.h"
#include "library/librarydb.h"
#include "library/projectcontroller.h"
#include "library/searchservice.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int Items = 10000;
constexpr int AbstractWords = 150;

// A vocabulary with a long tail: a few words are in almost every abstract,
// most are rare, as in real text.
QStringList vocabulary()
{
    QStringList words = { QStringLiteral("the"), QStringLiteral("of"), QStringLiteral("and"), QStringLiteral("in"),
        QStringLiteral("we"), QStringLiteral("model"), QStringLiteral("results"), QStringLiteral("show"),
        QStringLiteral("neural"), QStringLiteral("retrieval"), QStringLiteral("sleep"), QStringLiteral("memory"),
        QStringLiteral("graph"), QStringLiteral("attention"), QStringLiteral("learning"), QStringLiteral("data") };
    QRandomGenerator rng(7);
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz";
    for (int i = 0; i < 20000; ++i) {
        QString w;
        const int len = 4 + rng.bounded(8);
        for (int c = 0; c < len; ++c)
            w += QLatin1Char(letters[rng.bounded(26)]);
        words.append(w);
    }
    return words;
}

QString pick(const QStringList &words, QRandomGenerator &rng)
{
    // Zipf-like: the index is skewed towards the front of the list.
    const double u = rng.generateDouble();
    return words.at(std::min<qsizetype>(words.size() - 1, static_cast<qsizetype>(std::pow(words.size(), u)) - 1));
}

} // namespace

int main(int argc, char **argv)
{
    // Settings and the credential store of the services stay in the temporary folder.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 20;

    LibraryDb db(home.filePath(QStringLiteral("library/library.db")), nullptr);
    const QString project = QStringLiteral("bench-project");
    db.replaceProjects({ { project, QStringLiteral("Bench"), QString(), QStringLiteral("owner"), 1 } });
    ApiClient api;
    AuthController auth(&api);
    ProjectController projects(&api, &auth, &db);
    if (projects.currentId() != project || !db.isFtsAvailable()) {
        std::fprintf(stderr, "no current project or no FTS5\n");
        return 1;
    }
    SearchService search(&db, &projects);

    const QStringList words = vocabulary();
    QRandomGenerator rng(11);
    QString knownPhrase;
    QElapsedTimer clock;
    clock.start();
    QSqlDatabase connection = QSqlDatabase::database(db.connectionName());
    connection.transaction();
    for (int i = 0; i < Items; ++i) {
        QStringList text;
        for (int w = 0; w < AbstractWords; ++w)
            text.append(pick(words, rng));
        const QString id = QStringLiteral("item-%1").arg(i);
        const QString title = QStringLiteral("%1 %2 %3 for %4")
                                  .arg(pick(words, rng), pick(words, rng), pick(words, rng), pick(words, rng));
        const QString abstract = text.join(QLatin1Char(' '));
        if (i == Items / 2)
            knownPhrase = text.mid(60, 5).join(QLatin1Char(' '));
        const QJsonObject data { { QStringLiteral("title"), title }, { QStringLiteral("abstract"), abstract },
            { QStringLiteral("publication"), QStringLiteral("Journal of Reading Machines") },
            { QStringLiteral("creators"),
                QJsonArray { QStringLiteral("Ada Lovelace"), QStringLiteral("Alan Turing") } },
            { QStringLiteral("localPath"), QStringLiteral("/home/reader/papers/paper-%1.pdf").arg(i) } };
        db.localUpsert(project, id, QStringLiteral("item"), data, false, QStringLiteral("u1"));
        db.indexDoc(id, project, QStringLiteral("item"),
            QStringList { title, abstract, QStringLiteral("Journal of Reading Machines"),
                QStringLiteral("Ada Lovelace"), QStringLiteral("Alan Turing") }
                .join(QLatin1Char(' ')));
    }
    connection.commit();
    const double buildMs = clock.nsecsElapsed() / 1e6;

    // Inside one transaction, as a pulled page is applied, so that the
    // figure is the index work and not the commit to disk.
    connection.transaction();
    clock.restart();
    constexpr int Reindexed = 1000;
    for (int r = 0; r < Reindexed; ++r)
        db.indexDoc(QStringLiteral("item-%1").arg(r * 7), project, QStringLiteral("item"),
            QStringLiteral("re-indexed title %1").arg(r));
    const double reindexMs = clock.nsecsElapsed() / 1e6 / Reindexed;
    connection.commit();

    const QList<std::pair<const char *, QString>> queries = {
        { "one letter typed (prefix of most words)", QStringLiteral("a") },
        { "a word in nearly every item", QStringLiteral("the") },
        { "two common words, the last a prefix", QStringLiteral("neural ret") },
        { "an author's family name (every item)", QStringLiteral("Turing") },
        { "five words from one abstract", knownPhrase },
        { "operator-looking text", QStringLiteral("memory AND NOT (sleep") },
    };
    std::printf("%d items, %d-word abstracts; index built in %.0f ms; re-indexing one item: %.2f ms\n", Items,
        AbstractWords, buildMs, reindexMs);
    std::printf("search through SearchService, median and worst of %d rounds (wall clock):\n", rounds);
    for (const auto &[label, query] : queries) {
        QList<double> ms;
        qsizetype hits = 0;
        for (int r = 0; r < rounds; ++r) {
            clock.restart();
            hits = search.search(query).size();
            ms.append(clock.nsecsElapsed() / 1e6);
        }
        std::printf("  %-42s %3lld hits  %7.2f ms  (worst %.2f ms)\n", label, static_cast<long long>(hits), median(ms),
            *std::max_element(ms.cbegin(), ms.cend()));
    }
    return 0;
}
