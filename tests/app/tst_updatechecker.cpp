/*
 * Drives the update checker end to end against a loopback HTTP server that the test object itself
 * owns. A typical test registers a manifest and an installer answer, lets the checker read the
 * manifest, starts the download, and then looks at the error text, the download folder and what
 * reached the launcher. The server lives for the whole run, while settings and checker are built
 * afresh around each test row. Order matters: answers are registered before the request that needs
 * them, and the manifest is read before a download is asked for. The launcher is process-wide, so
 * a test that may reach the hand-off installs its own first.
 */
#include "app/installerhandoff.h"
#include "core/jsonsettingsformat.h"
#include "core/settings.h"
#include "app/updatechecker.h"
#include "filesizelimit.h"
#include "loopbackhttpserver.h"
#include "memorysecretstore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include "testwaits.h"

namespace {

// Builds the manifest by joining text, with no escaping, so arguments must already be fit for
// JSON. The checksum and size sit inside the platform entry: without a download address they are
// dropped, and an empty one is left out rather than written as an empty value.
QByteArray manifest(const QByteArray &version, const QByteArray &downloadUrl = {}, const QByteArray &sha256 = {},
    const QByteArray &size = {})
{
    QByteArray windows;
    if (!downloadUrl.isEmpty()) {
        windows = ",\"platforms\":{\"windows-x64\":{\"downloadUrl\":\"" + downloadUrl + "\"";
        if (!sha256.isEmpty())
            windows += ",\"sha256\":\"" + sha256 + "\"";
        // Written without quotes, so "20000" becomes the JSON number 20000 and not a string.
        if (!size.isEmpty())
            windows += ",\"size\":" + size;
        windows += "}}";
    }
    return "{\"latestVersion\":\"" + version + "\",\"releaseNotes\":\"Notes\",\"releaseDate\":\"2026-12-01\"" + windows
        + "}";
}

// An answer that goes on for far longer than any test waits, a piece at a
// time (the pieces share one buffer).
LoopbackHttpServer::Response endlessAnswer(int pieceBytes, int pauseMs)
{
    // With 16 KiB pieces and a 20 ms pause, 5000 pieces make about 82 MB spread over some 100
    // seconds; with 4 KiB and 50 ms it is about 250 seconds. A test using this must end the
    // transfer itself.
    const QByteArray piece(pieceBytes, 'x');
    return LoopbackHttpServer::Response::chunked(QList<QByteArray>(5000, piece), pauseMs);
}

} // namespace

// Qt Test calls the private slots as tests in the order they are declared, pairing each one with
// the slot of the same name ending in _data for its rows. The helpers at the end are plain private
// methods, so they are not run as tests.
class TestUpdateChecker : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Runs once before the first test, so the settings and secret stores are set up before any
        // Settings object exists. If listening fails here, Qt Test runs none of the tests.
        configureSettingsStore();
        MemorySecretStore::install();
        QVERIFY(m_server.listen());
    }

    void cleanupTestCase()
    {
        // The launchers installed by the tests capture locals by reference, which are gone once
        // their test returns. An empty launcher drops the last of them.
        InstallerHandoff::setLauncher({});
        MemorySecretStore::uninstall();
    }

    void init()
    {
        // The server outlives each test, so its request log is emptied here for the request counts
        // to start from zero.
        m_server.clearRequests();
        m_settings = std::make_unique<Settings>();
        m_settings->setUpdateManifestUrl(m_server.url(QStringLiteral("/manifest.json")).toString());
        m_checker = std::make_unique<UpdateChecker>(m_settings.get());
    }

    void cleanup()
    {
        // The checker was given a raw pointer to the settings, so it goes first. A test may
        // already have reset it, and resetting an empty pointer does nothing.
        m_checker.reset();
        m_settings.reset();
    }

    void comparesVersions_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("newer");
        QTest::newRow("same") << "1.3.29" << false;
        QTest::newRow("trailing zero") << "1.3.29.0" << false;
        QTest::newRow("patch") << "1.3.30" << true;
        QTest::newRow("minor") << "1.4" << true;
        QTest::newRow("major") << "2" << true;
        // Parts compare as numbers: 3 is below 29, so 1.3.3 is older. Compared as text it would
        // come out newer, since "3" sorts after "2".
        QTest::newRow("older") << "1.3.3" << false;
        // Text that does not begin with a number is not taken as a version, even where the digits
        // after the letter would be higher.
        QTest::newRow("letter first") << "v2.0" << false;
        QTest::newRow("empty") << "" << false;
    }

    void comparesVersions()
    {
        QFETCH(QString, version);
        QFETCH(bool, newer);
        QCOMPARE(UpdateChecker::isNewer(version, QStringLiteral("1.3.29")), newer);
    }

    void followsOnlySafeAddresses_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");
        // Plain http passes for the loopback host alone, which is also what lets these tests use
        // their own server. Other hosts need https.
        QTest::newRow("https") << "https://example.org/m.json" << true;
        QTest::newRow("http remote") << "http://example.org/m.json" << false;
        QTest::newRow("http loopback") << "http://127.0.0.1:8080/m.json" << true;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        // The scheme is fine, but three slashes leave the host empty, which is refused as well.
        QTest::newRow("no host") << "https:///x" << false;
    }

    void followsOnlySafeAddresses()
    {
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        QCOMPARE(UpdateChecker::isAllowedAddress(QUrl(url)), allowed);
    }

    void readsTheManifest()
    {
        m_server.addResponse(
            "GET", QStringLiteral("/manifest.json"), LoopbackHttpServer::Response::json(200, manifest("1.3.30")));
        // The wait below counts just an emission that arrives while it runs. It therefore relies
        // on checkFinished coming from the event loop and not from inside checkNow().
        QSignalSpy finished(m_checker.get(), &UpdateChecker::checkFinished);
        m_checker->checkNow();
        m_checker->checkNow(); // in flight: no second request
        QVERIFY(m_checker->isChecking());
        QVERIFY(finished.wait());
        QCOMPARE(m_server.requestCount(), 1);
        QCOMPARE(m_server.requests().first().header("User-Agent"), QByteArray("Vellora/1.3.29"));
        QVERIFY(!m_checker->isChecking());
        QVERIFY(m_checker->isUpdateAvailable());
        QCOMPARE(m_checker->latestVersion(), QStringLiteral("1.3.30"));
        QCOMPARE(m_checker->releaseDate(), QStringLiteral("2026-12-01"));
        QVERIFY(m_checker->downloadUrl().isEmpty());
        QVERIFY(m_checker->lastError().isEmpty());

        // Without a download address the update cannot be installed here.
        QSignalSpy state(m_checker.get(), &UpdateChecker::downloadStateChanged);
        m_checker->downloadAndInstall();
        // Counted straight after the call, so this covers a state change made within
        // downloadAndInstall() itself.
        QCOMPARE(state.count(), 0);
    }

    void reportsBadManifests_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        // Valid JSON of the wrong shape, as opposed to the next row, which does not parse. That
        // row's expected text stops at the colon because the parser's own reason follows it.
        QTest::newRow("array") << QByteArray("[1,2]") << "Manifest is not a JSON object.";
        QTest::newRow("garbage") << QByteArray("{oops") << "Manifest is not valid JSON: ";
        QTest::newRow("no version") << QByteArray("{\"releaseNotes\":\"x\"}") << "Manifest is missing latestVersion.";
    }

    void reportsBadManifests()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        m_server.addResponse("GET", QStringLiteral("/manifest.json"), LoopbackHttpServer::Response::json(200, body));
        QSignalSpy finished(m_checker.get(), &UpdateChecker::checkFinished);
        m_checker->checkNow();
        QVERIFY(finished.wait());
        QVERIFY2(m_checker->lastError().startsWith(error), qPrintable(m_checker->lastError()));
        // The final full stop must be there even when the message ends in text from the JSON
        // parser.
        QVERIFY2(m_checker->lastError().endsWith(u'.'), qPrintable(m_checker->lastError()));
        QVERIFY(!m_checker->isUpdateAvailable());
    }

    // A server that takes the request and never answers ends the check with
    // a reason instead of leaving "Checking…" for the rest of the run.
    void aSilentServerEndsTheCheck()
    {
        m_server.addResponse("GET", QStringLiteral("/manifest.json"), LoopbackHttpServer::Response::stall());
        // Far below the 5000 ms waited for the signal, so it is the checker's own timeout that
        // ends the check and not the test's.
        m_checker->setManifestTimeout(300);
        QSignalSpy finished(m_checker.get(), &UpdateChecker::checkFinished);
        m_checker->checkNow();
        QVERIFY(m_checker->isChecking());
        QVERIFY(finished.wait(5000));
        QVERIFY(!m_checker->isChecking());
        QVERIFY2(m_checker->lastError().startsWith(QStringLiteral("The update server did not answer")),
            qPrintable(m_checker->lastError()));
        QVERIFY(!m_checker->isUpdateAvailable());
    }

    void dismissalLastsForTheRun()
    {
        QSignalSpy dismissed(m_checker.get(), &UpdateChecker::dismissedChanged);
        m_checker->dismiss();
        m_checker->dismiss();
        // The second call changes nothing and so emits nothing. The check that follows finds a
        // much higher version, and the dismissal still stands.
        QCOMPARE(dismissed.count(), 1);
        m_server.addResponse(
            "GET", QStringLiteral("/manifest.json"), LoopbackHttpServer::Response::json(200, manifest("9.0")));
        QSignalSpy finished(m_checker.get(), &UpdateChecker::checkFinished);
        m_checker->checkNow();
        QVERIFY(finished.wait());
        QVERIFY(m_checker->isDismissed());
    }

    void downloadsAndHandsOver()
    {
        QString handedProgram;
        QStringList handedArguments;
        // Records the call and reports failure, so nothing is started and the path after a refused
        // hand-off can be checked too.
        InstallerHandoff::setLauncher([&](const QString &program, const QStringList &arguments) {
            handedProgram = program;
            handedArguments = arguments;
            return InstallerHandoff::Result { false, QStringLiteral("not here") };
        });

        const auto [installer, sha] = installerOf(200000);
        QVERIFY(publish(QStringLiteral("/setup.exe"), installer, sha));
        QSignalSpy state(m_checker.get(), &UpdateChecker::downloadStateChanged);
        m_checker->downloadAndInstall();
        QVERIFY(m_checker->isDownloading());
        QTRY_VERIFY_WITH_TIMEOUT(!handedProgram.isEmpty(), TestWaits::SlowMs);
        QCOMPARE(QFileInfo(handedProgram).fileName(), QStringLiteral("Vellora-Setup-1.4.0.exe"));
        // The first four arguments are fixed, in this order. The fifth is tested by its two ends
        // because the folder between them depends on the machine; value(4) gives an empty string
        // if the list is too short, which fails the check instead of asserting.
        QCOMPARE(handedArguments.mid(0, 4),
            (QStringList { QStringLiteral("/VERYSILENT"), QStringLiteral("/SUPPRESSMSGBOXES"),
                QStringLiteral("/NORESTART"), QStringLiteral("/FORCECLOSEAPPLICATIONS") }));
        QVERIFY(handedArguments.value(4).startsWith(QLatin1String("/LOG=")));
        QVERIFY(handedArguments.value(4).endsWith(QLatin1String("/update-install.log")));
        // A failed hand-off keeps the program running and says why.
        QVERIFY(!m_checker->isInstalling());
        QCOMPARE(m_checker->lastError(), QStringLiteral("not here"));
        // After a failed hand-off the downloaded installer is deleted again.
        QVERIFY(!QFileInfo::exists(handedProgram));
        // At least one change for the start and one for the end; the exact number is left open.
        QVERIFY(state.count() >= 2);
    }

    void platformHandOffReportsWhatItCannotDo()
    {
        // Without a launcher of the test's own the call reaches the platform's code. The path does
        // not exist, so nothing can start on Windows, and other systems refuse with a message.
        InstallerHandoff::setLauncher({});
        const InstallerHandoff::Result result = InstallerHandoff::launch(QStringLiteral("/nonexistent"), {});
#ifdef Q_OS_WIN
        QVERIFY(!result.started);
#else
        QVERIFY(!result.started);
        QVERIFY(result.error.contains(QLatin1String("not available on this platform")));
#endif
    }

    void rejectsBadDownloads_data()
    {
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("sha");
        QTest::addColumn<QString>("error");
        // Tells whether the refusal comes after a request for the installer (true) or from the
        // manifest's values before any request (false).
        QTest::addColumn<bool>("downloads");
        QTest::newRow("missing file") << QByteArray("1.4.0") << 404 << QByteArray(64, 'a')
                                      << "Update download failed: " << true;
        // Sixty-four hex digits are well formed, so the download goes ahead and fails afterwards,
        // when "payload" hashes to something else.
        QTest::newRow("checksum") << QByteArray("1.4.0") << 200 << QByteArray(64, 'a')
                                  << "Update download failed: the file does not match" << true;
        QTest::newRow("no checksum") << QByteArray("1.4.0") << 200 << QByteArray()
                                     << "The update manifest gives no valid SHA-256 checksum" << false;
        // SHA-256 is 32 bytes, so 64 hex digits; 40 digits are too few and are refused up front.
        QTest::newRow("short checksum") << QByteArray("1.4.0") << 200 << QByteArray(40, 'a')
                                        << "The update manifest gives no valid SHA-256 checksum" << false;
        // The version becomes part of the installer's file name, so one holding path separators
        // must be refused before a file is created.
        QTest::newRow("version with a path") << QByteArray("../../x") << 200 << QByteArray(64, 'a')
                                             << "The update manifest names an invalid version" << false;
    }

    void rejectsBadDownloads()
    {
        QFETCH(QByteArray, version);
        QFETCH(int, status);
        QFETCH(QByteArray, sha);
        QFETCH(QString, error);
        QFETCH(bool, downloads);
        bool handed = false;
        // Reports success, so a hand-off that should not happen would show in the flag and not be
        // hidden behind a launch error.
        InstallerHandoff::setLauncher([&](const QString &, const QStringList &) {
            handed = true;
            return InstallerHandoff::Result { true, {} };
        });
        const QByteArray setupUrl = m_server.url(QStringLiteral("/bad.exe")).toString().toUtf8();
        m_server.addResponse("GET", QStringLiteral("/manifest.json"),
            LoopbackHttpServer::Response::json(200, manifest(version, setupUrl, sha)));
        m_server.addResponse(
            "GET", QStringLiteral("/bad.exe"), LoopbackHttpServer::Response::whole(status, QByteArray("payload")));
        QSignalSpy finished(m_checker.get(), &UpdateChecker::checkFinished);
        m_checker->checkNow();
        QVERIFY(finished.wait());
        // The folder the installer goes to, caught while the download runs:
        // a refused download leaves nothing of it behind.
        QString folder;
        // The first folder seen is kept, because downloadFolder() is empty again once the download
        // is over. It stays empty for the rows refused up front.
        connect(m_checker.get(), &UpdateChecker::downloadStateChanged, this, [&] {
            if (folder.isEmpty())
                folder = m_checker->downloadFolder();
        });
        // Drops the manifest request from the log, so the count of zero below speaks for the
        // installer alone.
        m_server.clearRequests();
        m_checker->downloadAndInstall();
        QTRY_VERIFY2(m_checker->lastError().startsWith(error), qPrintable(m_checker->lastError()));
        QVERIFY(!m_checker->isDownloading());
        QVERIFY(!handed);
        if (downloads) {
            QVERIFY2(m_checker->lastError().endsWith(u'.'), qPrintable(m_checker->lastError()));
            QVERIFY(!folder.isEmpty());
            QVERIFY2(!QDir(folder).exists(), qPrintable(folder));
        } else {
            // Refused before anything was fetched or written.
            QVERIFY(folder.isEmpty());
            QCOMPARE(m_server.requestCount(), 0);
        }
        QVERIFY(m_checker->downloadFolder().isEmpty());
    }

    // A download goes no further than the size the manifest gives, or a cap
    // where it gives none; an answer past it is stopped and nothing of it kept.
    void aDownloadPastItsBoundStops_data()
    {
        QTest::addColumn<QByteArray>("size");
        QTest::addColumn<bool>("announced");
        QTest::addColumn<QString>("error");
        const QString bySize = QStringLiteral(
            "Update download failed: the server sent more than the 20000 bytes the update manifest gives for the "
            "installer, so the download was stopped.");
        // The second 16 KiB piece brings the total to 32768 bytes, past 20000. The made-up
        // checksum is not what gets reported: the size stops the download first.
        QTest::newRow("endless answer, size in the manifest") << QByteArray("20000") << false << bySize;
        QTest::newRow("endless answer, no size")
            << QByteArray() << false
            << QStringLiteral("Update download failed: the server sent more than 1 "
                              "MB, more than an installer can be, so the download "
                              "was stopped.");
        // Here the answer is a whole body of 200000 bytes, whose length is announced ahead of it,
        // against 20000 in the manifest. The message is the same as for the endless answer.
        QTest::newRow("announced length past the size") << QByteArray("20000") << true << bySize;
    }

    void aDownloadPastItsBoundStops()
    {
        QFETCH(QByteArray, size);
        QFETCH(bool, announced);
        QFETCH(QString, error);
        bool handed = false;
        InstallerHandoff::setLauncher([&](const QString &, const QStringList &) {
            handed = true;
            return InstallerHandoff::Result { true, {} };
        });
        // Lowers the cap so the row without a size gets there soon: 64 pieces of 16 KiB are
        // exactly 1048576 bytes, and the next one goes past it after roughly 1.3 seconds.
        m_checker->setMaxDownloadBytes(1024 * 1024);
        QVERIFY(publish(QStringLiteral("/big.exe"),
            announced ? installerOf(200000).first : endlessAnswer(16 * 1024, 20), QByteArray(64, 'a'), size));
        m_checker->downloadAndInstall();
        // Read at once, while the download is under way, since the path is needed later to show
        // that the folder is gone.
        const QString folder = m_checker->downloadFolder();
        QVERIFY(!folder.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(m_checker->lastError(), error, TestWaits::SlowMs);
        QVERIFY(!m_checker->isDownloading());
        QVERIFY(!handed);
        QVERIFY2(!QDir(folder).exists(), qPrintable(folder));
    }

    // "Check now" while the installer downloads finds a newer release, of
    // another size and checksum: the download under way is measured against
    // its own release, and hands over that release's installer.
    void aCheckDuringADownloadLeavesItsRelease()
    {
        QByteArray handed;
        InstallerHandoff::setLauncher([&](const QString &program, const QStringList &) {
            // The file is hashed inside the launcher because it is deleted once the hand-off
            // fails. Name and hash are joined, so one comparison covers both; an unreadable file
            // would leave the name alone and fail it.
            QFile file(program);
            if (file.open(QIODevice::ReadOnly))
                handed = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex();
            handed.prepend(QFileInfo(program).fileName().toUtf8() + ' ');
            return InstallerHandoff::Result { false, QStringLiteral("not here") };
        });
        const QByteArray body(200000, 'x');
        const QByteArray sha = QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex();
        auto installer = LoopbackHttpServer::Response::whole(200, body, "application/octet-stream");
        // The server keeps this answer back until releaseHeld() is called with the same name.
        // Waiting for a held count of 1 makes sure the installer has been requested before the
        // second check starts.
        installer.heldAs = QStringLiteral("installer");
        QVERIFY(publish(QStringLiteral("/setup-1.4.0.exe"), installer, sha, QByteArray::number(body.size())));
        m_checker->downloadAndInstall();
        QTRY_COMPARE_WITH_TIMEOUT(m_server.heldCount(QStringLiteral("installer")), 1, TestWaits::SlowMs);

        const QByteArray newer = m_server.url(QStringLiteral("/setup-1.5.0.exe")).toString().toUtf8();
        // Both values would betray a mix-up: 200000 bytes exceed the 10000 given here, and the
        // checksum of repeated b's does not match the body.
        m_server.addResponse("GET", QStringLiteral("/manifest.json"),
            LoopbackHttpServer::Response::json(200, manifest("1.5.0", newer, QByteArray(64, 'b'), "10000")));
        QSignalSpy finished(m_checker.get(), &UpdateChecker::checkFinished);
        m_checker->checkNow();
        QVERIFY(finished.wait());
        QCOMPARE(m_checker->latestVersion(), QStringLiteral("1.5.0"));
        QVERIFY(m_checker->isDownloading());

        QVERIFY(m_server.releaseHeld(QStringLiteral("installer")));
        QTRY_VERIFY_WITH_TIMEOUT(!m_checker->isDownloading(), TestWaits::SlowMs);
        // This is the launcher's own text, so the download passed its size and checksum tests and
        // got as far as the hand-off.
        QCOMPARE(m_checker->lastError(), QStringLiteral("not here"));
        QCOMPARE(handed, "Vellora-Setup-1.4.0.exe " + sha);
    }

    // Quitting during the download leaves no half-written installer behind.
    void aQuitRemovesThePartialInstaller()
    {
        QVERIFY(publish(QStringLiteral("/slow.exe"), endlessAnswer(4096, 50), QByteArray(64, 'a')));
        m_checker->downloadAndInstall();
        const QString folder = m_checker->downloadFolder();
        const QString installer = folder + QStringLiteral("/Vellora-Setup-1.4.0.exe");
        // Waits for bytes on disk, so there is a partial file to remove. A new QFileInfo on each
        // poll avoids a remembered size, and a file not yet created counts as size 0.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(installer).size() > 0, TestWaits::SlowMs);
        QVERIFY(m_checker->isDownloading());
        // Destroying the checker stands in for quitting. The removal has to be complete when the
        // destructor returns, as no event loop runs between this and the checks.
        m_checker.reset();
        QVERIFY2(!QFileInfo::exists(installer), qPrintable(installer));
        QVERIFY2(!QDir(folder).exists(), qPrintable(folder));
    }

    // The disk refuses the installer part-way: that is what the reader is
    // told, not that the release does not match its checksum.
    void aWriteTheDiskRefusesIsSaidAsOne()
    {
        bool handed = false;
        InstallerHandoff::setLauncher([&](const QString &, const QStringList &) {
            handed = true;
            return InstallerHandoff::Result { true, {} };
        });
        // The checksum is the right one and 300000 bytes are well over the 65536 allowed below, so
        // the failed write is the one reason for an error.
        const auto [installer, sha] = installerOf(300000);
        QVERIFY(publish(QStringLiteral("/setup.exe"), installer, sha));
        QString folder;
        {
            // The block keeps the limit to the download alone. Without the isSet() check, a limit
            // that did not take hold would show up later as a puzzling missing error.
            const FileSizeLimit limit(64 * 1024);
            QVERIFY(limit.isSet());
            m_checker->downloadAndInstall();
            folder = m_checker->downloadFolder();
            QTRY_VERIFY_WITH_TIMEOUT(!m_checker->isDownloading(), TestWaits::SlowMs);
        }
        // Ends at the colon because the system's reason comes next and varies. The folder is shown
        // with the platform's own separators, so the expected text converts it too.
        const QString expected = QStringLiteral("Update download failed: the installer could not be written to %1: ")
                                     .arg(QDir::toNativeSeparators(folder));
        QVERIFY2(m_checker->lastError().startsWith(expected), qPrintable(m_checker->lastError()));
        QVERIFY2(m_checker->lastError().endsWith(u'.'), qPrintable(m_checker->lastError()));
        QVERIFY(!handed);
        QVERIFY2(!QDir(folder).exists(), qPrintable(folder));
    }

private:
    // Publishes version 1.4.0 with its installer answered at path, and
    // reads the manifest.
    bool publish(const QString &path, const LoopbackHttpServer::Response &installer, const QByteArray &sha,
        const QByteArray &size = {})
    {
        // Must come before downloadAndInstall(), which works from the manifest read here. The
        // result is false if checkFinished does not arrive within the default five seconds; true
        // says the check ended, not that the manifest was accepted.
        const QByteArray setupUrl = m_server.url(path).toString().toUtf8();
        m_server.addResponse("GET", QStringLiteral("/manifest.json"),
            LoopbackHttpServer::Response::json(200, manifest("1.4.0", setupUrl, sha, size)));
        m_server.addResponse("GET", path, installer);
        QSignalSpy finished(m_checker.get(), &UpdateChecker::checkFinished);
        m_checker->checkNow();
        return finished.wait();
    }

    // An installer of that many bytes, whole, and its checksum.
    static std::pair<LoopbackHttpServer::Response, QByteArray> installerOf(int bytes)
    {
        // The hash is 64 lowercase hex digits taken from the same bytes the server sends, so a
        // download of this answer passes the checksum test.
        const QByteArray body(bytes, 'x');
        return { LoopbackHttpServer::Response::whole(200, body, "application/octet-stream"),
            QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex() };
    }

    // Members are destroyed in reverse order, so the checker goes before the settings and both
    // before the server, even if cleanup() did not run.
    LoopbackHttpServer m_server;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<UpdateChecker> m_checker;
};

// Supplies main() with an application object, whose event loop the waits above depend on. The moc
// file is included because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestUpdateChecker)
#include "tst_updatechecker.moc"
