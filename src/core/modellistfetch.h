#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QNetworkAccessManager;
class QNetworkReply;

// One model picker's list: fetches "/v1/models" from an endpoint and keeps
// the sorted ids, a busy flag and the failure text of the last attempt.
// A failure keeps the previous list; a new fetch abandons the one in flight.
class ModelListFetch : public QObject
{
    Q_OBJECT

public:
    ModelListFetch(QNetworkAccessManager *network, QObject *parent = nullptr);
    ~ModelListFetch() override;

    QStringList models() const { return m_models; }
    bool isFetching() const { return m_fetching; }
    QString error() const { return m_error; }

    // provider and baseUrl as in the settings; the key goes only to the
    // resolved address of that provider.
    void start(const QString &provider, const QString &baseUrl, const QString &apiKey);
    // Sends nothing, and shows why.
    void refuse(const QString &why);

Q_SIGNALS:
    void modelsChanged();
    void fetchingChanged();
    void errorChanged();

private:
    void abandon();
    void onReply(QNetworkReply *reply);
    void setModels(const QStringList &models);
    void setFetching(bool fetching);
    void setError(const QString &text);

    QNetworkAccessManager *m_network;
    QPointer<QNetworkReply> m_reply;
    QStringList m_models;
    bool m_fetching = false;
    QString m_error;
};
