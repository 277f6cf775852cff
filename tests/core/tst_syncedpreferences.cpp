/*
 * Checks how preferences received as JSON are taken into Settings. Most tests hand applySyncable()
 * a small object and then read the outcome back through syncableValues(), a getter, a signal spy
 * or configGeneration(). The settings store and the secret store are shared by the whole run, so
 * init() empties the settings before each test. The last test follows the API keys further, into
 * the clients built from the resulting endpoints, and shows that a key is held back until its new
 * endpoint is confirmed.
 */
#include "core/jsonsettingsformat.h"
#include "core/layoutpresets.h"
#include "core/settings.h"
#include "core/syncedpreferences.h"
#include "llm/llmclient.h"
#include "llm/llmclientfactory.h"
#include "memorysecretstore.h"

#include <QJsonDocument>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include "testwaits.h"

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills the table for the
// slot of the same name, which then runs once per row.
class TestSyncedPreferences : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Runs once, before the first init() opens a QSettings. The secret store installed next
        // stays in place until cleanupTestCase().
        configureSettingsStore();
        MemorySecretStore::install();
    }

    void cleanupTestCase() { MemorySecretStore::uninstall(); }

    // Runs before every test and every data row. Without it a value could leak into the next row:
    // "font as bool" expects the untouched 14, while the row before it leaves 15.
    void init()
    {
        QSettings store;
        store.clear();
        store.sync();
    }

    void keysLeaveSecretsAndMachineChoicesOut()
    {
        const QStringList keys = Settings::syncableKeys();
        // The size and both ends are pinned, so adding or removing a syncable key means changing
        // the number here and in the check of the values below.
        QCOMPARE(keys.size(), 30);
        QCOMPARE(keys.first(), QStringLiteral("llm/provider"));
        QCOMPARE(keys.last(), QStringLiteral("layouts/presets"));
        for (const char *local : {"llm/apiKey", "llm/translationApiKey", "updates/manifestUrl", "grobid/url",
                                  "privacy/crashReportsOptIn", "ui/remoteMode", "chat/inputHeight"})
            QVERIFY2(!keys.contains(QLatin1String(local)), local);

        Settings settings;
        settings.setApiKey(QStringLiteral("sk-secret"));
        // The whole JSON text is searched, so the key would be found under whatever name it had
        // been written.
        const QJsonObject values = settings.syncableValues();
        QCOMPARE(values.keys().size(), 30);
        QVERIFY(!QJsonDocument(values).toJson().contains("sk-secret"));
    }

    void applyingTheDefaultsChangesNothing()
    {
        Settings settings;
        // The spies and the generation are taken before the call, so any signal or step counted
        // below comes from applySyncable() alone.
        QSignalSpy config(&settings, &Settings::configurationChanged);
        QSignalSpy presets(&settings, &Settings::layoutPresetsChanged);
        const int generation = settings.configGeneration();
        settings.applySyncable(Settings::syncableDefaults());
        QCOMPARE(config.count(), 0);
        QCOMPARE(presets.count(), 0);
        QCOMPARE(settings.configGeneration(), generation);
        QCOMPARE(settings.syncableValues(), Settings::syncableDefaults());
    }

    void normalisesOrSkipsReceivedValues_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("received");
        // On an emptied store a value that is skipped shows up as the option's default.
        QTest::addColumn<QJsonValue>("expected"); // the option's value afterwards

        // Spaces around the name and capitals are dropped. An unknown provider leaves "anthropic"
        // in place.
        QTest::newRow("provider upper case") << "llm/provider" << QJsonValue(" OpenAI ") << QJsonValue("openai");
        QTest::newRow("provider unknown") << "llm/provider" << QJsonValue("acme") << QJsonValue("anthropic");
        // Neither another scheme nor plain text is kept as a base URL, and both leave it empty.
        // The https address is kept with its spaces trimmed.
        QTest::newRow("base url ftp") << "llm/baseUrl" << QJsonValue("ftp://x.org") << QJsonValue("");
        QTest::newRow("base url text") << "llm/baseUrl" << QJsonValue("not a url") << QJsonValue("");
        QTest::newRow("base url https") << "llm/baseUrl" << QJsonValue(" https://h.org/v1 ")
                                        << QJsonValue("https://h.org/v1");
        // A number above the range is brought to its upper end, 40 to 32, and a number sent as
        // text is still read.
        QTest::newRow("font above range") << "fonts/chat" << QJsonValue(40) << QJsonValue(32);
        QTest::newRow("font as text") << "fonts/chat" << QJsonValue("15") << QJsonValue(15);
        // The result must be 15: rounding half to even would give 14, which is also what a skipped
        // value leaves.
        QTest::newRow("font rounds half up") << "fonts/chat" << QJsonValue(14.5) << QJsonValue(15);
        QTest::newRow("font as bool") << "fonts/chat" << QJsonValue(true) << QJsonValue(14);
        // Both ends of the range are covered: 3 comes down to 2 and -1 goes up to 0.
        QTest::newRow("temperature above") << "llm/temperature" << QJsonValue(3) << QJsonValue(2);
        QTest::newRow("temperature below") << "llm/temperature" << QJsonValue(-1) << QJsonValue(0);
        QTest::newRow("temperature text") << "llm/temperature" << QJsonValue("0.7") << QJsonValue(0.7);
        QTest::newRow("bool from 1") << "chat/includePaperText" << QJsonValue("1") << QJsonValue(true);
        QTest::newRow("bool from word") << "chat/includePaperText" << QJsonValue("yes") << QJsonValue(false);
        QTest::newRow("language code") << "ui/language" << QJsonValue("zh_CN") << QJsonValue("zh_CN");
        // Only the code form is kept; a language's display name ends as the empty string.
        QTest::newRow("language name") << "ui/language" << QJsonValue("English") << QJsonValue("");
        QTest::newRow("send key capitals") << "chat/sendKey" << QJsonValue("Ctrl-Enter")
                                           << QJsonValue("ctrl-enter");
        QTest::newRow("send key other") << "chat/sendKey" << QJsonValue("shift") << QJsonValue("enter");
        // 1e12 does not fit a 32-bit int. The result is 8192 and not the largest int, so this
        // value is not clamped the way the font size is.
        QTest::newRow("int out of range") << "llm/maxTokens" << QJsonValue(1e12) << QJsonValue(8192);
    }

    void normalisesOrSkipsReceivedValues()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, received);
        QFETCH(QJsonValue, expected);
        Settings settings;
        settings.applySyncable(QJsonObject{{key, received}});
        const QJsonValue actual = settings.syncableValues().value(key);
        // qFuzzyCompare() works relative to the size of its operands and is of no use near zero,
        // so 1 is added to both sides: "temperature below" compares 1 with 1. Other types are
        // compared exactly, as JSON values.
        if (expected.isDouble())
            QVERIFY2(qFuzzyCompare(actual.toDouble() + 1, expected.toDouble() + 1),
                     qPrintable(QString::number(actual.toDouble())));
        else
            QCOMPARE(actual, expected);
    }

    void clearingTheTranslationProviderMovesTheGeneration()
    {
        Settings settings;
        // There must be a provider to clear, or the empty string would change nothing. The
        // generation is read after this setter, so the single step expected below belongs to the
        // clearing.
        settings.setTranslationProvider(QStringLiteral("openai"));
        const int generation = settings.configGeneration();
        settings.applySyncable(QJsonObject{{QStringLiteral("translation/provider"), QString()}});
        QCOMPARE(settings.translationProvider(), QString());
        QCOMPARE(settings.configGeneration(), generation + 1);
    }

    void localOnlyKeysAreIgnored()
    {
        Settings settings;
        settings.applySyncable(QJsonObject{{QStringLiteral("llm/apiKey"), QStringLiteral("k")},
                                           {QStringLiteral("ui/remoteMode"), QStringLiteral("on")}});
        // Both options still read as they do on an emptied store.
        QCOMPARE(settings.apiKey(), QString());
        QCOMPARE(settings.remoteMode(), QStringLiteral("auto"));
    }

    void savedLayoutsArriveThroughTheStore()
    {
        Settings settings;
        LayoutPresets presets;
        // Connected before anything is applied. Sender and receiver live in one thread, so
        // reload() runs inside the signal and names() can be read straight after applySyncable().
        connect(&settings, &Settings::layoutPresetsChanged, &presets, &LayoutPresets::reload);
        QSignalSpy changed(&settings, &Settings::layoutPresetsChanged);

        // Here "presets" is an object where the valid document below has an array, so nothing is
        // taken over and nothing is announced.
        settings.applySyncable(QJsonObject{{QStringLiteral("layouts/presets"), QStringLiteral("{\"presets\":{}}")}});
        QCOMPARE(changed.count(), 0);

        const QString document = QStringLiteral("{\"presets\":[{\"name\":\"Reading\"}],\"version\":1}");
        settings.applySyncable(QJsonObject{{QStringLiteral("layouts/presets"), document}});
        QCOMPARE(changed.count(), 1);
        QCOMPARE(presets.names(), QStringList{QStringLiteral("Reading")});
        // Compared as text, so the document must come back with the same spacing and key order.
        QCOMPARE(settings.syncableValues().value(QStringLiteral("layouts/presets")).toString(), document);

        // The same document again changes nothing.
        settings.applySyncable(QJsonObject{{QStringLiteral("layouts/presets"), document}});
        QCOMPARE(changed.count(), 1);
    }

    void syncedEndpointDoesNotTakeTheKey_data()
    {
        QTest::addColumn<QJsonObject>("prefs");
        // True where the main or the translation client must go without its key.
        QTest::addColumn<bool>("withheld");
        const QString elsewhere = QStringLiteral("http://127.0.0.1:9/v1");
        QTest::newRow("other host") << QJsonObject{{QStringLiteral("llm/provider"), QStringLiteral("openai-compatible")},
                                                   {QStringLiteral("llm/baseUrl"), elsewhere}}
                                    << true;
        // The provider alone is enough to move the endpoint, even with no base URL in the received
        // values.
        QTest::newRow("other provider") << QJsonObject{{QStringLiteral("llm/provider"), QStringLiteral("openai")}}
                                        << true;
        QTest::newRow("translation host") << QJsonObject{{QStringLiteral("translation/provider"),
                                                          QStringLiteral("openai-compatible")},
                                                         {QStringLiteral("translation/baseUrl"), elsewhere}}
                                          << true;
        // Guards the other direction: a new model at the same endpoint must not cost the user a
        // confirmation.
        QTest::newRow("same endpoint, other model")
            << QJsonObject{{QStringLiteral("llm/model"), QStringLiteral("another-model")}} << false;
    }

    void syncedEndpointDoesNotTakeTheKey()
    {
        QFETCH(QJsonObject, prefs);
        QFETCH(bool, withheld);
        Settings settings;
        // The keys are set while the old endpoints are in force, which ties them to those. Setting
        // them after applySyncable() would leave nothing to withhold.
        settings.setApiKey(QStringLiteral("sk-main"));
        settings.setTranslationApiKey(QStringLiteral("sk-translation"));
        QVERIFY(!settings.apiKeyNeedsConfirmation());

        QSignalSpy binding(&settings, &Settings::apiKeyBindingChanged);
        settings.applySyncable(prefs);
        // A row may move either endpoint, so the two flags are joined.
        QCOMPARE(settings.apiKeyNeedsConfirmation() || settings.translationApiKeyNeedsConfirmation(), withheld);
        // The flags alone prove little, so the key each created client carries is checked too. No
        // parent is passed, and the unique_ptr owns the client.
        std::unique_ptr<LlmClient> client(LlmClientFactory::create(settings.mainEndpoint(), nullptr));
        std::unique_ptr<LlmClient> translation(LlmClientFactory::create(settings.translationEndpoint(), nullptr));
        // True only when both clients carry their keys, so one withheld key is enough to make it
        // false.
        const bool keysSent = client->apiKey() == QStringLiteral("sk-main")
            && translation->apiKey() == QStringLiteral("sk-translation");
        QCOMPARE(keysSent, !withheld);
        if (!withheld)
            return;
        QVERIFY(binding.count() > 0);
        // A withheld key must be empty, not merely different from the one that was set.
        QVERIFY(client->apiKey().isEmpty() || translation->apiKey().isEmpty());
        // The binding outlives a restart.
        Settings reopened;
        // Polled until it holds or the time runs out, so the second object need not have its state
        // ready as soon as it is constructed.
        QTRY_VERIFY_WITH_TIMEOUT(
            reopened.apiKeyNeedsConfirmation() || reopened.translationApiKeyNeedsConfirmation(), TestWaits::SlowMs);

        // The user confirms each in the settings dialog: the keys go to the new endpoints.
        settings.confirmApiKeyEndpoint();
        // Both are confirmed in every withheld row, so confirming an endpoint that never moved
        // must do no harm either.
        settings.confirmTranslationApiKeyEndpoint();
        QVERIFY(!settings.apiKeyNeedsConfirmation() && !settings.translationApiKeyNeedsConfirmation());
        // The clients are built anew from the endpoints as they stand after the confirmation.
        client.reset(LlmClientFactory::create(settings.mainEndpoint(), nullptr));
        translation.reset(LlmClientFactory::create(settings.translationEndpoint(), nullptr));
        QCOMPARE(client->apiKey(), QStringLiteral("sk-main"));
        QCOMPARE(translation->apiKey(), QStringLiteral("sk-translation"));
    }
};

// The class with Q_OBJECT is defined in this source file, so its moc output has to be included
// below, after the definition.
QTEST_MAIN(TestSyncedPreferences)
#include "tst_syncedpreferences.moc"
