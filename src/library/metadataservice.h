#pragma once

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QVariantMap>

class LibraryModel;
class PaperController;
class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

// Finds bibliographic metadata for a library item: finds a DOI or an arXiv
// id in a paper's first page or in a typed identifier, asks a DOI resolver
// for CSL-JSON or the arXiv API for its Atom feed, and maps the answer onto
// the item's fields; a field its record does not have is left out. A first
// page's look-up writes the fields still as they were when it was asked
// (LookupLanding) and keeps aside what it found for those the reader changed
// meanwhile; a typed identifier's look-up hands them to the form that asked,
// which stores them only when the reader saves.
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
    // looked up meanwhile. Empty for an item not looked up in this run, and
    // after a typed identifier's look-up that found fields: what it found
    // lives only in the form that asked, and a form opened later does not
    // show it as filled in.
    Q_INVOKABLE QString statusOf(const QString &itemId) const { return m_itemStatus.value(itemId); }

    // How long one lookup may take in all.
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }

    Q_INVOKABLE void autoFill(const QString &itemId);
    Q_INVOKABLE void autoFillFromText(const QString &itemId, const QString &headText);
    // Writes nothing: the fields found come through found().
    Q_INVOKABLE void resolveIdentifier(const QString &itemId, const QString &identifier);

    // For a form that asked: of the fields found, "write" those whose field
    // is still as it was when the look-up was asked, "offered" those the
    // reader changed since (LookupLanding).
    Q_INVOKABLE QVariantMap landing(const QVariantMap &found, const QVariantMap &asked, const QVariantMap &now) const;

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
    // The fields a resolveIdentifier look-up found, just before its
    // resolved(itemId, true).
    void found(const QString &itemId, const QVariantMap &fields);
    // Once per request; ok only when fields were written into the item or,
    // for resolveIdentifier, handed over through found().
    void resolved(const QString &itemId, bool ok);

private:
    enum class Outcome { Answered, TimedOut, TooLarge };
    // Where the fields of a look-up go.
    enum class Delivery { WriteItem, HandOver };

    void start(const QString &itemId, const Identifier &id, Delivery delivery, const QString &notFoundMessage);
    // asked: for a look-up that writes the item, its fields when asked.
    void lookupDoi(const QString &itemId, const QString &doi, Delivery delivery, const QJsonObject &asked);
    void lookupArxiv(const QString &itemId, const QString &arxivId, Delivery delivery, const QJsonObject &asked);
    QNetworkReply *send(const QNetworkRequest &request);
    static Outcome outcomeOf(QNetworkReply *reply);
    bool projectStillCurrent(const QString &itemId, const QString &projectId, const char *service);
    void applyFields(const QString &itemId, const QVariantMap &fields, Delivery delivery, const QJsonObject &asked);
    void failLookup(const QString &itemId, const QString &message);
    void setBusy(bool busy);
    // Whether the message is also kept as the item's.
    enum class ItemMessage { Keep, Drop };
    void setStatus(const QString &itemId, const QString &status, ItemMessage itemMessage = ItemMessage::Keep);

    LibraryModel *m_library;
    PaperController *m_paper;
    QNetworkAccessManager *m_nam;
    int m_timeoutMs = DefaultTimeoutMs;
    bool m_busy = false;
    QString m_status;
    QHash<QString, QString> m_itemStatus;
};
