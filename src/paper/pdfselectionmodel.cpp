/*
 * Keeps a text selection over the pages of a PDF and answers hit tests, highlights, copying and
 * link lookups from a per-page cache. The cache is filled either at once by ensurePageText or by a
 * builder on another thread, whose answers arrive in onBundleBuilt. A press or drag on a page
 * still waiting for the builder is stored and replayed when an answer comes in. The selection is a
 * pair of ranges, anchor and active, whose outer ends count. A generation number separates answers
 * for the current source from those for an earlier one, and one build at most is under way.
 */
#include "paper/pdfselectionmodel.h"

#include "paper/pdflinkshim.h"
#include "paper/pdfselectionbuilder.h"
#include "paper/pdfselectionhelpers.h"
#include "paper/pdftextlines.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QTextBoundaryFinder>
#include <QThread>

#include <algorithm>
#include <cmath>

using PdfSelection::Span;
using PdfSelection::TextPosition;

namespace {

constexpr int PrefetchDelayMs = 300;
// Pages whose text layer stays in memory; about 150 KB each on a dense page.
constexpr int RecentPageLimit = 64;
constexpr int DefaultPrefetchRadius = 2;

QRectF grownBy(const QRectF &rect, double margin)
{
    return rect.adjusted(-margin, -margin, margin, margin);
}

} // namespace

PdfSelectionModel::PdfSelectionModel(QPdfDocument *document, QObject *parent)
    : QObject(parent)
{
    PdfSelection::registerMetaTypes();

    m_thread = new QThread(this);
    // Created without a parent, because Qt does not move an object that has one to another thread.
    // The finished connection deletes it instead.
    m_builder = new PdfSelectionBuilder;
    m_builder->moveToThread(m_thread);
    connect(m_thread, &QThread::finished, m_builder, &QObject::deleteLater);
    connect(m_builder, &PdfSelectionBuilder::built, this, &PdfSelectionModel::onBundleBuilt);
    m_thread->start(QThread::InheritPriority);

    m_prefetchTimer.setSingleShot(true);
    m_prefetchTimer.setInterval(PrefetchDelayMs);
    connect(&m_prefetchTimer, &QTimer::timeout, this, &PdfSelectionModel::onPrefetchTimer);

    setDocument(document);
}

void PdfSelectionModel::setDocument(QPdfDocument *document)
{
    if (document == m_document)
        return;
    // Without this, a status change of the previous document would still wipe the cache and
    // selection of the new one.
    if (m_document)
        disconnect(m_document, nullptr, this, nullptr);
    m_document = document;
    if (m_document)
        connect(m_document, &QPdfDocument::statusChanged, this, &PdfSelectionModel::onDocumentStatusChanged);
    // Called by hand because the new document may already be Ready and then sends no signal for
    // it.
    onDocumentStatusChanged();
}

PdfSelectionModel::~PdfSelectionModel()
{
    // Waits for a build in progress to end, so the builder's thread is no longer running when the
    // members are destroyed.
    m_thread->quit();
    m_thread->wait();
}

// ---- checks and the page cache ---------------------------------------------

bool PdfSelectionModel::isReady() const
{
    return m_document && m_document->status() == QPdfDocument::Status::Ready;
}

bool PdfSelectionModel::isValidPage(int page) const
{
    return isReady() && page >= 0 && page < m_document->pageCount();
}

// Gives the cache one entry per page, or none without a document. Resizing can move the entries,
// so it has to come before a reference to one is taken.
void PdfSelectionModel::resizeCache() const
{
    const int count = m_document ? m_document->pageCount() : 0;
    if (m_pages.size() != count)
        m_pages.resize(count);
}

bool PdfSelectionModel::openTextDocument() const
{
    if (!m_textDocumentTried) {
        // Set before loading, so a file that fails is not read again for each page. A new source
        // or a status change allows another try.
        m_textDocumentTried = true;
        if (!m_path.isEmpty())
            m_textDocument.load(m_path, m_password);
    }
    return m_textDocument.isLoaded();
}

// Runs when a page's text has just been filled, so the list is in order of filling, oldest first,
// and not of last use. The page just filled and those the selection covers are passed over; a
// selection over 70 pages can therefore hold the list above the limit.
void PdfSelectionModel::keepRecent(int page) const
{
    m_recentPages.removeOne(page);
    m_recentPages.append(page);
    if (m_recentPages.size() <= RecentPageLimit)
        return;
    const bool selecting = m_anchorStart.page >= 0;
    // Without a selection both ends are -1, which matches no page number.
    const int first = selecting ? selectionStart().page : -1;
    const int last = selecting ? selectionEnd().page : -1;
    for (qsizetype i = 0; i < m_recentPages.size() && m_recentPages.size() > RecentPageLimit; ++i) {
        const int old = m_recentPages.at(i);
        if (old == page || (old >= first && old <= last))
            continue;
        // Stepping back makes the loop look at the entry that moves into the freed place.
        m_recentPages.remove(i--);
        // Only the text goes. The links live in m_links and stay there, so their flag is carried
        // over.
        if (old < m_pages.size()) {
            PageEntry &entry = m_pages[old];
            entry = PageEntry { false, entry.linksReady, {}, {}, {} };
        }
    }
}

// Fills the page's text on the calling thread if it is not there yet. The page must be within the
// document, as nothing here checks it. Filling one page can empty the entry of another through
// keepRecent, so text read through an older reference may be gone after this call.
const PdfSelectionModel::PageEntry &PdfSelectionModel::ensurePageText(int page) const
{
    resizeCache();
    PageEntry &entry = m_pages[page];
    if (!entry.textReady) {
        entry.textReady = true;
        if (openTextDocument()) {
            const PdfTextLayer layer = m_textDocument.layer(page);
            entry.text = layer.text();
            entry.spans = layer.spans();
            entry.charBoxes = layer.charBoxes();
        } else {
            // Here charBoxes stays empty, which is the sign for charIndexAt and polygonsOnPage to
            // ask Qt PDF for geometry instead.
            entry.spans = PdfTextLines::pageLines(m_document, page, &entry.text, 1);
        }
        keepRecent(page);
    }
    return entry;
}

// ---- hit testing -------------------------------------------------------------

int PdfSelectionModel::charIndexAt(int page, const Span &span, double x) const
{
    const PageEntry &entry = m_pages.at(page);
    if (!entry.charBoxes.isEmpty())
        return PdfSelection::charIndexAt(span, x, [&entry](int i) { return entry.charBoxes.value(i); });
    // Each probe costs a one-character selection in Qt PDF, made only for the few characters the
    // binary search visits.
    return PdfSelection::charIndexAt(span, x, [this, page](int i) {
        QRectF box;
        const QList<QPolygonF> polygons = m_document->getSelectionAtIndex(page, i, 1).bounds();
        for (const QPolygonF &polygon : polygons)
            box = box.united(polygon.boundingRect());
        return box;
    });
}

// Returns a position even for a point away from the text, taken from the nearest span, so a drag
// through a margin still moves the selection. Only `inside` tells the two cases apart. A page
// without usable spans gives index 0.
TextPosition PdfSelectionModel::positionAt(int page, QPointF point, bool *inside) const
{
    const PageEntry &entry = ensurePageText(page);
    const PdfSelection::SpanHit hit = PdfSelection::nearestSpan(entry.spans, point);
    if (inside)
        *inside = hit.inside;
    if (hit.index < 0)
        return { page, 0 };
    const Span &span = entry.spans.at(hit.index);
    return { page, std::clamp(charIndexAt(page, span, point.x()), span.start, span.end) };
}

QString PdfSelectionModel::spanText(const PageEntry &entry, int spanIndex) const
{
    const Span &span = entry.spans.at(spanIndex);
    return entry.text.mid(span.start, span.end - span.start).trimmed();
}

// Finds the word around a position; a page without text gives back the empty range. A position on
// white space first moves to a neighbouring character of the same span: in "the cat", index 3
// moves back to 2 and the result is [0, 3).
PdfSelectionModel::Range PdfSelectionModel::wordRange(TextPosition position) const
{
    Range range { position, position };
    const QString &text = ensurePageText(position.page).text;
    const int length = int(text.size());
    if (length == 0)
        return range;
    // A caret position may equal the text length, which is no character.
    const int i0 = std::clamp(position.index, 0, length - 1);
    const QList<Span> &spans = m_pages.at(position.page).spans;
    const int k = PdfSelection::spanIndexAt(spans, i0);
    int lo = 0;
    int hi = length - 1;
    if (k >= 0) {
        lo = spans.at(k).start;
        // A span of no length would otherwise put hi below lo, which std::clamp does not permit.
        hi = std::max(spans.at(k).end - 1, lo);
    }
    int i = std::clamp(i0, lo, hi);
    if (text.at(i).isSpace()) {
        int j = i;
        while (j > lo && text.at(j).isSpace())
            --j;
        // Nothing but space back to the span's start, so the search turns forward. It stops at the
        // span's last character even if that is a space too.
        if (text.at(j).isSpace()) {
            j = i;
            while (j < hi && text.at(j).isSpace())
                ++j;
        }
        i = j;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    finder.setPosition(i);
    if (!finder.isAtBoundary())
        finder.toPreviousBoundary();
    range.first.index = std::max<int>(int(finder.position()), 0);
    // The finder may have moved back to the word's start, so it is set again before looking for
    // the end.
    finder.setPosition(i);
    const qsizetype next = finder.toNextBoundary();
    range.second.index = next < 0 ? length : int(next);
    return range;
}

// Picks the paragraph rectangle for line k, or -1. Rectangles around the point come first, and
// those around the line's centre serve only when the point hits none. The previous line and then
// the vertical distance settle which of several is taken.
int PdfSelectionModel::paragraphCandidate(int page, int k, QPointF point) const
{
    const QList<QRectF> rects = m_paragraphRects.value(page);
    const PageEntry &entry = m_pages.at(page);
    const QRectF h = entry.spans.at(k).rect;

    QList<int> candidates;
    for (qsizetype i = 0; i < rects.size(); ++i) {
        if (grownBy(rects.at(i), 2).contains(point))
            candidates.append(int(i));
    }
    if (candidates.isEmpty()) {
        const QPointF centre = h.isEmpty() ? QPointF(0, 0) : h.center();
        if (centre != QPointF(0, 0)) {
            for (qsizetype i = 0; i < rects.size(); ++i) {
                if (grownBy(rects.at(i), 2).contains(centre))
                    candidates.append(int(i));
            }
        }
    }

    if (candidates.size() >= 2 && k > 0) {
        const Span &previous = entry.spans.at(k - 1);
        // True when the line above does not run on into line k: it is empty, stands in another
        // column or ends its paragraph.
        const bool startsAnother = previous.start == previous.end || previous.rect.isEmpty()
            || !PdfSelection::columnsOverlap(previous.rect, h) || PdfTextLines::endsParagraph(spanText(entry, k - 1));
        QList<int> kept;
        for (int c : std::as_const(candidates)) {
            // If line k starts a new paragraph, rectangles that also hold the line above drop out;
            // if it continues one, those without that line do. When this would leave nothing, the
            // candidates stay as they were.
            const bool holdsPrevious
                = !previous.rect.isEmpty() && grownBy(rects.at(c), 2).contains(previous.rect.center());
            if (holdsPrevious != startsAnother)
                kept.append(c);
        }
        if (!kept.isEmpty())
            candidates = kept;
    }

    const double referenceY = h.isEmpty() ? point.y() : h.center().y();
    int chosen = -1;
    double bestDistance = 0;
    for (int c : std::as_const(candidates)) {
        const double distance = std::abs(rects.at(c).center().y() - referenceY);
        // With the line's centre at 100, a rectangle centred at 90 beats one at 130. The first
        // wins a tie.
        if (chosen < 0 || distance < bestDistance) {
            chosen = c;
            bestDistance = distance;
        }
    }
    return chosen;
}

bool PdfSelectionModel::neighbourLinesJoin(const PageEntry &entry, int upper, int lower) const
{
    const Span &a = entry.spans.at(upper);
    const Span &b = entry.spans.at(lower);
    if (a.start == a.end || b.start == b.end || !PdfSelection::columnsOverlap(a.rect, b.rect))
        return false;
    const double hmax = std::max(a.rect.height(), b.rect.height());
    const double hmin = std::min(a.rect.height(), b.rect.height());
    // Heights of 20 and 7 differ by 13, more than 0.6 * 20 = 12, so the lines are kept apart.
    if (hmax - hmin > 0.6 * hmax)
        return false;
    const double d = b.rect.center().y() - a.rect.center().y();
    if (!(d > 0.2 * hmin && d < 1.9 * hmin))
        return false;
    return !PdfTextLines::endsParagraph(spanText(entry, upper));
}

// Uses the known paragraph rectangles first and falls back to joining neighbouring lines. A
// position on no span yields an empty range, which beginAt treats as a plain caret.
PdfSelectionModel::Range PdfSelectionModel::paragraphRange(TextPosition position, QPointF point) const
{
    Range range { position, position };
    const PageEntry &entry = ensurePageText(position.page);
    const int k = PdfSelection::spanIndexAt(entry.spans, position.index);
    if (k < 0)
        return range;

    const int chosen = paragraphCandidate(position.page, k, point);
    if (chosen >= 0) {
        const QRectF box = grownBy(m_paragraphRects.value(position.page).at(chosen), 2);
        int first = -1;
        int last = -1;
        // A line belongs to the rectangle if its centre does. The range then runs from the first
        // such line to the last in text order, with whatever lies between them.
        for (qsizetype i = 0; i < entry.spans.size(); ++i) {
            const QRectF &r = entry.spans.at(i).rect;
            if (!r.isEmpty() && box.contains(r.center())) {
                if (first < 0)
                    first = int(i);
                last = int(i);
            }
        }
        // A rectangle that does not enclose the pressed line in text order is given up, so the
        // result always contains that line.
        if (first >= 0 && first <= k && k <= last) {
            range.first.index = entry.spans.at(first).start;
            range.second.index = entry.spans.at(last).end;
            return range;
        }
    }

    // Grows up and down from line k until two neighbours no longer join; a line that joins neither
    // is a paragraph by itself.
    int first = k;
    while (first > 0 && neighbourLinesJoin(entry, first - 1, first))
        --first;
    int last = k;
    while (last + 1 < entry.spans.size() && neighbourLinesJoin(entry, last, last + 1))
        ++last;
    range.first.index = entry.spans.at(first).start;
    range.second.index = entry.spans.at(last).end;
    return range;
}

// ---- the selection -------------------------------------------------------------

TextPosition PdfSelectionModel::selectionStart() const
{
    // Taking the outer ends keeps the first word whole when dragging backwards: anchor [10, 14)
    // and active [2, 5) select 2 to 14.
    return std::min(m_anchorStart, m_activeStart);
}

TextPosition PdfSelectionModel::selectionEnd() const
{
    return std::max(m_anchorEnd, m_activeEnd);
}

bool PdfSelectionModel::hasSelection() const
{
    // A single click sets the anchor too, but with equal ends, so it does not count as a
    // selection.
    return isReady() && m_anchorStart.page >= 0 && selectionStart() < selectionEnd();
}

int PdfSelectionModel::startPage() const
{
    return hasSelection() ? selectionStart().page : -1;
}

// Cuts the selection down to one page. From page 2, index 50, to page 4, index 10, page 3 gives
// its whole text and page 4 gives [0, 10). Any page before the last one may have its text loaded
// here to learn its length.
bool PdfSelectionModel::rangeOnPage(int page, int *from, int *to) const
{
    if (m_anchorStart.page < 0)
        return false;
    const TextPosition start = selectionStart();
    const TextPosition end = selectionEnd();
    if (start.page > page || end.page < page)
        return false;
    *from = page == start.page ? start.index : 0;
    *to = page == end.page ? end.index : int(ensurePageText(page).text.size());
    return *from < *to;
}

QString PdfSelectionModel::text() const
{
    if (!hasSelection())
        return {};
    QStringList pieces;
    const int last = std::min(selectionEnd().page, int(m_document->pageCount()) - 1);
    for (int page = selectionStart().page; page <= last; ++page) {
        int from = 0;
        int to = 0;
        if (rangeOnPage(page, &from, &to))
            pieces.append(ensurePageText(page).text.mid(from, to - from));
    }
    // The line break between pages is treated like one within a page, so a word hyphenated across
    // two pages is joined as well.
    return PdfSelection::joinSelectedText(pieces.join(u'\n'));
}

// Sends no signal; callers emit selectionChanged themselves.
void PdfSelectionModel::resetSelection()
{
    m_mode = Mode::Characters;
    m_anchorStart = m_anchorEnd = m_activeStart = m_activeEnd = TextPosition {};
}

// The range a drag adds at a point. Away from the text, word mode yields a bare position, while
// paragraph mode still takes the nearest line's paragraph. The mode itself stays as the press set
// it.
PdfSelectionModel::Range PdfSelectionModel::pointRange(int page, QPointF point, Mode mode) const
{
    bool inside = false;
    const TextPosition position = positionAt(page, point, &inside);
    if (mode == Mode::Words && inside)
        return wordRange(position);
    if (mode == Mode::Paragraphs)
        return paragraphRange(position, point);
    return { position, position };
}

void PdfSelectionModel::beginAt(int page, QPointF pagePos, int clickCount)
{
    if (!isValidPage(page)) {
        if (m_anchorStart.page >= 0 || m_activeStart.page >= 0) {
            resetSelection();
            Q_EMIT selectionChanged();
        }
        return;
    }
    // A stored drag belongs to the press before this one.
    m_pendingDrag.reset();
    if (defersTo(page)) {
        // The selection stays as it is until replayGestures runs this press again with the text at
        // hand.
        m_pendingPress = Gesture { page, pagePos, clickCount };
        requestNow(page);
        return;
    }
    m_pendingPress.reset();
    m_mode = clickCount >= 3 ? Mode::Paragraphs : clickCount == 2 ? Mode::Words : Mode::Characters;
    bool inside = false;
    const TextPosition position = positionAt(page, pagePos, &inside);
    Range range { position, position };
    if (m_mode == Mode::Words) {
        // A double click beside the text sets a caret, and the drag that follows then goes by
        // characters.
        if (inside)
            range = wordRange(position);
        else
            m_mode = Mode::Characters;
    } else if (m_mode == Mode::Paragraphs) {
        range = paragraphRange(position, pagePos);
        if (range.first == range.second)
            m_mode = Mode::Characters;
    }
    // Both ranges start out equal; extendTo moves only the active one.
    m_anchorStart = m_activeStart = range.first;
    m_anchorEnd = m_activeEnd = range.second;
    Q_EMIT selectionChanged();
}

void PdfSelectionModel::extendTo(int page, QPointF pagePos)
{
    if (!isValidPage(page))
        return;
    // While a press waits, a drag must wait too, even on a page with text, because its anchor is
    // not set yet. Only the latest drag position is kept.
    if (m_pendingPress || defersTo(page)) {
        m_pendingDrag = Gesture { page, pagePos, 0 };
        if (defersTo(page))
            requestNow(page);
        return;
    }
    if (m_anchorStart.page < 0)
        return;
    const Range range = pointRange(page, pagePos, m_mode);
    // Moving within the same character, word or paragraph changes nothing and sends no signal.
    if (range.first == m_activeStart && range.second == m_activeEnd)
        return;
    m_activeStart = range.first;
    m_activeEnd = range.second;
    Q_EMIT selectionChanged();
}

void PdfSelectionModel::selectAllOnPage(int page)
{
    if (!isValidPage(page))
        return;
    // Loads missing text at once instead of waiting for the builder.
    const int length = int(ensurePageText(page).text.size());
    m_mode = Mode::Characters;
    m_anchorStart = m_activeStart = { page, 0 };
    m_anchorEnd = m_activeEnd = { page, length };
    Q_EMIT selectionChanged();
}

void PdfSelectionModel::clear()
{
    // Comes before the early return, since a waiting press would otherwise create a selection
    // after the clear.
    m_pendingPress.reset();
    m_pendingDrag.reset();
    if (m_anchorStart.page < 0 && m_activeStart.page < 0)
        return;
    m_anchorStart = m_anchorEnd = m_activeStart = m_activeEnd = TextPosition {};
    Q_EMIT selectionChanged();
}

bool PdfSelectionModel::overText(int page, QPointF pagePos) const
{
    // Does not load anything: a page whose text is not ready answers false. The size check covers
    // a cache that has not been sized yet.
    if (!isValidPage(page) || page >= m_pages.size() || !m_pages.at(page).textReady)
        return false;
    return PdfSelection::nearestSpan(m_pages.at(page).spans, pagePos).inside;
}

QList<QPolygonF> PdfSelectionModel::polygonsOnPage(int page) const
{
    int from = 0;
    int to = 0;
    if (!isValidPage(page) || !rangeOnPage(page, &from, &to))
        return {};
    const PageEntry &entry = m_pages.at(page);
    if (!entry.charBoxes.isEmpty())
        return PdfSelection::rangePolygons(entry.spans, entry.charBoxes, from, to);
    return m_document->getSelectionAtIndex(page, from, to - from).bounds();
}

void PdfSelectionModel::copyToClipboard() const
{
    const QString selected = text();
    if (selected.isEmpty())
        return;
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(selected);
}

// Looks up the link under a point. Without buildIfNeeded, a page whose links are not ready answers
// found = false, the same as a page without a link there; with it, they are read on the calling
// thread.
QVariantMap PdfSelectionModel::linkAt(int page, QPointF pagePos, bool buildIfNeeded) const
{
    QVariantMap answer { { QStringLiteral("found"), false } };
    if (!isValidPage(page))
        return answer;
    resizeCache();
    PageEntry &entry = m_pages[page];
    if (!entry.linksReady) {
        if (!buildIfNeeded)
            return answer;
        m_links.insert(
            page, openTextDocument() ? m_textDocument.links(page) : PdfLinkShim::linkAreas(m_document, page));
        entry.linksReady = true;
    }
    const QList<PdfSelection::LinkArea> areas = m_links.value(page);
    for (const PdfSelection::LinkArea &area : areas) {
        // Each area is widened by 1 on all sides, and the first one hit in list order wins.
        if (grownBy(area.rect, 1).contains(pagePos)) {
            answer.insert(QStringLiteral("found"), true);
            answer.insert(QStringLiteral("page"), area.page);
            answer.insert(QStringLiteral("location"), area.location);
            answer.insert(QStringLiteral("zoom"), area.zoom);
            answer.insert(QStringLiteral("url"), area.url);
            break;
        }
    }
    return answer;
}

QVariantMap PdfSelectionModel::linkAt(int page, QPointF pagePos) const
{
    return linkAt(page, pagePos, false);
}

QList<QRectF> PdfSelectionModel::debugLineRects(int page) const
{
    QList<QRectF> rects;
    if (!isValidPage(page))
        return rects;
    for (const Span &span : ensurePageText(page).spans) {
        if (!span.rect.isEmpty())
            rects.append(span.rect);
    }
    return rects;
}

// Replaces the paragraph rectangles of all pages. paragraphCandidate looks them up by page number,
// so block.page must count pages as the rest of the class does.
void PdfSelectionModel::setBlocks(const QList<Block> &blocks)
{
    m_paragraphRects.clear();
    for (const Block &block : blocks) {
        if (!block.bbox.isEmpty())
            m_paragraphRects[block.page].append(block.bbox);
    }
}

// ---- the builder exchange ------------------------------------------------------

void PdfSelectionModel::setDocumentSource(const QString &path, const QString &password)
{
    if (path == m_path && password == m_password)
        return;
    m_path = path;
    m_password = password;
    m_textDocument.close();
    m_textDocumentTried = false;
    m_prefetchTimer.stop();
    // Makes onBundleBuilt drop the contents of answers still to come for the old source.
    // m_inFlight is left alone, because such an answer still arrives and clears it.
    ++m_generation;
    m_prefetchCenter = -1;
    m_pending.clear();
    // Queued to the same object as the builds, so the builder sees the new source before any build
    // sent after it.
    QMetaObject::invokeMethod(m_builder, "open", Qt::QueuedConnection, Q_ARG(QString, m_path),
        Q_ARG(QString, m_password), Q_ARG(int, m_generation));
}

// Cached text, links and selection indices describe the document as it was before the change, so
// they all go together. Prefetching from the first page starts only if the document is ready and
// its path is known.
void PdfSelectionModel::onDocumentStatusChanged()
{
    m_pages.clear();
    m_links.clear();
    m_recentPages.clear();
    m_pendingPress.reset();
    m_pendingDrag.reset();
    m_textDocument.close();
    m_textDocumentTried = false;
    resetSelection();
    Q_EMIT selectionChanged();
    if (isReady() && !m_path.isEmpty()) {
        m_pending.clear();
        m_prefetchCenter = 0;
        m_prefetchRadius = DefaultPrefetchRadius;
        m_prefetchTimer.start();
    }
}

void PdfSelectionModel::prefetchAround(int page, int radius)
{
    if (!isReady() || m_path.isEmpty())
        return;
    // Dropping the queue and restarting the timer means that quick page changes lead to builds
    // around the last page only.
    m_pending.clear();
    m_prefetchCenter = page;
    m_prefetchRadius = radius;
    m_prefetchTimer.start();
}

void PdfSelectionModel::prefetchAround(int page)
{
    prefetchAround(page, DefaultPrefetchRadius);
}

void PdfSelectionModel::onPrefetchTimer()
{
    // Checked again, as the document or its source may have changed during the delay.
    if (!isReady() || m_path.isEmpty() || m_prefetchCenter < 0)
        return;
    const QList<int> order = PdfSelection::prefetchOrder(m_prefetchCenter, m_prefetchRadius);
    for (int page : order)
        enqueuePage(page);
    dispatchNextBuild();
}

void PdfSelectionModel::enqueuePage(int page)
{
    if (page < 0 || page >= m_document->pageCount())
        return;
    resizeCache();
    const PageEntry &entry = m_pages.at(page);
    // A page that lacks only its links is still queued.
    if ((entry.textReady && entry.linksReady) || m_pending.contains(page))
        return;
    m_pending.append(page);
}

// Sends one page at a time, so a page that requestNow puts in front waits for one build at most.
void PdfSelectionModel::dispatchNextBuild()
{
    if (m_inFlight || m_pending.isEmpty())
        return;
    const int page = m_pending.takeFirst();
    m_inFlight = true;
    QMetaObject::invokeMethod(m_builder, "build", Qt::QueuedConnection, Q_ARG(int, page), Q_ARG(int, m_generation));
}

void PdfSelectionModel::onBundleBuilt(const PdfSelection::PageBundle &bundle, int generation)
{
    // Cleared for every answer, including outdated and empty ones; otherwise no further page would
    // be sent.
    m_inFlight = false;
    if (generation == m_generation && isReady() && bundle.page >= 0 && bundle.page < m_document->pageCount()) {
        resizeCache();
        PageEntry &entry = m_pages[bundle.page];
        // Text that ensurePageText or an earlier build has put there stays, since selection
        // indices may already refer to it.
        if (!entry.textReady) {
            entry.text = bundle.text;
            entry.spans = bundle.spans;
            entry.charBoxes = bundle.charBoxes;
            entry.textReady = true;
            keepRecent(bundle.page);
        }
        if (!entry.linksReady) {
            m_links.insert(bundle.page, bundle.links);
            entry.linksReady = true;
        }
    }
    // Runs before the next dispatch, so that a page a gesture waits for goes ahead of the prefetch
    // queue.
    replayGestures();
    dispatchNextBuild();
}

bool PdfSelectionModel::defersTo(int page) const
{
    // Without a path the builder has nothing to read, so gestures go ahead and ensurePageText
    // supplies the text.
    if (m_path.isEmpty())
        return false;
    resizeCache();
    return !m_pages.at(page).textReady;
}

void PdfSelectionModel::requestNow(int page)
{
    // Moves a page already queued to the front instead of listing it twice.
    m_pending.removeAll(page);
    m_pending.prepend(page);
    dispatchNextBuild();
}

void PdfSelectionModel::replayGestures()
{
    if (!isReady())
        return;
    if (m_pendingPress && isValidPage(m_pendingPress->page) && !defersTo(m_pendingPress->page)) {
        const Gesture press = *m_pendingPress;
        // beginAt discards the stored drag, so it is copied first and put back afterwards. The
        // press has to go first because extendTo does nothing without an anchor.
        const std::optional<Gesture> drag = m_pendingDrag;
        beginAt(press.page, press.pos, press.clickCount);
        m_pendingDrag = drag;
    }
    if (!m_pendingPress && m_pendingDrag && isValidPage(m_pendingDrag->page) && !defersTo(m_pendingDrag->page)) {
        const Gesture drag = *m_pendingDrag;
        m_pendingDrag.reset();
        extendTo(drag.page, drag.pos);
    } else if (!m_pendingPress && m_pendingDrag && !m_pending.contains(m_pendingDrag->page)) {
        // The drag's page may have left the queue when prefetchAround emptied it, so it is
        // requested again.
        requestNow(m_pendingDrag->page);
    }
}
