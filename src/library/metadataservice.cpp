/*
 * Finds a DOI or arXiv id in text, asks the matching web service for the paper's metadata and
 * brings the answer to the item or to the form that asked. start picks the service and notes the
 * item's fields as they are; send bounds the request in time and size; the handler of finished
 * turns the answer into a map of fields; applyFields writes that map or hands it over. The project
 * must still be the same when the answer lands. A look-up ends with resolved, true or false, after
 * the messages are set.
 */
#include "library/metadataservice.h"

#include "library/librarymodel.h"
#include "library/lookuplanding.h"
#include "paper/papercontroller.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QSettings>
#include <QTimer>
#include <QXmlStreamReader>

namespace {

// Set on a reply just before it is aborted, so the handler of finished can tell a look-up cut
// short here from one that the network or the server ended.
constexpr char TimedOutProperty[] = "velloraTimedOut";
constexpr char TooLargeProperty[] = "velloraTooLarge";

QString contentTypeOf(QNetworkReply *reply)
{
    return reply->header(QNetworkRequest::ContentTypeHeader).toString();
}

// A year written as a number or, as CSL-JSON also allows, as text; 0 when
// none can be read.
int yearOf(const QJsonValue &value)
{
    if (value.isDouble())
        return value.toInt();
    // The digits must not run on: "2019-05" gives 2019, while "20190" gives 0, not 2019 or 201.
    static const QRegularExpression leadingDigits(QStringLiteral("^\\s*(\\d{1,4})(?!\\d)"));
    const QRegularExpressionMatch match = leadingDigits.match(value.toString());
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

// Types without a line of their own, "article-journal" and a missing type among them, count as
// journal articles. Plain "article" does not: it is taken for a preprint.
QString itemTypeForCsl(const QString &type)
{
    if (type == QLatin1String("paper-conference"))
        return QStringLiteral("conferencePaper");
    if (type == QLatin1String("book"))
        return QStringLiteral("book");
    if (type == QLatin1String("chapter"))
        return QStringLiteral("bookSection");
    if (type == QLatin1String("thesis"))
        return QStringLiteral("thesis");
    if (type == QLatin1String("report"))
        return QStringLiteral("report");
    if (type == QLatin1String("article") || type == QLatin1String("preprint"))
        return QStringLiteral("preprint");
    return QStringLiteral("journalArticle");
}

} // namespace

MetadataService::MetadataService(LibraryModel *library, PaperController *paper, QObject *parent)
    : QObject(parent)
    , m_library(library)
    , m_paper(paper)
    , m_nam(new QNetworkAccessManager(this))
{ }

QString MetadataService::doiResolverUrl()
{
    // The DOI is appended directly, so a configured address has to end with a slash. The setting
    // is read at each look-up, so a change needs no restart.
    return QSettings().value(QStringLiteral("metadata/doiResolverUrl"), QStringLiteral("https://doi.org/")).toString();
}

QString MetadataService::arxivApiUrl()
{
    // Here the address must come without a closing slash, as lookupArxiv appends a path that
    // starts with one.
    return QSettings()
        .value(QStringLiteral("metadata/arxivApiUrl"), QStringLiteral("https://export.arxiv.org"))
        .toString();
}

// A DOI anywhere in the text wins over an arXiv id, even one that stands earlier; of several DOIs
// the first is taken. With neither, the result has an empty kind, which start reports as not
// found.
MetadataService::Identifier MetadataService::detectIdentifier(const QString &text)
{
    static const QRegularExpression doi(QStringLiteral("10\\.\\d{4,}/[^\\s\"'<>]+"));
    // Punctuation of the sentence around a DOI gets matched with it: "10.1234/abc.5)." is cut back
    // to "10.1234/abc.5".
    static const QRegularExpression doiTail(QStringLiteral("[\\.,;:)\\]>]+$"));
    // The prefix is optional and the version is left out of the capture: "arXiv:2101.00001v2"
    // gives "2101.00001".
    static const QRegularExpression arxiv(
        QStringLiteral("(?:arXiv:)?(\\d{4}\\.\\d{4,5})(?:v\\d+)?"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch doiMatch = doi.match(text);
    if (doiMatch.hasMatch()) {
        QString value = doiMatch.captured(0);
        value.remove(doiTail);
        return { QStringLiteral("doi"), value };
    }
    const QRegularExpressionMatch arxivMatch = arxiv.match(text);
    if (arxivMatch.hasMatch())
        return { QStringLiteral("arxiv"), arxivMatch.captured(1) };
    return {};
}

void MetadataService::autoFill(const QString &itemId)
{
    // After the paragraphs: an identifier they cite comes first, and the
    // first page's head and foot, set aside from them as page furniture,
    // still give the paper's own where they alone print it.
    autoFillFromText(itemId, m_paper->headText(6000) + QLatin1Char('\n') + m_paper->firstPageEdgeText());
}

void MetadataService::autoFillFromText(const QString &itemId, const QString &headText)
{
    start(itemId, detectIdentifier(headText), Delivery::WriteItem, tr("No DOI/arXiv id found; fill manually."));
}

void MetadataService::resolveIdentifier(const QString &itemId, const QString &identifier)
{
    // The answer goes out by the found signal and the item's fields stay as they are until the
    // form is saved.
    start(itemId, detectIdentifier(identifier.trimmed()), Delivery::HandOver, tr("Unrecognised identifier."));
}

// With no identifier, resolved comes before this returns; otherwise it comes later, from the
// reply's handler. A caller has to be connected before it asks.
void MetadataService::start(
    const QString &itemId, const Identifier &id, Delivery delivery, const QString &notFoundMessage)
{
    if (id.kind.isEmpty()) {
        setStatus(itemId, notFoundMessage);
        Q_EMIT resolved(itemId, false);
        return;
    }
    // What the item holds when the look-up is asked: its answer writes only
    // the fields still so when it lands.
    const QJsonObject asked
        = delivery == Delivery::WriteItem ? QJsonObject::fromVariantMap(m_library->itemFields(itemId)) : QJsonObject();
    if (id.kind == QLatin1String("doi"))
        lookupDoi(itemId, id.value, delivery, asked);
    else
        lookupArxiv(itemId, id.value, delivery, asked);
}

// The caller has to delete the reply in its handler of finished; the timer is a child of the reply
// and goes with it.
QNetworkReply *MetadataService::send(const QNetworkRequest &request)
{
    QNetworkReply *reply = m_nam->get(request);
    // The whole lookup is bounded, not only a silence on the line: a server
    // that trickles bytes must not keep the lookup open for ever.
    auto *timer = new QTimer(reply);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, reply, [reply] {
        // The property has to be set first, as abort brings on finished and its handler reads it.
        reply->setProperty(TimedOutProperty, true);
        reply->abort();
    });
    timer->start(m_timeoutMs);
    connect(reply, &QNetworkReply::finished, timer, &QTimer::stop);
    // Tests both the bytes received and the size announced. An unknown total is -1 and passes, so
    // an answer without a length is still stopped by the bytes that arrive.
    auto guardSize = [reply](qint64 received, qint64 total) {
        if (received > MaxAnswerBytes || total > MaxAnswerBytes) {
            reply->setProperty(TooLargeProperty, true);
            reply->abort();
        }
    };
    connect(reply, &QNetworkReply::downloadProgress, reply, guardSize);
    // The header can refuse a large answer before its body is loaded; a missing length reads as 0
    // and passes.
    connect(reply, &QNetworkReply::metaDataChanged, reply,
        [reply, guardSize] { guardSize(0, reply->header(QNetworkRequest::ContentLengthHeader).toLongLong()); });
    return reply;
}

// Answered means only that the look-up was not cut short here. A network error or an HTTP failure
// counts as Answered too, and the callers sort those out.
MetadataService::Outcome MetadataService::outcomeOf(QNetworkReply *reply)
{
    if (reply->property(TimedOutProperty).toBool())
        return Outcome::TimedOut;
    if (reply->property(TooLargeProperty).toBool())
        return Outcome::TooLarge;
    return Outcome::Answered;
}

// Reports the failure itself on a mismatch, so the caller only has to stop. Without the test an
// answer would be applied to whatever project is open by then.
bool MetadataService::projectStillCurrent(const QString &itemId, const QString &projectId, const char *service)
{
    if (m_library->currentProjectId() == projectId)
        return true;
    qWarning().noquote() << "MetadataService:" << service << "answer for item" << itemId
                         << "arrived after the project changed; nothing written";
    failLookup(itemId, tr("The project changed during the lookup; nothing was written."));
    return false;
}

void MetadataService::lookupDoi(const QString &itemId, const QString &doi, Delivery delivery, const QJsonObject &asked)
{
    setBusy(true);
    setStatus(itemId, tr("Looking up DOI…"));
    const QString projectId = m_library->currentProjectId();
    // Encoding keeps the slashes but guards characters that a URL would read its own way:
    // "10.1000/a#b" becomes "10.1000/a%23b", where a bare # would cut off the rest as a fragment.
    QNetworkRequest request(QUrl(doiResolverUrl() + QString::fromLatin1(QUrl::toPercentEncoding(doi, "/"))));
    // Asks the resolver for the citation record; without it a DOI leads to the publisher's web
    // page.
    request.setRawHeader("Accept", "application/vnd.citationstyles.csl+json");
    // The resolver answers with a redirect to whoever holds the record, so it must be followed; a
    // step from https down to http is not.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = send(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply, itemId, projectId, doi, delivery, asked] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray body = reply->readAll();
        switch (outcomeOf(reply)) {
        case Outcome::TimedOut:
            qWarning().noquote() << "MetadataService: DOI lookup of" << doi << "timed out after" << m_timeoutMs << "ms";
            failLookup(itemId, tr("DOI lookup timed out."));
            return;
        case Outcome::TooLarge:
            qWarning().noquote() << "MetadataService: DOI answer for" << doi << "is larger than" << MaxAnswerBytes
                                 << "bytes; ignored";
            failLookup(itemId, tr("DOI returned no metadata."));
            return;
        case Outcome::Answered:
            break;
        }
        // Also catches a look-up that got no HTTP answer at all: its status reads as 0.
        if (status < 200 || status > 299) {
            qWarning().noquote() << "MetadataService: DOI lookup of" << doi << "failed: HTTP" << status
                                 << reply->errorString();
            failLookup(itemId, tr("DOI lookup failed (HTTP %1)").arg(status));
            return;
        }
        // Text that is no JSON, and JSON whose top is not an object, both come out as an empty
        // object here.
        const QJsonObject csl = QJsonDocument::fromJson(body).object();
        if (csl.isEmpty()) {
            qWarning().noquote() << "MetadataService: DOI answer for" << doi << "is no CSL-JSON record (" << body.size()
                                 << "bytes of"
                                 << (contentTypeOf(reply).isEmpty() ? QStringLiteral("untyped data")
                                                                    : contentTypeOf(reply))
                                 << "); nothing written";
            failLookup(itemId, tr("DOI returned no metadata."));
            return;
        }
        if (projectStillCurrent(itemId, projectId, "DOI"))
            applyFields(itemId, parseCslJson(csl), delivery, asked);
    });
}

void MetadataService::lookupArxiv(
    const QString &itemId, const QString &arxivId, Delivery delivery, const QJsonObject &asked)
{
    setBusy(true);
    setStatus(itemId, tr("Looking up arXiv…"));
    const QString projectId = m_library->currentProjectId();
    // The id needs no encoding: detectIdentifier lets only digits and a dot through.
    QNetworkReply *reply = send(QNetworkRequest(QUrl(arxivApiUrl() + QStringLiteral("/api/query?id_list=") + arxivId)));
    connect(reply, &QNetworkReply::finished, this, [this, reply, itemId, projectId, arxivId, delivery, asked] {
        reply->deleteLater();
        const QByteArray body = reply->readAll();
        switch (outcomeOf(reply)) {
        case Outcome::TimedOut:
            qWarning().noquote() << "MetadataService: arXiv lookup of" << arxivId << "timed out after" << m_timeoutMs
                                 << "ms";
            failLookup(itemId, tr("arXiv lookup timed out."));
            return;
        case Outcome::TooLarge:
            qWarning().noquote() << "MetadataService: arXiv answer for" << arxivId << "is larger than" << MaxAnswerBytes
                                 << "bytes; ignored";
            failLookup(itemId, tr("arXiv returned no metadata."));
            return;
        case Outcome::Answered:
            break;
        }
        // Unlike in the DOI look-up, the content decides here, not the HTTP status; the status
        // only goes into the log line when no paper was found.
        const QVariantMap fields = parseArxivAtom(body, arxivId);
        if (fields.isEmpty()) {
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            qWarning().noquote() << "MetadataService: arXiv answer for" << arxivId
                                 << "holds no entry with a title (HTTP" << status << "," << body.size() << "bytes of"
                                 << (contentTypeOf(reply).isEmpty() ? QStringLiteral("untyped data")
                                                                    : contentTypeOf(reply))
                                 << "); nothing written";
            failLookup(itemId, tr("arXiv returned no metadata."));
            return;
        }
        if (projectStillCurrent(itemId, projectId, "arXiv"))
            applyFields(itemId, fields, delivery, asked);
    });
}

QVariantMap MetadataService::parseCslJson(const QJsonObject &csl)
{
    // A field the record does not have is left out: a book's record with
    // editors and no authors, or one without a title, says nothing of the
    // item's own.
    QVariantMap fields;
    const QString title = csl.value(QLatin1String("title")).toString();
    if (!title.trimmed().isEmpty())
        fields.insert(QStringLiteral("title"), title);

    QStringList creators;
    // An organisation comes as one literal name, which is used as it is. Otherwise given and
    // family are joined, and trimming removes the space left when one of them is missing. An entry
    // with neither is dropped.
    for (const QJsonValue &value : csl.value(QLatin1String("author")).toArray()) {
        const QJsonObject author = value.toObject();
        QString name = author.value(QLatin1String("literal")).toString();
        if (name.isEmpty())
            name = (author.value(QLatin1String("given")).toString() + QLatin1Char(' ')
                + author.value(QLatin1String("family")).toString())
                       .trimmed();
        if (!name.isEmpty())
            creators.append(name);
    }
    if (!creators.isEmpty())
        fields.insert(QStringLiteral("creators"), creators);

    // The dates are lists in a list: [[2021,5,3]] gives 2021, and of a range the first date
    // counts. An empty or unreadable one gives year 0 and leaves the field out.
    const QJsonArray dateParts
        = csl.value(QLatin1String("issued")).toObject().value(QLatin1String("date-parts")).toArray();
    const QJsonArray firstDate = dateParts.isEmpty() ? QJsonArray() : dateParts.first().toArray();
    if (const int year = yearOf(firstDate.isEmpty() ? QJsonValue() : firstDate.first()); year > 0)
        fields.insert(QStringLiteral("year"), year);

    const QString container = csl.value(QLatin1String("container-title")).toString();
    if (!container.isEmpty())
        fields.insert(QStringLiteral("publication"), container);
    const QString doi = csl.value(QLatin1String("DOI")).toString();
    if (!doi.isEmpty())
        fields.insert(QStringLiteral("doi"), doi);
    const QString abstract = csl.value(QLatin1String("abstract")).toString();
    if (!abstract.isEmpty())
        fields.insert(QStringLiteral("abstract"), abstract);
    // The type and the whole record are set whatever else is missing, so the result is never
    // empty; the caller rejects an empty record beforehand.
    fields.insert(QStringLiteral("itemType"), itemTypeForCsl(csl.value(QLatin1String("type")).toString()));
    fields.insert(QStringLiteral("csljson"), csl.toVariantMap());
    return fields;
}

QVariantMap MetadataService::parseArxivAtom(const QByteArray &feed, const QString &arxivId)
{
    QXmlStreamReader xml(feed);
    bool inEntry = false;
    QString entryId, title, summary, published;
    QStringList names;
    while (!xml.atEnd() && !xml.hasError()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const QStringView name = xml.name();
            // The feed has a title and an id of its own ahead of the entry; they must not be taken
            // for the paper's.
            if (!inEntry) {
                inEntry = name == QLatin1String("entry");
                continue;
            }
            // readElementText stops at the element's closing tag, so the loop goes on with the
            // next element. Simplifying folds the line breaks the feed puts into titles and
            // abstracts.
            if (name == QLatin1String("title"))
                title = xml.readElementText(QXmlStreamReader::IncludeChildElements).simplified();
            else if (name == QLatin1String("summary"))
                summary = xml.readElementText(QXmlStreamReader::IncludeChildElements).simplified();
            else if (name == QLatin1String("published"))
                published = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
            else if (name == QLatin1String("name"))
                names.append(xml.readElementText(QXmlStreamReader::IncludeChildElements).simplified());
            else if (name == QLatin1String("id"))
                entryId = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
        } else if (token == QXmlStreamReader::EndElement && inEntry && xml.name() == QLatin1String("entry")) {
            break;
        }
    }
    // For an id it cannot serve the API answers an entry titled "Error"
    // whose id points into its errors page; that is no paper.
    if (title.isEmpty() || entryId.contains(QLatin1String("/api/errors")))
        return {};

    QVariantMap fields;
    fields.insert(QStringLiteral("title"), title);
    if (!names.isEmpty())
        fields.insert(QStringLiteral("creators"), names);
    // The date starts with the year: "2017-06-12T00:00:00Z" is cut to "2017". The length test
    // refuses a shorter text such as "201", which yearOf would accept.
    if (const int year = yearOf(published.left(4)); year > 0 && published.size() >= 4)
        fields.insert(QStringLiteral("year"), year);
    fields.insert(QStringLiteral("publication"), QStringLiteral("arXiv"));
    fields.insert(QStringLiteral("arxivId"), arxivId);
    if (!summary.isEmpty())
        fields.insert(QStringLiteral("abstract"), summary);
    fields.insert(QStringLiteral("itemType"), QStringLiteral("preprint"));
    return fields;
}

void MetadataService::applyFields(
    const QString &itemId, const QVariantMap &fields, Delivery delivery, const QJsonObject &asked)
{
    // A removed item is not brought back by a lookup that was still running.
    if (!m_library->hasItem(itemId)) {
        qWarning().noquote() << "MetadataService: item" << itemId
                             << "is not in the current project; the metadata was not written";
        failLookup(itemId, tr("The library entry is gone; nothing was written."));
        return;
    }
    if (delivery == Delivery::HandOver) {
        setBusy(false);
        // What was found lives only in the form that asked, until it is
        // saved or cancelled: the item keeps no message that it was filled.
        setStatus(itemId, tr("Metadata filled."), ItemMessage::Drop);
        // In the shapes the item would hold them, as itemFields gives them.
        Q_EMIT found(itemId, QJsonObject::fromVariantMap(fields).toVariantMap());
        Q_EMIT resolved(itemId, true);
        return;
    }
    // A field the reader changed while the look-up ran keeps her value; the
    // one found is kept aside for her to restore.
    const LookupLanding landing = LookupLanding::plan(
        QJsonObject::fromVariantMap(fields), asked, QJsonObject::fromVariantMap(m_library->itemFields(itemId)));
    // A field that had a value when the look-up was asked and still has it is overwritten by a
    // different one found; only a change made since then protects it.
    if (!m_library->updateItemFromLookup(itemId, landing.write, landing.offered)) {
        failLookup(itemId,
            tr("The metadata could not be saved. Check that you may still edit this project and that the disk has "
               "free space, then look it up again."));
        return;
    }
    setBusy(false);
    // Checked first: with values kept aside the reader has to learn where they are, whether or not
    // others were written.
    if (!landing.offered.isEmpty())
        setStatus(itemId,
            tr("Metadata filled where you had not changed it since the look-up began. What it found for your changes "
               "is under “Edits not saved”."));
    else if (landing.write.isEmpty())
        setStatus(itemId, tr("The look-up found nothing to add."));
    else
        setStatus(itemId, tr("Metadata filled."));
    Q_EMIT resolved(itemId, true);
}

// Applies the rule of applyFields to maps the caller holds and writes nothing; the caller acts on
// the two parts.
QVariantMap MetadataService::landing(const QVariantMap &found, const QVariantMap &asked, const QVariantMap &now) const
{
    const LookupLanding plan = LookupLanding::plan(
        QJsonObject::fromVariantMap(found), QJsonObject::fromVariantMap(asked), QJsonObject::fromVariantMap(now));
    return { { QStringLiteral("write"), plan.write.toVariantMap() },
        { QStringLiteral("offered"), plan.offered.toVariantMap() } };
}

void MetadataService::failLookup(const QString &itemId, const QString &message)
{
    setBusy(false);
    setStatus(itemId, message);
    Q_EMIT resolved(itemId, false);
}

void MetadataService::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged();
}

// Keeps two messages: the latest one overall and one per item. With Drop the overall one is shown
// but the item's is removed, which also clears the "Looking up" text set when the look-up began.
void MetadataService::setStatus(const QString &itemId, const QString &status, ItemMessage itemMessage)
{
    const QString itemStatus = itemMessage == ItemMessage::Keep ? status : QString();
    // Both are set before either is announced.
    const bool itemChanged = m_itemStatus.value(itemId) != itemStatus;
    // Both comparisons must precede the assignments; a message that stays the same announces
    // nothing.
    const bool changed = m_status != status;
    if (itemStatus.isEmpty())
        m_itemStatus.remove(itemId);
    else
        m_itemStatus.insert(itemId, itemStatus);
    m_status = status;
    if (changed)
        Q_EMIT statusChanged();
    if (itemChanged)
        Q_EMIT itemStatusChanged(itemId);
}
