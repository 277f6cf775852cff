/*
 * Turns provider settings into a concrete endpoint, builds the model-list request and reads its
 * answer. Address choices go through officialBaseUrl: a provider it knows keeps its fixed host
 * whatever the user typed, and any other id uses the typed address. The request builder expects an
 * address that is already resolved, and the parser takes the raw body. Nothing here keeps state
 * between calls.
 */
#include "core/modelcatalog.h"

#include "core/messagetext.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QNetworkRequest>
#include <QUrl>

namespace {

constexpr QLatin1String anthropicBaseUrl { "https://api.anthropic.com" };
constexpr QLatin1String openAiBaseUrl { "https://api.openai.com" };
constexpr QLatin1String deepSeekBaseUrl { "https://api.deepseek.com" };

// Trimmed, without any trailing slash: two spellings of one endpoint compare equal.
QString normalizedEndpoint(const QString &url)
{
    QString text = url.trimmed();
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}

} // namespace

namespace ModelCatalog {

bool speaksOpenAiProtocol(const QString &provider)
{
    const QString id = provider.toLower();
    // "openai-compatible" counts here but has no official address, so it shares the protocol while
    // its host must come from the user.
    return id == QLatin1String("openai") || id == QLatin1String("openai-compatible") || id == QLatin1String("deepseek");
}

QString officialBaseUrl(const QString &provider)
{
    const QString id = provider.toLower();
    if (id == QLatin1String("anthropic"))
        return anthropicBaseUrl;
    if (id == QLatin1String("openai"))
        return openAiBaseUrl;
    if (id == QLatin1String("deepseek"))
        return deepSeekBaseUrl;
    return {};
}

bool providerTakesCustomUrl(const QString &provider)
{
    // An empty or unknown id also answers true, since it has no official address.
    return officialBaseUrl(provider).isEmpty();
}

QString resolveBaseUrl(const QString &provider, const QString &customUrl)
{
    const QString official = officialBaseUrl(provider);
    return official.isEmpty() ? customUrl.trimmed() : official;
}

ResolvedEndpoint resolveTranslation(const QString &transProvider, const QString &transModel,
    const QString &transBaseUrl, const QString &transApiKey, const QString &mainProvider, const QString &mainModel,
    const QString &mainBaseUrl, const QString &mainApiKey)
{
    ResolvedEndpoint r;
    // Provider and model fall back separately, so a translation model of its own can be paired
    // with the main provider.
    r.provider = transProvider.isEmpty() ? mainProvider : transProvider;
    r.model = transModel.isEmpty() ? mainModel : transModel;
    r.baseUrl = officialBaseUrl(r.provider);
    // An official address wins over both typed ones. Otherwise a translation address made only of
    // blanks counts as unset and the main address steps in.
    if (r.baseUrl.isEmpty())
        r.baseUrl = (transBaseUrl.trimmed().isEmpty() ? mainBaseUrl : transBaseUrl).trimmed();
    r.apiKey = transApiKey.trimmed();

    // The main key is lent only to the very endpoint it belongs to; another
    // address, or no address at all, never receives it.
    if (r.apiKey.isEmpty()) {
        const QString endpoint = normalizedEndpoint(r.baseUrl);
        // The addresses are compared as text, so a different path or letter case withholds the
        // key. With main "openai" and translation "deepseek" the hosts differ and apiKey stays
        // empty.
        if (!endpoint.isEmpty() && endpoint == normalizedEndpoint(resolveBaseUrl(mainProvider, mainBaseUrl)))
            r.apiKey = mainApiKey.trimmed();
    }
    return r;
}

QNetworkRequest modelListRequest(const QString &provider, const QString &baseUrl, const QString &apiKey)
{
    QUrl url(baseUrl, QUrl::TolerantMode);
    QString path = url.path();
    // The path of the base address is kept: "/api/" becomes "/api/v1/models", where the slash left
    // in place would give a double one.
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QLatin1String("/v1/models"));

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    if (provider.toLower() == QLatin1String("anthropic")) {
        request.setRawHeader(QByteArrayLiteral("x-api-key"), apiKey.toUtf8());
        request.setRawHeader(QByteArrayLiteral("anthropic-version"), QByteArrayLiteral("2023-06-01"));
    } else {
        request.setRawHeader(QByteArrayLiteral("Authorization"), "Bearer " + apiKey.toUtf8());
    }
    return request;
}

ModelList parseModelList(const QByteArray &body)
{
    ModelList result;
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        result.error = QCoreApplication::translate("Settings", "Invalid JSON: %1.")
                           .arg(MessageText::clause(parseError.errorString()));
        return result;
    }
    // A value of an unexpected type becomes an empty object, array or string here, so valid JSON
    // of another shape ends as "no models" and not as a parse error.
    const QJsonArray data = doc.object().value(QLatin1String("data")).toArray();
    for (const QJsonValue &entry : data) {
        const QString id = entry.toObject().value(QLatin1String("id")).toString();
        if (!id.isEmpty())
            result.ids.append(id);
    }
    result.ids.sort(Qt::CaseSensitive);
    // Keeps the rule callers rely on: either ids or error is filled, never both.
    if (result.ids.isEmpty())
        result.error = QCoreApplication::translate("Settings", "Endpoint returned no models.");
    return result;
}

} // namespace ModelCatalog
