#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class QNetworkRequest;

// Where a model request goes: the endpoint the translation resolves to.
struct ResolvedEndpoint
{
    QString provider;
    QString model;
    QString baseUrl;
    QString apiKey;
};

// The rules of the model providers: which client class speaks to a provider,
// which providers have a fixed public endpoint, how the translation endpoint
// falls back to the main one, and the provider's model-list exchange.
// Provider ids are compared in lower case; an unknown id is spoken to with the
// Anthropic protocol at an address the user supplies.
namespace ModelCatalog {

// The secure scheme and host of the provider's public API, or empty when the
// provider takes its address from the user.
QString officialBaseUrl(const QString &provider);
bool providerTakesCustomUrl(const QString &provider);
// The official address when there is one, else customUrl trimmed.
QString resolveBaseUrl(const QString &provider, const QString &customUrl);

ResolvedEndpoint resolveTranslation(const QString &transProvider, const QString &transModel,
    const QString &transBaseUrl, const QString &transApiKey, const QString &mainProvider, const QString &mainModel,
    const QString &mainBaseUrl, const QString &mainApiKey);

// Whether the provider is spoken to with the OpenAI protocol (else Anthropic's).
bool speaksOpenAiProtocol(const QString &provider);

// The GET request of the model list below the resolved base URL, with the
// provider's authentication headers. Redirects are followed only within the
// same origin, so that the key never travels to another host.
QNetworkRequest modelListRequest(const QString &provider, const QString &baseUrl, const QString &apiKey);

struct ModelList
{
    QStringList ids; // sorted, case-sensitive
    QString error; // translated; empty on success
};

// The model ids of a successful model-list answer ("data"[]."id").
ModelList parseModelList(const QByteArray &body);

} // namespace ModelCatalog
