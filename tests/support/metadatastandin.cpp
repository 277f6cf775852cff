/*
 * Answers DOI and arXiv lookups from records the test has added, over a loopback HTTP server.
 * Requests arrive at answer(), which returns the override if one is set and otherwise picks a
 * route by path. A DOI lookup takes two requests: /doi/ redirects, and the client's follow-up to
 * /works/ fetches the JSON. An arXiv query is answered in one step with an Atom feed built from
 * the matching preprints. Works and preprints are looked up at request time, so they can be added
 * after listen().
 */
#include "metadatastandin.h"

#include <QJsonDocument>
#include <QRegularExpression>

using Response = LoopbackHttpServer::Response;

namespace {

// Used for text that goes into both element content and quoted attributes: toHtmlEscaped()
// replaces the angle brackets, the ampersand and the double quote, so a title such as "A < B"
// keeps the feed well formed.
QByteArray escaped(const QString &text)
{
    return text.toHtmlEscaped().toUtf8();
}

Response htmlPage(int status, const QByteArray &title)
{
    return Response::whole(status,
        "<!DOCTYPE html>\n<html><head><title>" + title + "</title></head><body><h1>" + title + "</h1></body></html>\n",
        "text/html;charset=utf-8");
}

Response redirect(const QByteArray &location)
{
    return Response::whole(302, QByteArray(), "text/html;charset=utf-8").withHeader("Location", location);
}

} // namespace

MetadataStandIn::MetadataStandIn(QObject *parent)
    : QObject(parent)
{
    m_http.setDefaultHandler([this](const LoopbackHttpServer::Request &request) { return answer(request); });
}

bool MetadataStandIn::listen()
{
    return m_http.listen();
}

QString MetadataStandIn::doiResolverUrl() const
{
    return m_http.url(QStringLiteral("/doi/")).toString();
}

QString MetadataStandIn::arxivApiUrl() const
{
    return m_http.url(QStringLiteral("/arxiv")).toString();
}

void MetadataStandIn::addWork(const QString &doi, const QJsonObject &csl)
{
    // The key is lower-cased here and again at both lookups; all three must agree, or a DOI asked
    // for in another case would not be found. Adding the same DOI again replaces its record.
    m_works.insert(doi.toLower(), csl);
}

void MetadataStandIn::addPreprint(const Preprint &preprint)
{
    // The id is kept exactly as given and matched exactly in answerArxiv().
    m_preprints.insert(preprint.id, preprint);
}

Response MetadataStandIn::answer(const LoopbackHttpServer::Request &request) const
{
    // Checked before the routes, so the override also replaces the 404 answers.
    if (m_override)
        return *m_override;
    // The prefix "/doi/" is five characters long, so "/doi/10.1000/xyz" passes on "10.1000/xyz".
    if (request.path.startsWith(QLatin1String("/doi/")))
        return answerDoi(request, request.path.mid(5));
    // The group accepts slashes because a DOI contains one: "/works/10.1000/xyz/transform"
    // captures "10.1000/xyz".
    static const QRegularExpression transform(QStringLiteral("^/works/(.+)/transform$"));
    const QRegularExpressionMatch work = transform.match(request.path);
    if (work.hasMatch()) {
        const auto it = m_works.constFind(work.captured(1).toLower());
        if (it == m_works.constEnd())
            return Response::whole(404, "Resource not found.");
        return Response::whole(
            200, QJsonDocument(*it).toJson(QJsonDocument::Compact), "application/vnd.citationstyles.csl+json");
    }
    if (request.path == QLatin1String("/arxiv/api/query"))
        return answerArxiv(request);
    return htmlPage(404, "Not Found");
}

Response MetadataStandIn::answerDoi(const LoopbackHttpServer::Request &request, const QString &doi) const
{
    if (!m_works.contains(doi.toLower()))
        return htmlPage(404, "DOI Not Found");
    // Slashes are left unencoded so that the redirect target keeps the path form that the /works/
    // route matches. Other reserved characters are encoded: "10.1000/a<b" becomes "10.1000/a%3Cb".
    const QByteArray encoded = QUrl::toPercentEncoding(doi, "/");
    // A substring test, so the type is found in an Accept header that lists several types or adds
    // a quality value.
    if (request.header("Accept").contains("application/vnd.citationstyles.csl+json"))
        return redirect(m_http.url(QStringLiteral("/works/")).toEncoded() + encoded + "/transform");
    return redirect(m_http.url(QStringLiteral("/landing/")).toEncoded() + encoded);
}

Response MetadataStandIn::answerArxiv(const LoopbackHttpServer::Request &request) const
{
    // Full decoding turns "%2C" into a comma, so an encoded list splits like a plain one.
    const QString ids = request.query.queryItemValue(QStringLiteral("id_list"), QUrl::FullyDecoded);
    QList<Preprint> entries;
    // Four digits, a dot, four or five digits and an optional version: "2101.01234" and
    // "2101.01234v2" fit, "cs/0101001" does not.
    static const QRegularExpression shape(QStringLiteral("^\\d{4}\\.\\d{4,5}(v\\d+)?$"));
    // The first malformed id ends the request with a 400 and the error feed, even when earlier ids
    // were found. A well-formed but unknown id is skipped, so the answer stays 200 with fewer
    // entries, or none.
    for (const QString &id : ids.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        if (!shape.match(id).hasMatch())
            return Response::whole(400, atomErrorFeed(id), "application/atom+xml; charset=utf-8");
        const auto it = m_preprints.constFind(id);
        if (it != m_preprints.constEnd())
            entries.append(*it);
    }
    return Response::whole(
        200, atomFeed(QStringLiteral("id_list=") + ids, entries), "application/atom+xml; charset=utf-8");
}

// Needs no server state, so a test can build a feed itself and pass it on, for instance through
// answerAllWith(). The total is the number of entries given, while the page size stays at 10.
QByteArray MetadataStandIn::atomFeed(const QString &query, const QList<Preprint> &entries)
{
    QByteArray feed = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<feed xmlns=\"http://www.w3.org/2005/Atom\">\n"
                      "  <link href=\"http://arxiv.org/api/query?"
        + escaped(query)
        + "\" rel=\"self\" type=\"application/atom+xml\"/>\n"
          "  <title type=\"html\">ArXiv Query: "
        + escaped(query)
        + "</title>\n"
          "  <id>http://arxiv.org/api/standin</id>\n"
          "  <updated>2024-01-01T00:00:00-05:00</updated>\n"
          "  <opensearch:totalResults xmlns:opensearch=\"http://a9.com/-/spec/opensearch/1.1/\">"
        + QByteArray::number(entries.size())
        + "</opensearch:totalResults>\n"
          "  <opensearch:startIndex "
          "xmlns:opensearch=\"http://a9.com/-/spec/opensearch/1.1/\">0</opensearch:startIndex>\n"
          "  <opensearch:itemsPerPage xmlns:opensearch=\"http://a9.com/-/spec/opensearch/1.1/\">10"
          "</opensearch:itemsPerPage>\n";
    for (const Preprint &p : entries) {
        // The stored id carries no version here, so "v1" is added: "2101.01234" appears as
        // "2101.01234v1" in the entry id and both links. The published date also serves as the
        // updated date.
        feed += "  <entry>\n"
                "    <id>http://arxiv.org/abs/"
            + escaped(p.id) + "v1</id>\n    <updated>" + escaped(p.published) + "</updated>\n    <published>"
            + escaped(p.published) + "</published>\n    <title>" + escaped(p.title) + "</title>\n    <summary>"
            + escaped(p.summary) + "</summary>\n";
        for (const QString &author : p.authors)
            feed += "    <author>\n      <name>" + escaped(author) + "</name>\n    </author>\n";
        feed += "    <link href=\"http://arxiv.org/abs/" + escaped(p.id)
            + "v1\" rel=\"alternate\" type=\"text/html\"/>\n"
              "    <link title=\"pdf\" href=\"http://arxiv.org/pdf/"
            + escaped(p.id)
            + "v1\" rel=\"related\" type=\"application/pdf\"/>\n"
              "    <arxiv:primary_category xmlns:arxiv=\"http://arxiv.org/schemas/atom\" term=\"cs.CL\" "
              "scheme=\"http://arxiv.org/schemas/atom\"/>\n"
              "    <category term=\"cs.CL\" scheme=\"http://arxiv.org/schemas/atom\"/>\n"
              "  </entry>\n";
    }
    feed += "</feed>\n";
    return feed;
}

QByteArray MetadataStandIn::atomErrorFeed(const QString &id)
{
    // The same anchor becomes the entry's id and its link, so it is escaped once for both places.
    const QByteArray anchor = "http://arxiv.org/api/errors#incorrect_id_format_for_" + escaped(id);
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<feed xmlns=\"http://www.w3.org/2005/Atom\">\n"
           "  <title type=\"html\">ArXiv Query: id_list="
        + escaped(id)
        + "</title>\n"
          "  <id>http://arxiv.org/api/standin</id>\n"
          "  <opensearch:totalResults xmlns:opensearch=\"http://a9.com/-/spec/opensearch/1.1/\">1"
          "</opensearch:totalResults>\n"
          "  <entry>\n"
          "    <id>"
        + anchor
        + "</id>\n"
          "    <title>Error</title>\n"
          "    <summary>incorrect id format for "
        + escaped(id)
        + "</summary>\n"
          "    <updated>2024-01-01T00:00:00-05:00</updated>\n"
          "    <link href=\""
        + anchor
        + "\" rel=\"alternate\" type=\"text/html\"/>\n"
          "    <author>\n      <name>arXiv api core</name>\n    </author>\n"
          "  </entry>\n"
          "</feed>\n";
}
