#pragma once

#include "loopbackhttpserver.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QStringList>

#include <optional>

// Stand-ins for the two public metadata services, on 127.0.0.1, speaking
// their documented answers:
// - a DOI resolver under /doi/: content negotiation for
//   "application/vnd.citationstyles.csl+json" redirects to the registration
//   agency's CSL-JSON record (here /works/<doi>/transform); without that
//   Accept value it redirects to the landing page (HTML); an unknown DOI is
//   a 404 HTML page;
// - the arXiv export API under /arxiv: GET /arxiv/api/query?id_list=<id>
//   answers an Atom feed with one entry per known id, no entry for an
//   unknown one, and the API's "Error" entry for an id of the wrong shape.
class MetadataStandIn : public QObject
{
    Q_OBJECT

public:
    struct Preprint
    {
        QString id; // e.g. "2101.01234"
        QString title;
        QStringList authors;
        QString summary;
        QString published; // e.g. "2021-01-05T18:59:59Z"
    };

    explicit MetadataStandIn(QObject *parent = nullptr);

    bool listen();
    // The addresses the program's settings take.
    QString doiResolverUrl() const; // ends with "/"; the DOI is appended
    QString arxivApiUrl() const; // the API root, without "/api/query"

    void addWork(const QString &doi, const QJsonObject &csl);
    void addPreprint(const Preprint &preprint);
    // Answers every request with this until cleared (bad answers, stalls).
    void answerAllWith(const LoopbackHttpServer::Response &response) { m_override = response; }
    void clearOverride() { m_override.reset(); }

    LoopbackHttpServer &http() { return m_http; }

    static QByteArray atomFeed(const QString &query, const QList<Preprint> &entries);
    static QByteArray atomErrorFeed(const QString &id);

private:
    LoopbackHttpServer::Response answer(const LoopbackHttpServer::Request &request) const;
    LoopbackHttpServer::Response answerDoi(const LoopbackHttpServer::Request &request, const QString &doi) const;
    LoopbackHttpServer::Response answerArxiv(const LoopbackHttpServer::Request &request) const;

    LoopbackHttpServer m_http;
    QHash<QString, QJsonObject> m_works; // by lower-case DOI: DOIs are case-insensitive
    QHash<QString, Preprint> m_preprints;
    std::optional<LoopbackHttpServer::Response> m_override;
};
