#pragma once

#include <QHash>
#include <QObject>
#include <QVariantMap>

class LibraryModel;
class PaperController;
class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

// Fills a library item with bibliographic metadata: finds a DOI or an arXiv
// id in a paper's first page or in a typed identifier, asks a DOI resolver
// for CSL-JSON or the arXiv API for its Atom feed, and writes the mapped
// fields through LibraryModel::updateItem.
//
// Each lookup has a time-out and a size limit; an answer that is not
// metadata writes nothing and says so in the log. A lookup whose project is
// no longer current when it answers writes nothing.
class MetadataService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool busy READ isBusy NOTIFY busyChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)

public:
    struct Identifier
    {
        QString kind; // "doi", "arxiv" or empty
        QString value;
    };

    static constexpr int DefaultTimeoutMs = 30000;
    // Far above any real CSL record or one-entry feed.
    static constexpr qint64 MaxAnswerBytes = 4 * 1024 * 1024;

    MetadataService(LibraryModel *library, PaperController *paper, QObject *parent = nullptr);

    bool isBusy() const { return m_busy; }
    // The last message of any lookup.
    QString status() const { return m_status; }
    // The last message of the item's latest lookup, kept until its next
    // one: a form shows its own item's, not another item's that an import
    // looked up meanwhile. Empty for an item not looked up in this run.
    Q_INVOKABLE QString statusOf(const QString &itemId) const { return m_itemStatus.value(itemId); }

    // How long one lookup may take in all.
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }

    Q_INVOKABLE void autoFill(const QString &itemId);
    Q_INVOKABLE void autoFillFromText(const QString &itemId, const QString &headText);
    Q_INVOKABLE void resolveIdentifier(const QString &itemId, const QString &identifier);

    static Identifier detectIdentifier(const QString &text);
    static QVariantMap parseCslJson(const QJsonObject &csl);
    // The first entry's fields; empty when the feed holds no usable entry.
    static QVariantMap parseArxivAtom(const QByteArray &feed, const QString &arxivId);

    // The resolver addresses: settings "metadata/doiResolverUrl" (the DOI is
    // appended) and "metadata/arxivApiUrl" (the API's root).
    static QString doiResolverUrl();
    static QString arxivApiUrl();

Q_SIGNALS:
    void busyChanged();
    void statusChanged();
    // statusOf(itemId) may have changed.
    void itemStatusChanged(const QString &itemId);
    // Once per request; ok only when fields were written into the item.
    void resolved(const QString &itemId, bool ok);

private:
    enum class Outcome { Answered, TimedOut, TooLarge };

    void start(const QString &itemId, const Identifier &id, const QString &notFoundMessage);
    void lookupDoi(const QString &itemId, const QString &doi);
    void lookupArxiv(const QString &itemId, const QString &arxivId);
    QNetworkReply *send(const QNetworkRequest &request);
    static Outcome outcomeOf(QNetworkReply *reply);
    bool projectStillCurrent(const QString &itemId, const QString &projectId, const char *service);
    void applyFields(const QString &itemId, const QVariantMap &fields);
    void failLookup(const QString &itemId, const QString &message);
    void setBusy(bool busy);
    void setStatus(const QString &itemId, const QString &status);

    LibraryModel *m_library;
    PaperController *m_paper;
    QNetworkAccessManager *m_nam;
    int m_timeoutMs = DefaultTimeoutMs;
    bool m_busy = false;
    QString m_status;
    QHash<QString, QString> m_itemStatus;
};
