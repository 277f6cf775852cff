/*
 * Exercises KeychainSecretStore where its requests cannot succeed, checking both the replies it
 * gives and what is left on disk. A write and then a read are started, their callbacks collect
 * replies once the event loop runs, and afterwards the files under the config, data and home
 * directories are searched for the secret. A second test destroys the store while a read is
 * pending and expects silence.
 */
#include "core/jsonsettingsformat.h"
#include "core/keychainsecretstore.h"
#include "testsupport.h"
#include "testwaits.h"

#include <qt6keychain/keychain.h>

#include <QDirIterator>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

// The test environment has no session bus, so no credential store runs: the
// backend must report failure, and must never fall back to a plain-text file.
class TestKeychainSecretStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A failure here skips the tests below, which matters because one of them reads every file
        // under the home directory.
        QVERIFY(TestSupport::isIsolated());
        configureSettingsStore();
    }

    void noStoreMeansFailureNotPlaintext()
    {
        const QString secret = QStringLiteral("sk-must-never-reach-a-file-4711");
        KeychainSecretStore store;
        QList<SecretStore::Reply> replies;
        store.writeSecret(QStringLiteral("llm/apiKey"), secret,
            [&replies](const SecretStore::Reply &reply) { replies.append(reply); });
        QVERIFY(replies.isEmpty()); // never answers from inside the call
        // The pending job is found as a child of the store, so this must come before the event
        // loop gets a chance to finish it.
        const auto jobs = store.findChildren<QKeychain::Job *>();
        QCOMPARE(jobs.size(), 1);
        QCOMPARE(jobs.first()->service(), QStringLiteral("vellora"));
        QCOMPARE(jobs.first()->key(), QStringLiteral("llm/apiKey"));
        QVERIFY(!jobs.first()->insecureFallback());
        QTRY_COMPARE_WITH_TIMEOUT(replies.size(), 1, TestWaits::SlowMs);
        QCOMPARE(replies.first().status, SecretStore::Status::Failed);
        QVERIFY(!replies.first().errorText.isEmpty());

        store.readSecret(
            QStringLiteral("llm/apiKey"), [&replies](const SecretStore::Reply &reply) { replies.append(reply); });
        // Replies accumulate in one list, so the read is answered when the count reaches 2, the
        // write's reply being the first.
        QTRY_COMPARE_WITH_TIMEOUT(replies.size(), 2, TestWaits::SlowMs);
        QVERIFY(replies.last().status != SecretStore::Status::Ok);
        QVERIFY(replies.last().secret.isEmpty());

        const QStringList roots { QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation),
            QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation), QDir::homePath() };
        for (const QString &root : roots) {
            // Hidden is needed to see dot files and to descend into dot directories such as
            // .config. A root nested in another is merely searched twice.
            QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                QFile file(it.next());
                QVERIFY(file.open(QIODevice::ReadOnly));
                QVERIFY2(!file.readAll().contains(secret.toUtf8()), qPrintable(file.fileName()));
            }
        }
    }

    void destroyedStoreAnswersNothing()
    {
        bool answered = false;
        {
            KeychainSecretStore store;
            store.readSecret(
                QStringLiteral("llm/apiKey"), [&answered](const SecretStore::Reply &) { answered = true; });
        }
        // Runs the event loop so that a late reply would have time to arrive. There is no signal
        // to wait for when nothing should happen, hence the fixed delay.
        QTest::qWait(200);
        QVERIFY(!answered);
    }
};

QTEST_GUILESS_MAIN(TestKeychainSecretStore)
#include "tst_keychainsecretstore.moc"
