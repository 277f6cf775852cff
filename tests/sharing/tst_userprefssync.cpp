#include "sharing/userprefssync.h"

#include "core/layoutpresets.h"
#include "core/settings.h"
#include "library/apiclient.h"
#include "library/authcontroller.h"
#include "llm/llmclient.h"
#include "llm/llmclientfactory.h"
#include "sharingfixture.h"
#include "testsupport.h"
#include "testwaits.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The program's services that preference sync works with, in start-up order.
struct Machine
{
    Machine()
    {
        settings = std::make_unique<Settings>();
        api = std::make_unique<ApiClient>();
        auth = std::make_unique<AuthController>(api.get());
        prefs = std::make_unique<UserPrefsSync>(api.get(), auth.get(), settings.get());
        prefs->setPushDelayMs(50);
    }
    ~Machine()
    {
        prefs.reset();
        auth.reset();
        api.reset();
        settings.reset();
    }
    std::unique_ptr<Settings> settings;
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<AuthController> auth;
    std::unique_ptr<UserPrefsSync> prefs;
};

// The saved layouts of a document as "Reading=pdf Writing=chat": each
// layout's name and the first pane of its order, in list order.
QString layoutsOf(const QString &document)
{
    QStringList out;
    const QJsonArray presets = QJsonDocument::fromJson(document.toUtf8()).object().value(u"presets"_s).toArray();
    for (const QJsonValue &preset : presets)
        out.append(preset[u"name"_s].toString() + u'=' + preset[u"order"_s].toArray().first().toString());
    return out.join(u' ');
}

// The other machine's list: one layout, saved in the given year.
QString otherMachinesLayouts(const QString &name, int year)
{
    const QJsonObject preset { { u"name"_s, name }, { u"order"_s, QJsonArray { u"chat"_s } },
        { u"panes"_s, QJsonObject() }, { u"savedAt"_s, u"%1-06-01T12:00:00.000Z"_s.arg(year) } };
    return QString::fromUtf8(QJsonDocument(QJsonObject { { u"presets"_s, QJsonArray { preset } }, { u"version"_s, 1 } })
                                 .toJson(QJsonDocument::Compact));
}

} // namespace

class TestUserPrefsSync : public QObject
{
    Q_OBJECT

    std::shared_ptr<MemorySecretStore::Vault> m_vault;
    std::unique_ptr<AccountServerStandIn> m_server;
    QString m_user;

    QStringList prefsRequests() const { return m_server->requestLog().filter(u"/me/prefs"_s); }
    // Signs in and waits until the first exchange has ended.
    std::unique_ptr<Machine> signedInMachine()
    {
        SharingFixture::resumeSessionOf(*m_server, *m_vault, m_user);
        auto machine = std::make_unique<Machine>();
        // The time of an earlier run is read back at once; wait for this run's exchange.
        QSignalSpy synced(machine->prefs.get(), &UserPrefsSync::lastSyncedAtChanged);
        const bool done
            = QTest::qWaitFor([&] { return !synced.isEmpty() && !machine->prefs->isBusy(); }, TestWaits::SlowMs);
        return done ? std::move(machine) : nullptr;
    }
    // Another machine of the same reader changes one option in the document.
    void changeElsewhere(const QString &key, const QJsonValue &value)
    {
        QJsonObject document = m_server->prefsOf(m_user);
        document.insert(key, value);
        m_server->writePrefs(m_user, document);
    }

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init()
    {
        TestSupport::resetSettingsFile();
        m_vault = MemorySecretStore::install();
        m_server = std::make_unique<AccountServerStandIn>();
        QVERIFY(m_server->listen());
        m_user = m_server->addUser(u"ann@example.org"_s, u"Ann"_s).id;
    }
    void cleanup()
    {
        m_server.reset();
        MemorySecretStore::uninstall();
    }

    void mergeThreeWay_data()
    {
        QTest::addColumn<QJsonValue>("base");
        QTest::addColumn<QJsonValue>("local");
        QTest::addColumn<QJsonValue>("server"); // undefined: the server lacks the key
        QTest::addColumn<QJsonValue>("merged");
        QTest::newRow("changed elsewhere") << QJsonValue(12) << QJsonValue(12) << QJsonValue(14) << QJsonValue(14);
        QTest::newRow("changed here") << QJsonValue(12) << QJsonValue(16) << QJsonValue(14) << QJsonValue(16);
        QTest::newRow("server lacks the key")
            << QJsonValue(12) << QJsonValue(16) << QJsonValue(QJsonValue::Undefined) << QJsonValue(16);
        QTest::newRow("same number, other JSON type")
            << QJsonValue(12) << QJsonValue(12.0) << QJsonValue(14) << QJsonValue(14);
    }

    void mergeThreeWay()
    {
        QFETCH(QJsonValue, base);
        QFETCH(QJsonValue, local);
        QFETCH(QJsonValue, server);
        QFETCH(QJsonValue, merged);
        const QString key = u"fonts/chat"_s;
        QJsonObject serverObject { { u"llm/model"_s, u"m"_s }, { u"unknown/key"_s, 1 } };
        if (!server.isUndefined())
            serverObject.insert(key, server);
        const QJsonObject result = UserPrefsSync::mergeThreeWay(
            QJsonObject { { key, base } }, QJsonObject { { key, local }, { u"llm/model"_s, u"x"_s } }, serverObject);
        QCOMPARE(result.value(key), merged);
        QCOMPARE(result.value(u"llm/model"_s), QJsonValue(u"x"_s));
        QVERIFY(!result.contains(u"unknown/key"_s));
    }

    void versionOf_data()
    {
        QTest::addColumn<QJsonValue>("version");
        QTest::addColumn<QString>("text");
        QTest::newRow("string") << QJsonValue(u"v12"_s) << u"v12"_s;
        QTest::newRow("number") << QJsonValue(7) << u"7"_s;
        QTest::newRow("fraction") << QJsonValue(7.9) << u"7"_s;
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << u"3"_s;
        QTest::newRow("other type") << QJsonValue(true) << u"3"_s;
        QTest::newRow("too large") << QJsonValue(1e300) << u"3"_s;
    }

    void versionOf()
    {
        QFETCH(QJsonValue, version);
        QFETCH(QString, text);
        QJsonObject answer;
        if (!version.isUndefined())
            answer.insert(u"version"_s, version);
        QCOMPARE(UserPrefsSync::versionOf(answer, u"3"_s), text);
    }

    // The account's first document: the local options go up, together with
    // the keys of newer versions that were already there, and stay with
    // every later push.
    void firstPullPushesTheLocalOptions()
    {
        m_server->writePrefs(m_user, QJsonObject { { u"future/option"_s, u"kept"_s } });
        {
            Settings local;
            local.setChatFontSize(16);
        }
        auto machine = signedInMachine();
        QVERIFY(machine);
        QCOMPARE(prefsRequests(), (QStringList { u"GET /me/prefs"_s, u"PUT /me/prefs"_s }));
        QJsonObject document = m_server->prefsOf(m_user);
        QCOMPARE(document.value(u"fonts/chat"_s), QJsonValue(16));
        QCOMPARE(document.value(u"future/option"_s), QJsonValue(u"kept"_s));
        QCOMPARE(document.size(), Settings::syncableKeys().size() + 1);
        QCOMPARE(m_server->prefsVersionOf(m_user), u"2"_s);
        QSettings store;
        QCOMPARE(store.value(u"prefsSync/version"_s).toString(), u"2"_s);
        QCOMPARE(store.value(u"prefsSync/userId"_s).toString(), m_user);
        QVERIFY(store.value(u"prefsSync/foreignKeys"_s).toString().contains(u"future/option"_s));

        // A signal that changes no syncable option sends nothing; a change does, after the delay.
        Q_EMIT machine->settings->modelChanged();
        machine->settings->setChatInputHeight(120);
        QTest::qWait(200);
        QCOMPARE(prefsRequests().size(), 2);
        machine->settings->setTocFontSize(20);
        QTRY_COMPARE_WITH_TIMEOUT(m_server->prefsOf(m_user).value(u"fonts/toc"_s), QJsonValue(20), TestWaits::SlowMs);
        QCOMPARE(m_server->prefsOf(m_user).value(u"future/option"_s), QJsonValue(u"kept"_s));
        QTRY_VERIFY_WITH_TIMEOUT(machine->prefs->lastError().isEmpty() && !machine->prefs->isBusy(), TestWaits::SlowMs);
    }

    // Options changed on another machine since the last agreement win over
    // unchanged local ones; options changed here win over the server.
    void pullMergesBothWays()
    {
        {
            auto machine = signedInMachine();
            QVERIFY(machine);
        }
        changeElsewhere(u"fonts/chat"_s, 18);
        changeElsewhere(u"chat/sendKey"_s, u"ctrl-enter"_s);
        {
            // Changed here while the program was not running.
            Settings offline;
            offline.setTocFontSize(20);
        }
        auto machine = signedInMachine();
        QVERIFY(machine);
        QCOMPARE(machine->settings->chatFontSize(), 18);
        QCOMPARE(machine->settings->chatSendKey(), u"ctrl-enter"_s);
        QCOMPARE(machine->settings->tocFontSize(), 20);
        QTRY_COMPARE_WITH_TIMEOUT(m_server->prefsOf(m_user).value(u"fonts/toc"_s), QJsonValue(20), TestWaits::SlowMs);
        QCOMPARE(m_server->prefsOf(m_user).value(u"fonts/chat"_s), QJsonValue(18));
    }

    // A 409 is merged once and pushed again. After a second 409 nothing more
    // is sent; the next push pulls and merges first, so the other machine's
    // second change survives too.
    void conflictsNeverOverwriteTheOtherMachine()
    {
        auto machine = signedInMachine();
        QVERIFY(machine);
        int writes = 0;
        m_server->setPrefsWriteHook([&](const QString &) {
            if (writes == 0)
                changeElsewhere(u"fonts/chat"_s, 18);
            else if (writes == 1)
                changeElsewhere(u"fonts/summary"_s, 20);
            ++writes;
        });
        const int before = prefsRequests().size();
        machine->settings->setTocFontSize(20);
        QTRY_COMPARE_WITH_TIMEOUT(machine->prefs->lastError(),
            u"The account settings changed on another machine while saving; kept the local ones for now."_s,
            TestWaits::SlowMs);
        QTest::qWait(200);
        QCOMPARE(prefsRequests().mid(before), (QStringList { u"PUT /me/prefs"_s, u"PUT /me/prefs"_s }));
        QCOMPARE(machine->settings->chatFontSize(), 18); // taken in by the first merge
        QCOMPARE(machine->settings->tocFontSize(), 20);

        machine->settings->setParagraphFontSize(15);
        QTRY_COMPARE_WITH_TIMEOUT(
            m_server->prefsOf(m_user).value(u"fonts/paragraph"_s), QJsonValue(15), TestWaits::SlowMs);
        QCOMPARE(prefsRequests().mid(before + 2), (QStringList { u"GET /me/prefs"_s, u"PUT /me/prefs"_s }));
        const QJsonObject document = m_server->prefsOf(m_user);
        QCOMPARE(document.value(u"fonts/summary"_s), QJsonValue(20));
        QCOMPARE(document.value(u"fonts/chat"_s), QJsonValue(18));
        QCOMPARE(document.value(u"fonts/toc"_s), QJsonValue(20));
        QCOMPARE(machine->settings->summaryFontSize(), 20);
        QTRY_VERIFY_WITH_TIMEOUT(machine->prefs->lastError().isEmpty() && !machine->prefs->isBusy(), TestWaits::SlowMs);
    }

    // The other machine changes the same option again before the second
    // 409: the first merge took its value, so the later pull must read the
    // second value as the other machine's change, not this one's.
    void sameOptionChangedTwiceElsewhere()
    {
        auto machine = signedInMachine();
        QVERIFY(machine);
        int writes = 0;
        m_server->setPrefsWriteHook([&](const QString &) {
            if (writes < 2)
                changeElsewhere(u"fonts/chat"_s, writes == 0 ? 18 : 22);
            ++writes;
        });
        machine->settings->setTocFontSize(20);
        QTRY_VERIFY_WITH_TIMEOUT(!machine->prefs->lastError().isEmpty(), TestWaits::SlowMs);
        QCOMPARE(machine->settings->chatFontSize(), 18);

        machine->settings->setParagraphFontSize(15);
        QTRY_COMPARE_WITH_TIMEOUT(
            m_server->prefsOf(m_user).value(u"fonts/paragraph"_s), QJsonValue(15), TestWaits::SlowMs);
        QCOMPARE(machine->settings->chatFontSize(), 22);
        QCOMPARE(m_server->prefsOf(m_user).value(u"fonts/chat"_s), QJsonValue(22));
        QCOMPARE(m_server->prefsOf(m_user).value(u"fonts/toc"_s), QJsonValue(20));
    }

    // One account, two machines: the other one saved a layout, this one
    // saved another while offline, or just before its push (a 409, then a
    // merge). Both stay, here and on the server; of one name changed on
    // both, the newer stands and the other is kept beside it.
    void layoutsSavedOnTwoMachinesBothStay_data()
    {
        QTest::addColumn<bool>("offline"); // else online, and the other machine's write comes first (409)
        QTest::addColumn<QString>("otherName");
        QTest::addColumn<int>("otherYear"); // this machine saves now
        QTest::addColumn<QString>("merged");
        const QString both = u"Reading=pdf Writing=chat"_s;
        const QString hereNewer = u"Reading=pdf Reading (other version)=chat"_s;
        const QString thereNewer = u"Reading=chat Reading (other version)=pdf"_s;
        QTest::newRow("offline, different names") << true << u"Writing"_s << 2020 << both;
        QTest::newRow("409, different names") << false << u"Writing"_s << 2020 << both;
        QTest::newRow("offline, one name, here newer") << true << u"Reading"_s << 2020 << hereNewer;
        QTest::newRow("offline, one name, there newer") << true << u"Reading"_s << 2999 << thereNewer;
        QTest::newRow("409, one name, here newer") << false << u"Reading"_s << 2020 << hereNewer;
        QTest::newRow("409, one name, there newer") << false << u"Reading"_s << 2999 << thereNewer;
    }

    void layoutsSavedOnTwoMachinesBothStay()
    {
        QFETCH(bool, offline);
        QFETCH(QString, otherName);
        QFETCH(int, otherYear);
        QFETCH(QString, merged);
        const QString key = LayoutPresets::settingsKey();
        const QVariantMap snapshot { { u"order"_s, QStringList { u"pdf"_s } }, { u"panes"_s, QVariantMap() } };
        std::unique_ptr<Machine> machine;
        std::unique_ptr<LayoutPresets> layouts;
        int writes = 0;
        // As start-up wires them: saves reach the sync, merges reach the list.
        const auto wire = [&] {
            layouts = std::make_unique<LayoutPresets>();
            connect(layouts.get(), &LayoutPresets::presetsChanged, machine->settings.get(),
                &Settings::layoutPresetsChanged);
            connect(machine->settings.get(), &Settings::layoutPresetsChanged, layouts.get(), &LayoutPresets::reload);
        };
        if (offline) {
            QVERIFY(signedInMachine());
            changeElsewhere(key, otherMachinesLayouts(otherName, otherYear));
            {
                LayoutPresets here;
                here.save(u"Reading"_s, snapshot);
            }
            machine = signedInMachine();
            QVERIFY(machine);
            wire();
        } else {
            machine = signedInMachine();
            QVERIFY(machine);
            wire();
            m_server->setPrefsWriteHook([&](const QString &) {
                if (writes++ == 0)
                    changeElsewhere(key, otherMachinesLayouts(otherName, otherYear));
            });
            layouts->save(u"Reading"_s, snapshot);
        }
        QTRY_COMPARE_WITH_TIMEOUT(
            layoutsOf(m_server->prefsOf(m_user).value(key).toString()), merged, TestWaits::SlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(!machine->prefs->isBusy(), TestWaits::SlowMs);
        QCOMPARE(layoutsOf(QSettings().value(key).toString()), merged);
        // The list on screen follows, with the layout kept aside among the names.
        QStringList names;
        for (const QJsonValue &preset :
            QJsonDocument::fromJson(QSettings().value(key).toString().toUtf8()).object().value(u"presets"_s).toArray())
            names.append(preset[u"name"_s].toString());
        QCOMPARE(layouts->names(), names);
        QCOMPARE(machine->prefs->lastError(), QString());
    }

    void failedRequestsSayWhy()
    {
        auto machine = signedInMachine();
        QVERIFY(machine);
        m_server->failAllWith(503);
        machine->settings->setTocFontSize(21);
        QTRY_COMPARE_WITH_TIMEOUT(
            machine->prefs->lastError(), u"Could not save the account settings (HTTP 503)."_s, TestWaits::SlowMs);
        machine->prefs->pullNow();
        QTRY_COMPARE_WITH_TIMEOUT(
            machine->prefs->lastError(), u"Could not read the account settings (HTTP 503)."_s, TestWaits::SlowMs);
        m_server->failAllWith(0);
        machine->prefs->flushPending();
        QTRY_COMPARE_WITH_TIMEOUT(m_server->prefsOf(m_user).value(u"fonts/toc"_s), QJsonValue(21), TestWaits::SlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(machine->prefs->lastError().isEmpty() && !machine->prefs->isBusy(), TestWaits::SlowMs);
    }

    // An endpoint set on another machine does not take this machine's API
    // key along until the reader confirms it in the settings dialog.
    void syncedEndpointKeepsTheKeyBack_data()
    {
        QTest::addColumn<QJsonObject>("change");
        // Which keys the change holds back. The translation endpoint follows
        // the main one while it has no provider of its own.
        QTest::addColumn<bool>("mainWithheld");
        QTest::addColumn<bool>("translationWithheld");
        const QString elsewhere = u"http://127.0.0.1:9/v1"_s;
        QTest::newRow("llm/baseUrl") << QJsonObject { { u"llm/provider"_s, u"openai-compatible"_s },
            { u"llm/baseUrl"_s, elsewhere } }
                                     << true << true;
        QTest::newRow("llm/provider") << QJsonObject { { u"llm/provider"_s, u"deepseek"_s } } << true << true;
        QTest::newRow("translation/baseUrl") << QJsonObject { { u"translation/provider"_s, u"openai-compatible"_s },
            { u"translation/baseUrl"_s, elsewhere } }
                                             << false << true;
    }

    void syncedEndpointKeepsTheKeyBack()
    {
        QFETCH(QJsonObject, change);
        QFETCH(bool, mainWithheld);
        QFETCH(bool, translationWithheld);
        {
            Settings local;
            local.setApiKey(u"sk-main"_s);
            local.setTranslationApiKey(u"sk-translation"_s);
        }
        auto machine = signedInMachine();
        QVERIFY(machine);
        Settings &settings = *machine->settings;
        QTRY_COMPARE_WITH_TIMEOUT(settings.apiKey(), u"sk-main"_s, TestWaits::SlowMs);
        QTRY_COMPARE_WITH_TIMEOUT(settings.translationApiKey(), u"sk-translation"_s, TestWaits::SlowMs);
        QVERIFY(!settings.apiKeyNeedsConfirmation() && !settings.translationApiKeyNeedsConfirmation());
        for (auto it = change.constBegin(); it != change.constEnd(); ++it)
            changeElsewhere(it.key(), it.value());

        machine->prefs->pullNow();
        QTRY_VERIFY_WITH_TIMEOUT(
            settings.apiKeyNeedsConfirmation() || settings.translationApiKeyNeedsConfirmation(), TestWaits::SlowMs);
        QCOMPARE(settings.apiKeyNeedsConfirmation(), mainWithheld);
        QCOMPARE(settings.translationApiKeyNeedsConfirmation(), translationWithheld);
        QCOMPARE(settings.syncableValues().value(change.constBegin().key()), change.constBegin().value());
        std::unique_ptr<LlmClient> main(LlmClientFactory::create(settings.mainEndpoint(), nullptr));
        std::unique_ptr<LlmClient> translation(LlmClientFactory::create(settings.translationEndpoint(), nullptr));
        QCOMPARE(main->apiKey() != u"sk-main"_s, mainWithheld);
        QCOMPARE(translation->apiKey() != u"sk-translation"_s, translationWithheld);
        // The keys themselves never travel.
        QVERIFY(!QJsonDocument(m_server->prefsOf(m_user)).toJson().contains("sk-"));

        // Each where its own endpoint is shown.
        settings.confirmApiKeyEndpoint();
        settings.confirmTranslationApiKeyEndpoint();
        main.reset(LlmClientFactory::create(settings.mainEndpoint(), nullptr));
        translation.reset(LlmClientFactory::create(settings.translationEndpoint(), nullptr));
        QCOMPARE(main->apiKey(), u"sk-main"_s);
        QCOMPARE(translation->apiKey(), u"sk-translation"_s);
    }
};

QTEST_MAIN(TestUserPrefsSync)
#include "tst_userprefssync.moc"
