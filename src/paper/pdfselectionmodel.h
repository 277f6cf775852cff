#pragma once

#include "paper/block.h"
#include "paper/pdfselectiontypes.h"
#include "paper/pdftextdocument.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QPolygonF>
#include <QRectF>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <optional>

class QPdfDocument;
class QThread;
class PdfSelectionBuilder;

// Text selection and link hits over the open paper's pages. Positions are in
// page points of the given page. Works on the GUI thread with the open
// paper's document (shared, not owned); a builder on a thread of its own
// prepares the pages near the reader, and any page an operation needs before
// that is prepared here at once.
class PdfSelectionModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY selectionChanged)
    Q_PROPERTY(QString text READ text NOTIFY selectionChanged)
    Q_PROPERTY(int startPage READ startPage NOTIFY selectionChanged)

public:
    explicit PdfSelectionModel(QPdfDocument *document, QObject *parent = nullptr);
    ~PdfSelectionModel() override;

    bool hasSelection() const;
    QString text() const;
    int startPage() const;

    Q_INVOKABLE void beginAt(int page, QPointF pagePos, int clickCount);
    Q_INVOKABLE void extendTo(int page, QPointF pagePos);
    Q_INVOKABLE void selectAllOnPage(int page);
    Q_INVOKABLE void clear();
    Q_INVOKABLE bool overText(int page, QPointF pagePos) const;
    Q_INVOKABLE QList<QPolygonF> polygonsOnPage(int page) const;
    Q_INVOKABLE void copyToClipboard() const;
    Q_INVOKABLE QVariantMap linkAt(int page, QPointF pagePos, bool buildIfNeeded) const;
    Q_INVOKABLE QVariantMap linkAt(int page, QPointF pagePos) const;
    Q_INVOKABLE QList<QRectF> debugLineRects(int page) const;
    Q_INVOKABLE void prefetchAround(int page, int radius);
    Q_INVOKABLE void prefetchAround(int page);

    // The boxes of the paper's blocks, used by paragraph (triple-click) selection.
    void setBlocks(const QList<Block> &blocks);
    // The local file the builder opens on its own; empty when not a local file.
    void setDocumentSource(const QString &path, const QString &password);
    // The open paper's document is replaced by another one when a paper opens.
    void setDocument(QPdfDocument *document);

Q_SIGNALS:
    void selectionChanged();

private Q_SLOTS:
    void onDocumentStatusChanged();
    void onPrefetchTimer();
    void onBundleBuilt(const PdfSelection::PageBundle &bundle, int generation);

private:
    enum class Mode { Characters = 0, Words = 1, Paragraphs = 2 };

    struct PageEntry
    {
        bool textReady = false;
        bool linksReady = false;
        QString text;
        QList<PdfSelection::Span> spans;
        // Empty when the page was read through Qt PDF (no local file known).
        QList<QRectF> charBoxes;
    };

    using Range = std::pair<PdfSelection::TextPosition, PdfSelection::TextPosition>;

    bool isReady() const;
    bool isValidPage(int page) const;
    void resizeCache() const;
    const PageEntry &ensurePageText(int page) const;
    bool openTextDocument() const;
    void keepRecent(int page) const;

    PdfSelection::TextPosition positionAt(int page, QPointF point, bool *inside) const;
    int charIndexAt(int page, const PdfSelection::Span &span, double x) const;
    Range wordRange(PdfSelection::TextPosition position) const;
    Range paragraphRange(PdfSelection::TextPosition position, QPointF point) const;
    Range pointRange(int page, QPointF point, Mode mode) const;
    int paragraphCandidate(int page, int spanIndex, QPointF point) const;
    bool neighbourLinesJoin(const PageEntry &entry, int upper, int lower) const;
    QString spanText(const PageEntry &entry, int spanIndex) const;

    PdfSelection::TextPosition selectionStart() const;
    PdfSelection::TextPosition selectionEnd() const;
    bool rangeOnPage(int page, int *from, int *to) const;
    void resetSelection();

    void enqueuePage(int page);
    void dispatchNextBuild();
    // Gestures on a page the builder has not prepared wait for its bundle,
    // so that a press never parses a page on the GUI thread.
    bool defersTo(int page) const;
    void requestNow(int page);
    void replayGestures();

    QPointer<QPdfDocument> m_document;
    Mode m_mode = Mode::Characters;
    PdfSelection::TextPosition m_anchorStart;
    PdfSelection::TextPosition m_anchorEnd;
    PdfSelection::TextPosition m_activeStart;
    PdfSelection::TextPosition m_activeEnd;
    QHash<int, QList<QRectF>> m_paragraphRects;

    mutable QList<PageEntry> m_pages;
    mutable QHash<int, QList<PdfSelection::LinkArea>> m_links;
    // Pages whose text is held, oldest first; a long paper keeps only the
    // recent ones (and those the selection covers).
    mutable QList<int> m_recentPages;
    // The GUI thread's own reader of the open file, for pages needed before
    // the builder has prepared them.
    mutable PdfTextDocument m_textDocument;
    mutable bool m_textDocumentTried = false;

    QString m_path;
    QString m_password;
    int m_generation = 0;
    QThread *m_thread = nullptr;
    PdfSelectionBuilder *m_builder = nullptr;
    QList<int> m_pending;
    bool m_inFlight = false;
    struct Gesture
    {
        int page = -1;
        QPointF pos;
        int clickCount = 0;
    };
    std::optional<Gesture> m_pendingPress;
    std::optional<Gesture> m_pendingDrag;
    QTimer m_prefetchTimer;
    int m_prefetchCenter = -1;
    int m_prefetchRadius = 2;
};
