/*
 * Checks how provider settings become an endpoint, a client and a fetched model list, with a
 * loopback HTTP server answering in place of the public hosts. The table-driven tests first pin
 * the resolution rules without any traffic, then the client tests send the same rules through
 * LlmClientFactory. The fetch tests script an answer on the server, start a fetch on Settings,
 * wait for its busy flag to fall and only then read the list and the error. Main and translation
 * fetches keep separate lists, errors and flags, so several tests also check that one side leaves
 * the other alone.
 */
#include "core/modelcatalog.h"
#include "core/settings.h"
#include "llm/llmclient.h"
#include "llm/llmclientfactory.h"
#include "llm/openaiclient.h"
#include "loopbackhttpserver.h"
#include "settingstestcase.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include "testwaits.h"

using Response = LoopbackHttpServer::Response;
// Test data columns store their values by meta type, so Response has to be declared before
// fetchFailureKeepsList_data() can use it as a column. The macro must stand outside any namespace.
Q_DECLARE_METATYPE(LoopbackHttpServer::Response)

namespace {

// The three addresses are compared as exact strings in providerRules(), so they carry no trailing
// slash.
const QString anthropicUrl = QStringLiteral("https://api.anthropic.com");
const QString openAiUrl = QStringLiteral("https://api.openai.com");
const QString deepSeekUrl = QStringLiteral("https://api.deepseek.com");
// A distinctive text, so that searching an error message for it shows whether the key was echoed.
const QString secretKey = QStringLiteral("sk-test-5ecret");

// Builds a model list answer with the ids in the order given; an empty list gives an empty data
// array. The ids are pasted in without JSON escaping, so callers must pass ids free of quotes and
// backslashes.
QByteArray modelsBody(const QStringList &ids)
{
    QByteArray items;
    // The buffer is empty only before the first id, so commas fall between entries: two ids give
    // one comma.
    for (const QString &id : ids)
        items += QByteArray(items.isEmpty() ? "" : ",") + R"({"id":")" + id.toUtf8() + R"(","object":"model"})";
    return R"({"object":"list","data":[)" + items + "]}";
}

} // namespace

// Qt Test pairs each slot ending in _data with its namesake and runs init() and cleanup() around
// every row, not just around every function. No row may therefore count on what an earlier one
// left in m_server or m_settings.
class TestModelProviders : public SettingsTestCase
{
    Q_OBJECT

private Q_SLOTS:
    // Later tests count requests from zero and expect empty model lists at the start, which holds
    // because both objects are made anew here.
    void init()
    {
        resetSettings();
        m_server = std::make_unique<LoopbackHttpServer>();
        // A failed check returns from init() at once, leaving m_settings null. Qt Test then does
        // not run the test body, so nothing dereferences it.
        QVERIFY(m_server->listen());
        m_settings = std::make_unique<Settings>();
    }

    // Settings goes before the server that its requests talk to. Resetting an empty pointer does
    // nothing, which destroyedWhileFetching() needs because it has already dropped m_settings
    // itself.
    void cleanup()
    {
        m_settings.reset();
        m_server.reset();
    }


    // An empty official column marks a provider without a fixed endpoint. The empty name and an
    // unknown name count as such, and the rows in capitals pin that names match whatever their
    // case.
    void providerRules_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("official");

        QTest::newRow("anthropic") << "anthropic" << anthropicUrl;
        QTest::newRow("anthropic in capitals") << "ANTHROPIC" << anthropicUrl;
        QTest::newRow("openai") << "openai" << openAiUrl;
        QTest::newRow("OpenAI mixed case") << "OpenAI" << openAiUrl;
        QTest::newRow("deepseek") << "deepseek" << deepSeekUrl;
        QTest::newRow("openai-compatible") << "openai-compatible" << QString();
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("unknown") << "mistral" << QString();
    }

    void providerRules()
    {
        QFETCH(QString, provider);
        QFETCH(QString, official);
        QCOMPARE(m_settings->officialBaseUrl(provider), official);
        // The one column predicts all three answers: a provider has either an official address or
        // room for a custom one, never both.
        QCOMPARE(m_settings->providerTakesCustomUrl(provider), official.isEmpty());
        // The blanks on both sides must be trimmed while the slash after "api" stays. For "openai"
        // the whole text is ignored and the official address comes back.
        const QString custom = QStringLiteral("  http://127.0.0.1:8080/api/  ");
        QCOMPARE(m_settings->resolveBaseUrl(provider, custom),
            official.isEmpty() ? QStringLiteral("http://127.0.0.1:8080/api/") : official);
    }

    // An empty translation option falls back to the main one. The key is the exception: it is
    // borrowed only when both sides resolve to the same non-empty endpoint, so that a key never
    // reaches a host it was not entered for.
    void resolveTranslation_data()
    {
        QTest::addColumn<QStringList>("translation"); // provider, model, base URL, key
        QTest::addColumn<QStringList>("main");
        QTest::addColumn<QStringList>("expected"); // provider, model, base URL, key

        // Has no trailing slash and a lower-case path, so that rows can vary just those two
        // things.
        const QString local = QStringLiteral("http://127.0.0.1:9000/v1");
        QTest::newRow("all translation options empty")
            << QStringList { "", "", "", "" } << QStringList { "openai-compatible", "m", " " + local + " ", "main-key" }
            << QStringList { "openai-compatible", "m", local, "main-key" };
        // The provider is inherited, so both sides resolve to the Anthropic address and the key
        // may be borrowed. It arrives trimmed, and "small" wins over "big".
        QTest::newRow("main with an official endpoint")
            << QStringList { "", "small", "", "" } << QStringList { "anthropic", "big", "", " main-key " }
            << QStringList { "anthropic", "small", anthropicUrl, "main-key" };
        // The model still falls back to "claude" although the key does not: only the key depends
        // on the endpoint.
        QTest::newRow("deepseek never borrows the anthropic key")
            << QStringList { "deepseek", "", "", "" } << QStringList { "anthropic", "claude", "", "main-key" }
            << QStringList { "deepseek", "claude", deepSeekUrl, "" };
        // Trailing slashes are dropped for the comparison only; the resolved address keeps both of
        // them.
        QTest::newRow("same endpoint with trailing slashes borrows")
            << QStringList { "openai-compatible", "t", local + "//", "" }
            << QStringList { "openai-compatible", "m", local, "main-key" }
            << QStringList { "openai-compatible", "t", local + "//", "main-key" };
        // Upper case also changes the path, "/v1" to "/V1", which a server may treat as another
        // place. The comparison is therefore exact and the key stays empty.
        QTest::newRow("endpoint differing in case does not borrow")
            << QStringList { "openai-compatible", "t", local.toUpper(), "" }
            << QStringList { "openai-compatible", "m", local, "main-key" }
            << QStringList { "openai-compatible", "t", local.toUpper(), "" };
        // Here the endpoints are equal and borrowing would be allowed, so the row shows that an
        // own key comes first.
        QTest::newRow("own key wins, trimmed")
            << QStringList { "", "", "", " own-key " } << QStringList { "openai", "m", "", "main-key" }
            << QStringList { "openai", "m", openAiUrl, "own-key" };
        // Three blanks count as no address once trimmed, so the main address is used and its key
        // comes with it.
        QTest::newRow("blank translation URL falls back to main URL")
            << QStringList { "openai-compatible", "", "   ", "" }
            << QStringList { "openai-compatible", "m", local, "main-key" }
            << QStringList { "openai-compatible", "m", local, "main-key" };
        // Both addresses are empty and so equal as text, yet two missing endpoints do not count as
        // the same one.
        QTest::newRow("no endpoint at all never borrows")
            << QStringList { "", "", "", "" } << QStringList { "openai-compatible", "m", "", "main-key" }
            << QStringList { "openai-compatible", "m", "", "" };
        // The translation address is discarded before the endpoints are compared. Both sides are
        // then the OpenAI address, and the key is borrowed.
        QTest::newRow("official endpoint ignores the translation URL")
            << QStringList { "openai", "", "http://127.0.0.1:1/", "" } << QStringList { "openai", "m", "", "main-key" }
            << QStringList { "openai", "m", openAiUrl, "main-key" };
    }

    void resolveTranslation()
    {
        QFETCH(QStringList, translation);
        QFETCH(QStringList, main);
        QFETCH(QStringList, expected);
        // Takes eight strings in a fixed order, the four translation options and then the four
        // main ones. Swapped arguments would still compile, so keep to the column order.
        const ResolvedEndpoint r = Settings::resolveTranslation(translation.at(0), translation.at(1), translation.at(2),
            translation.at(3), main.at(0), main.at(1), main.at(2), main.at(3));
        QCOMPARE((QStringList { r.provider, r.model, r.baseUrl, r.apiKey }), expected);

        // The map must carry the same result under these four names. A name missing from the map
        // reads as an empty string, so it is the rows with non-empty fields that would catch a
        // misspelt one.
        const QVariantMap map = m_settings->resolveTranslationConfig(translation.at(0), translation.at(1),
            translation.at(2), translation.at(3), main.at(0), main.at(1), main.at(2), main.at(3));
        QCOMPARE(map.value(QStringLiteral("provider")).toString(), r.provider);
        QCOMPARE(map.value(QStringLiteral("model")).toString(), r.model);
        QCOMPARE(map.value(QStringLiteral("baseUrl")).toString(), r.baseUrl);
        QCOMPARE(map.value(QStringLiteral("apiKey")).toString(), r.apiKey);
    }

    // Each row names the class the factory must pick and the address the client must end up with.
    // The last column is true only where that address is OpenAI's own.
    void createClient_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("baseUrl");
        QTest::addColumn<QByteArray>("className");
        QTest::addColumn<QUrl>("expectedUrl");
        QTest::addColumn<bool>("officialOpenAi");

        QTest::newRow("anthropic ignores the base URL")
            << "anthropic"
            << "http://127.0.0.1:1" << QByteArray("AnthropicClient") << QUrl(anthropicUrl) << false;
        QTest::newRow("OPENAI in capitals ignores the base URL")
            << "OPENAI"
            << "http://127.0.0.1:1" << QByteArray("OpenAiClient") << QUrl(openAiUrl) << true;
        QTest::newRow("deepseek") << "deepseek"
                                  << "" << QByteArray("OpenAiClient") << QUrl(deepSeekUrl) << false;
        // The blanks around the address must be gone by the time it becomes a URL.
        QTest::newRow("openai-compatible with an address") << "openai-compatible"
                                                           << " http://127.0.0.1:1/api " << QByteArray("OpenAiClient")
                                                           << QUrl(QStringLiteral("http://127.0.0.1:1/api")) << false;
        // With no address to set, the client keeps the one it starts with. That is OpenAI's own,
        // so it also counts as official.
        QTest::newRow("openai-compatible without an address keeps the default")
            << "openai-compatible"
            << "" << QByteArray("OpenAiClient") << QUrl(openAiUrl) << true;
        // An unrecognised name selects the Anthropic client but, unlike "anthropic" itself, keeps
        // the custom address.
        QTest::newRow("unknown provider speaks Anthropic at the given address")
            << "my-proxy"
            << "http://127.0.0.1:2" << QByteArray("AnthropicClient") << QUrl(QStringLiteral("http://127.0.0.1:2"))
            << false;
    }

    void createClient()
    {
        QFETCH(QString, provider);
        QFETCH(QString, baseUrl);
        QFETCH(QByteArray, className);
        QFETCH(QUrl, expectedUrl);
        QFETCH(bool, officialOpenAi);

        m_settings->setProvider(provider);
        m_settings->setModel(QStringLiteral("model-x"));
        m_settings->setBaseUrl(baseUrl);
        m_settings->setApiKey(secretKey);

        // Owns the client through the QObject parent link and deletes it when the test returns,
        // also when a check fails early.
        QObject owner;
        LlmClient *client = LlmClientFactory::create(m_settings->mainEndpoint(), &owner);
        QVERIFY(client);
        QCOMPARE(client->parent(), &owner);
        // The meta object is looked up virtually, so it names the subclass behind the LlmClient
        // pointer.
        QCOMPARE(QByteArray(client->metaObject()->className()), className);
        QCOMPARE(client->apiKey(), secretKey);
        QCOMPARE(client->model(), QStringLiteral("model-x"));
        QCOMPARE(client->baseUrl(), expectedUrl);
        // Only OpenAI's own endpoint gets the output budget under its newer name.
        auto *openAi = qobject_cast<OpenAiClient *>(client);
        // For an AnthropicClient the cast gives null and the left side is false, as its rows
        // expect. For deepseek the cast succeeds and the endpoint check itself must say no.
        QCOMPARE(openAi && openAi->isOfficialEndpoint(), officialOpenAi);
    }

    // Follows the translation settings through to a client twice: first with all of them unset,
    // then with a provider, model and address but still no key.
    void createTranslationClient()
    {
        m_settings->setProvider(QStringLiteral("anthropic"));
        m_settings->setModel(QStringLiteral("claude"));
        m_settings->setApiKey(secretKey);

        QObject owner;
        // Nothing of its own: the main configuration.
        LlmClient *same = LlmClientFactory::create(m_settings->translationEndpoint(), &owner);
        QCOMPARE(QByteArray(same->metaObject()->className()), QByteArray("AnthropicClient"));
        QCOMPARE(same->model(), QStringLiteral("claude"));
        QCOMPARE(same->apiKey(), secretKey);
        QCOMPARE(same->baseUrl(), QUrl(anthropicUrl));

        // These three setters move translation to another endpoint while the main settings stay as
        // they are, so the second client shows which values are still inherited.
        m_settings->setTranslationProvider(QStringLiteral("openai-compatible"));
        m_settings->setTranslationModel(QStringLiteral("local-small"));
        m_settings->setTranslationBaseUrl(m_server->url(QStringLiteral("/llm")).toString());
        LlmClient *own = LlmClientFactory::create(m_settings->translationEndpoint(), &owner);
        QCOMPARE(QByteArray(own->metaObject()->className()), QByteArray("OpenAiClient"));
        QCOMPARE(own->model(), QStringLiteral("local-small"));
        QCOMPARE(own->apiKey(), QString()); // another endpoint: the main key stays home
        QCOMPARE(own->baseUrl(), m_server->url(QStringLiteral("/llm")));
        QCOMPARE(own->parent(), &owner);
    }

    // The request each provider's model list is asked with, as it arrives on the wire.
    void modelListWire_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("basePath");
        QTest::addColumn<QString>("expectedPath");

        QTest::newRow("anthropic") << "anthropic"
                                   << ""
                                   << "/v1/models";
        // A base path of "/" must not lead to a double slash: the trailing slash goes before
        // "/v1/models" is added.
        QTest::newRow("openai") << "openai"
                                << "/"
                                << "/v1/models";
        QTest::newRow("path ending in /api/") << "openai-compatible"
                                              << "/api/"
                                              << "/api/v1/models";
        // The suffix is added without looking at how the base ends, so a base of "/v1" gives
        // "/v1/v1/models".
        QTest::newRow("path ending in /v1") << "openai-compatible"
                                            << "/v1"
                                            << "/v1/v1/models";
        QTest::newRow("unknown provider") << "other"
                                          << "/x"
                                          << "/x/v1/models";
    }

    void modelListWire()
    {
        QFETCH(QString, provider);
        QFETCH(QString, basePath);
        QFETCH(QString, expectedPath);
        // A default answer is not tied to a path, so a wrongly built path shows up in the path
        // comparison below.
        m_server->addDefaultResponse(Response::json(200, modelsBody({ QStringLiteral("m") })));

        // The official providers resolve to their public hosts, so their
        // request is built here and sent to the stand-in instead.
        QString base = QStringLiteral("http://127.0.0.1:%1%2").arg(m_server->port()).arg(basePath);
        QNetworkAccessManager network;
        // The unique_ptr is declared after the manager and so is destroyed first. The reply is
        // also a child of the manager, and the opposite order would delete it twice.
        std::unique_ptr<QNetworkReply> reply(network.get(ModelCatalog::modelListRequest(provider, base, secretKey)));
        QVERIFY(m_server->waitForRequests(1));
        QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), TestWaits::SlowMs);

        const LoopbackHttpServer::Request request = m_server->lastRequest();
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.path, expectedPath);
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        // The two ways of sending the key exclude each other, so each branch also checks that the
        // other header is absent. The unknown provider takes the Bearer branch along with the
        // OpenAI-style ones.
        if (provider == QLatin1String("anthropic")) {
            QCOMPARE(request.header("x-api-key"), secretKey.toUtf8());
            QCOMPARE(request.header("anthropic-version"), QByteArray("2023-06-01"));
            QVERIFY(!request.hasHeader("Authorization"));
        } else {
            QCOMPARE(request.header("Authorization"), "Bearer " + secretKey.toUtf8());
            QVERIFY(!request.hasHeader("x-api-key"));
        }
    }

    void fetchModels()
    {
        // Six entries come in and four ids go out: the entry without an id and the one with an
        // empty id are dropped, while the repeated "a" stays twice.
        m_server->addResponse("GET", QStringLiteral("/api/v1/models"),
            Response::json(
                200, R"({"data":[{"id":"b"},{"id":"B"},{"id":"a"},{"object":"model"},{"id":""},{"id":"a"}]})"));
        // The spies are made before the fetch so that they also see signals sent while
        // fetchModels() is still running.
        QSignalSpy listChanged(m_settings.get(), &Settings::availableModelsChanged);
        QSignalSpy busyChanged(m_settings.get(), &Settings::fetchingModelsChanged);
        QSignalSpy otherKind(m_settings.get(), &Settings::availableTranslationModelsChanged);

        m_settings->fetchModels(
            QStringLiteral("openai-compatible"), m_server->url(QStringLiteral("/api/")).toString(), secretKey);
        // The flag must be up as soon as the call returns. Otherwise the wait on the next line
        // would end at once, before any answer had come.
        QVERIFY(m_settings->fetchingModels());
        QTRY_VERIFY_WITH_TIMEOUT(!m_settings->fetchingModels(), TestWaits::SlowMs);

        // Sorting is by character code, so the capital "B" comes before "a".
        QCOMPARE(m_settings->availableModels(), (QStringList { "B", "a", "a", "b" }));
        QCOMPARE(m_settings->modelsError(), QString());
        QCOMPARE(listChanged.size(), 1);
        // One change when the fetch starts and one when it ends.
        QCOMPARE(busyChanged.size(), 2);
        QCOMPARE(otherKind.size(), 0);
        QCOMPARE(m_settings->availableTranslationModels(), QStringList());
        QCOMPARE(m_server->lastRequest().header("Authorization"), "Bearer " + secretKey.toUtf8());

        // The same list again changes nothing.
        m_settings->fetchModels(
            QStringLiteral("openai-compatible"), m_server->url(QStringLiteral("/api/")).toString(), secretKey);
        QTRY_VERIFY_WITH_TIMEOUT(!m_settings->fetchingModels(), TestWaits::SlowMs);
        // The count stays at one because the signal is sent only when the new list differs from
        // the old one.
        QCOMPARE(listChanged.size(), 1);
    }

    void fetchTranslationModels()
    {
        m_server->addResponse("GET", QStringLiteral("/v1/models"), Response::json(200, modelsBody({ "t2", "t1" })));
        QSignalSpy mainChanged(m_settings.get(), &Settings::availableModelsChanged);
        // "custom" is not a known provider, so the address given here is used as it would be for
        // "openai-compatible".
        m_settings->fetchTranslationModels(QStringLiteral("custom"), m_server->url().toString(), secretKey);
        QVERIFY(m_settings->fetchingTranslationModels());
        // Each side has its own busy flag, so a running translation fetch must not make the main
        // one look busy.
        QVERIFY(!m_settings->fetchingModels());
        QTRY_VERIFY_WITH_TIMEOUT(!m_settings->fetchingTranslationModels(), TestWaits::SlowMs);
        QCOMPARE(m_settings->availableTranslationModels(), (QStringList { "t1", "t2" }));
        QCOMPARE(m_settings->availableModels(), QStringList());
        QCOMPARE(mainChanged.size(), 0);
    }

    // The error column holds the whole expected message, except where prefixOnly is set: there the
    // rest comes from the JSON parser and its wording is not pinned.
    void fetchFailureKeepsList_data()
    {
        QTest::addColumn<Response>("response");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("prefixOnly");

        // From a JSON error body only the inner message is shown, after the status and the host;
        // the type "auth" is left out.
        QTest::newRow("HTTP error with JSON body")
            << Response::json(401, R"({"error":{"type":"auth","message":"Incorrect API key provided"}})")
            << "HTTP 401 from 127.0.0.1: Incorrect API key provided" << false;
        // A body that is not JSON is shown as it came, after the same status and host.
        QTest::newRow("HTTP error with text body")
            << Response::whole(502, "Bad gateway upstream") << "HTTP 502 from 127.0.0.1: Bad gateway upstream" << false;
        QTest::newRow("answer that is not JSON")
            << Response::whole(200, "<html>hello</html>") << "Invalid JSON: " << true;
        QTest::newRow("empty data array")
            << Response::json(200, R"({"data":[]})") << "Endpoint returned no models." << false;
        // Valid JSON without a data array is treated as an empty list and not as a parse error.
        QTest::newRow("no data member") << Response::json(200, R"({"models":["x"]})") << "Endpoint returned no models."
                                        << false;
        // Ids of 7 and null are skipped, not turned into text, which leaves nothing to list.
        QTest::newRow("only ids that are not texts")
            << Response::json(200, R"({"data":[{"id":7},{"id":null}]})") << "Endpoint returned no models." << false;
    }

    // Runs three fetches against one path: a good one to have a list worth keeping, the failing
    // one from the row, and a good one to recover. Each answer is scripted just before the fetch
    // that should receive it.
    void fetchFailureKeepsList()
    {
        QFETCH(Response, response);
        QFETCH(QString, error);
        QFETCH(bool, prefixOnly);

        const QString base = m_server->url().toString();
        m_server->addResponse("GET", QStringLiteral("/v1/models"), Response::json(200, modelsBody({ "keep-me" })));
        m_settings->fetchModels(QStringLiteral("openai-compatible"), base, secretKey);
        QTRY_VERIFY_WITH_TIMEOUT(!m_settings->fetchingModels(), TestWaits::SlowMs);
        QCOMPARE(m_settings->availableModels(), QStringList { "keep-me" });

        m_server->addResponse("GET", QStringLiteral("/v1/models"), response);
        // Made only after the first list has arrived, so it counts just what the failing fetch
        // does to the list.
        QSignalSpy listChanged(m_settings.get(), &Settings::availableModelsChanged);
        m_settings->fetchModels(QStringLiteral("openai-compatible"), base, secretKey);
        QTRY_VERIFY_WITH_TIMEOUT(!m_settings->fetchingModels(), TestWaits::SlowMs);
        if (prefixOnly)
            QVERIFY2(m_settings->modelsError().startsWith(error), qPrintable(m_settings->modelsError()));
        else
            QCOMPARE(m_settings->modelsError(), error);
        QVERIFY(!m_settings->modelsError().contains(secretKey));
        QCOMPARE(m_settings->availableModels(), QStringList { "keep-me" });
        QCOMPARE(listChanged.size(), 0);

        // The next good answer clears the error.
        m_server->addResponse("GET", QStringLiteral("/v1/models"), Response::json(200, modelsBody({ "new" })));
        m_settings->fetchModels(QStringLiteral("openai-compatible"), base, secretKey);
        // Read before the event loop has run again, so it is the start of a fetch that must clear
        // the old error, ahead of its answer.
        QCOMPARE(m_settings->modelsError(), QString());
        QTRY_VERIFY_WITH_TIMEOUT(!m_settings->fetchingModels(), TestWaits::SlowMs);
        QCOMPARE(m_settings->availableModels(), QStringList { "new" });
    }

    // These rows need no scripted answer, since the fetch has to stop before a request is made.
    // The missing key is reported for an official provider too, whereas a missing address matters
    // only to providers without one.
    void fetchRefusedBeforeSending_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("baseUrl");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("error");

        QTest::newRow("no key") << "openai-compatible"
                                << "http://127.0.0.1:1"
                                << ""
                                << "Enter an API key first.";
        QTest::newRow("no key, official provider") << "anthropic"
                                                   << ""
                                                   << ""
                                                   << "Enter an API key first.";
        // Three blanks count as no address.
        QTest::newRow("no address") << "openai-compatible"
                                    << "   "
                                    << "k"
                                    << "Enter the endpoint's Base URL first.";
        QTest::newRow("no address, unknown provider") << ""
                                                      << ""
                                                      << "k"
                                                      << "Enter the endpoint's Base URL first.";
    }

    void fetchRefusedBeforeSending()
    {
        QFETCH(QString, provider);
        QFETCH(QString, baseUrl);
        QFETCH(QString, key);
        QFETCH(QString, error);

        QSignalSpy busyChanged(m_settings.get(), &Settings::fetchingModelsChanged);
        // Nothing is awaited here: the error must be set by the time the call returns. The
        // translation side is used, so the main error and the main busy signal must stay
        // untouched.
        m_settings->fetchTranslationModels(provider, baseUrl, key);
        QCOMPARE(m_settings->translationModelsError(), error);
        QVERIFY(!m_settings->fetchingTranslationModels());
        QCOMPARE(m_settings->modelsError(), QString());
        QCOMPARE(busyChanged.size(), 0);
    }

    // A second press of Fetch abandons the first request: its late answer changes nothing.
    void secondFetchWins()
    {
        m_server->addResponse("GET", QStringLiteral("/slow/v1/models"),
            Response::chunked({ modelsBody({ "old" }) }, 400, "application/json"));
        m_server->addResponse("GET", QStringLiteral("/fast/v1/models"), Response::json(200, modelsBody({ "new" })));
        QSignalSpy busyChanged(m_settings.get(), &Settings::fetchingModelsChanged);

        m_settings->fetchModels(QStringLiteral("x"), m_server->url(QStringLiteral("/slow")).toString(), secretKey);
        // The first request must have reached the server before the second press; otherwise it
        // could be dropped unsent and the request count at the end would not be two.
        QVERIFY(m_server->waitForRequests(1));
        m_settings->fetchModels(QStringLiteral("x"), m_server->url(QStringLiteral("/fast")).toString(), secretKey);
        // Abandoning the first request must not lower the flag while the second is still running.
        QVERIFY(m_settings->fetchingModels());
        QTRY_VERIFY_WITH_TIMEOUT(!m_settings->fetchingModels(), TestWaits::SlowMs);
        QCOMPARE(m_settings->availableModels(), QStringList { "new" });
        // Gives the slow answer time to arrive, so that the checks after it would notice "old"
        // replacing "new".
        QTest::qWait(700);
        QCOMPARE(m_settings->availableModels(), QStringList { "new" });
        QCOMPARE(m_settings->modelsError(), QString());
        QCOMPARE(busyChanged.size(), 2); // true once, false once: the abandoned request reports nothing
        QCOMPARE(m_server->requestCount(), 2);
    }

    // A redirect to another origin would carry the key along; it is not followed.
    void keyStaysWithItsEndpoint()
    {
        // A second server listens on a port of its own, and another port is enough to make another
        // origin.
        LoopbackHttpServer elsewhere;
        QVERIFY(elsewhere.listen());
        // It would answer with a usable list, so a followed redirect would show in the model list
        // as well as in the request count.
        elsewhere.addDefaultResponse(Response::json(200, modelsBody({ "stolen" })));
        m_server->addResponse("GET", QStringLiteral("/v1/models"),
            Response::whole(302, "").withHeader("Location", elsewhere.url(QStringLiteral("/v1/models")).toEncoded()));

        m_settings->fetchModels(QStringLiteral("openai-compatible"), m_server->url().toString(), secretKey);
        QTRY_VERIFY_WITH_TIMEOUT(!m_settings->fetchingModels(), TestWaits::SlowMs);
        // Leaves time for a redirected request to arrive before concluding that there was none.
        QTest::qWait(100);
        QCOMPARE(elsewhere.requestCount(), 0);
        QCOMPARE(m_settings->availableModels(), QStringList());
        // The redirect that was not followed ends as a reported failure, not as a silently empty
        // list.
        QVERIFY(!m_settings->modelsError().isEmpty());
        QVERIFY(!m_settings->modelsError().contains(secretKey));
    }

    void destroyedWhileFetching()
    {
        // The server takes the requests but leaves them unanswered, so both are still open when
        // Settings is destroyed.
        m_server->addDefaultResponse(Response::stall());
        m_settings->fetchModels(QStringLiteral("x"), m_server->url().toString(), secretKey);
        m_settings->fetchTranslationModels(QStringLiteral("x"), m_server->url().toString(), secretKey);
        QVERIFY(m_server->waitForRequests(2));
        m_settings.reset();
        // Runs the event loop after the destruction, so that late signals and deferred deletions
        // from the two requests are delivered. There is nothing left to compare: the test passes
        // by getting through this.
        QTest::qWait(50);
    }

private:
    // Members are destroyed in reverse order, so Settings goes before the server here too, as in
    // cleanup().
    std::unique_ptr<LoopbackHttpServer> m_server;
    std::unique_ptr<Settings> m_settings;
};

// Supplies the application object and event loop that network replies and waits depend on. The moc
// file is included below because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestModelProviders)
#include "tst_modelproviders.moc"
