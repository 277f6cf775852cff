/*
 * Runs at most one model-list request at a time and publishes its outcome through change signals.
 * A start either refuses or replaces the running request; the reply's finished signal then leads
 * to onReply, which stores a new list or an error. The setters emit only when a value really
 * changes.
 */
#include "core/modellistfetch.h"

#include "core/httperrortext.h"
#include "core/modelcatalog.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>

ModelListFetch::ModelListFetch(QNetworkAccessManager *network, QObject *parent)
    : QObject(parent)
    , m_network(network)
{ }

ModelListFetch::~ModelListFetch()
{
    abandon();
}

void ModelListFetch::start(const QString &provider, const QString &baseUrl, const QString &apiKey)
{
    if (apiKey.isEmpty()) {
        refuse(QCoreApplication::translate("Settings", "Enter an API key first."));
        return;
    }
    // The resolved address is tested, not the typed one, so a provider with an official host
    // passes with a blank Base URL.
    const QString base = ModelCatalog::resolveBaseUrl(provider, baseUrl);
    if (base.isEmpty()) {
        refuse(QCoreApplication::translate("Settings", "Enter the endpoint's Base URL first."));
        return;
    }

    abandon();
    setError(QString());
    // When a running fetch is replaced the flag is already true, so no fetchingChanged is sent.
    setFetching(true);
    QNetworkReply *reply = m_network->get(ModelCatalog::modelListRequest(provider, base, apiKey));
    m_reply = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onReply(reply); });
}

void ModelListFetch::refuse(const QString &why)
{
    // The abandoned reply never reaches onReply, which would have lowered the busy flag, so it is
    // lowered below.
    abandon();
    setError(why);
    setFetching(false);
}

void ModelListFetch::abandon()
{
    QNetworkReply *reply = m_reply.data();
    m_reply.clear();
    if (!reply)
        return;
    // Disconnected first: the abort's own finished signal must not count as the answer.
    disconnect(reply, nullptr, this, nullptr);
    reply->abort();
    reply->deleteLater();
}

void ModelListFetch::onReply(QNetworkReply *reply)
{
    setFetching(false);
    // A handler of fetchingChanged may have started another fetch just now; its reply must stay
    // tracked.
    if (m_reply == reply)
        m_reply.clear();

    const QByteArray body = reply->readAll();
    const QNetworkReply::NetworkError error = reply->error();
    QString transportError = reply->errorString();
    const QUrl url = reply->url();
    // Becomes 0 when no HTTP answer arrived, as after a failed connection.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();

    if (error != QNetworkReply::NoError) {
        // The transport's text may quote the address; its user info stays off the screen.
        if (!url.userInfo().isEmpty())
            transportError.replace(url.toString(), url.toString(QUrl::RemoveUserInfo));
        setError(httpErrorText(body, status, transportError, url.host()));
        return;
    }
    const ModelCatalog::ModelList list = ModelCatalog::parseModelList(body);
    if (list.error.isEmpty())
        setModels(list.ids);
    else
        setError(list.error);
}

void ModelListFetch::setModels(const QStringList &models)
{
    if (m_models == models)
        return;
    m_models = models;
    Q_EMIT modelsChanged();
}

void ModelListFetch::setFetching(bool fetching)
{
    if (m_fetching == fetching)
        return;
    m_fetching = fetching;
    Q_EMIT fetchingChanged();
}

void ModelListFetch::setError(const QString &text)
{
    if (m_error == text)
        return;
    m_error = text;
    Q_EMIT errorChanged();
}
