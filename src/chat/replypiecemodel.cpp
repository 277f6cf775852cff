/*
 * Serves a reply as list rows, but keeps rows only for the pieces that overlap the visible band.
 * refresh() cuts the source text into m_pieces: all at once when typed, otherwise by settling what
 * can be cut and rendering the rest as a tail. m_html holds one string for each shown row,
 * rendered when first asked for, and m_first is the piece behind row 0. Heights start as
 * estimates, are replaced by those passed to setPieceHeight(), and add up to the tops from which
 * updateWindow() picks the rows.
 */
#include "chat/replypiecemodel.h"

#include "chat/chatcontent.h"
#include "chat/chatmodel.h"
#include "chat/codehighlighter.h"
#include "chat/markdownrenderer.h"
#include "chat/replyitempieces.h"
#include "chat/replypieces.h"

#include <QMetaProperty>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// How many characters the pieces' text is recognised by when it grows.
constexpr qsizetype SettledTailLength = 32;
// Per character of a piece not laid out yet, before any was measured: about
// 18 px lines of 7 px characters.
constexpr qreal LineHeight = 18;
constexpr qreal CharWidth = 7;

} // namespace

ReplyPieceModel::ReplyPieceModel(QObject *parent)
    : QAbstractListModel(parent)
{
    // Rows change after the delegates report their heights, never while the
    // view is still making them.
    m_windowTimer.setSingleShot(true);
    m_windowTimer.setInterval(0);
    connect(&m_windowTimer, &QTimer::timeout, this, &ReplyPieceModel::updateWindow);
    // A source may change at every chunk of a stream, thousands of times a
    // second; the view refreshes once a frame at most.
    m_notifyTimer.setSingleShot(true);
    m_notifyTimer.setInterval(16);
    connect(&m_notifyTimer, &QTimer::timeout, this, &ReplyPieceModel::textChanged);
}

// A running timer is left alone. Restarting it at each change would push the refresh back for as
// long as a fast stream lasts.
void ReplyPieceModel::sourceNotified()
{
    if (!m_notifyTimer.isActive())
        m_notifyTimer.start();
}

ReplyPieceModel::~ReplyPieceModel() = default;

int ReplyPieceModel::rowCount(const QModelIndex &parent) const
{
    // Only the window counts as rows, so this is usually less than the number of pieces.
    return parent.isValid() ? 0 : int(m_html.size());
}

QVariant ReplyPieceModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const int piece = m_first + index.row();
    const ReplyItemPiece &item = m_pieces.at(piece).item;
    switch (role) {
    case HtmlRole:
        return item.kind == ReplyItemPiece::Kind::Math ? QString() : rendered(index.row());
    case DataUrlRole:
        return item.kind == ReplyItemPiece::Kind::Math ? rendered(index.row()) : QString();
    case TopRole:
        updateTops();
        return m_tops.at(piece);
    case PieceRole:
        return piece;
    case TypeRole:
        return item.kind == ReplyItemPiece::Kind::Code ? u"code"_s
            : item.kind == ReplyItemPiece::Kind::Math  ? u"math"_s
                                                       : u"text"_s;
    case LanguageRole:
        return item.kind == ReplyItemPiece::Kind::Code ? item.detail : QString();
    case SourceRole:
        if (item.kind == ReplyItemPiece::Kind::Math)
            return item.detail;
        // The first part answers for the whole block, including the parts that have no row at the
        // moment; later parts give an empty string.
        return item.kind == ReplyItemPiece::Kind::Code && item.firstPart ? codeSource(piece, currentText()) : QString();
    case FirstPartRole:
        return item.firstPart;
    case LastPartRole:
        return item.lastPart;
    }
    return {};
}

// A null string marks a row not rendered yet, an empty one a row that rendered to nothing. Storing
// a null result as empty keeps data() from rendering such a row again at every call.
QString ReplyPieceModel::rendered(int row) const
{
    QString &html = m_html[row];
    if (html.isNull()) {
        html = renderPiece(m_first + row, currentText());
        if (html.isNull())
            html = u""_s;
    }
    return html;
}

QString ReplyPieceModel::renderPiece(int piece, const QString &text) const
{
    const ReplyItemPiece &item = m_pieces.at(piece).item;
    // The text is read live and may have become shorter since the pieces were cut, so the offsets
    // are checked before anything is sliced.
    if (item.end > text.size())
        return {};
    switch (item.kind) {
    case ReplyItemPiece::Kind::Code:
        return highlightPart(piece, text);
    case ReplyItemPiece::Kind::Math:
        return ChatContent::displayMathUrl(item.detail);
    case ReplyItemPiece::Kind::Text:
        break;
    }
    const QString markdown = replyPieceSource(text, item.start, item.end, item.openFence, item.fenceAtEnd);
    return m_renderer ? m_renderer->toHtml(markdown, m_ink) : markdown;
}

QString ReplyPieceModel::highlightPart(int piece, const QString &text) const
{
    // A part is highlighted where the scan of the parts before it left off
    // (a comment or string may run over the cut); the scan of those parts
    // is kept, so that each is scanned once however the reader scrolls.
    int from = piece;
    // This ends at the block's first part at the latest, because cutTyped() gives that one a scan
    // state.
    while (!m_pieces.at(from).scan)
        --from;
    QString html;
    for (; from <= piece; ++from) {
        const ReplyItemPiece &part = m_pieces.at(from).item;
        // A copy is advanced, so the part keeps the state at its own start and can be highlighted
        // again later. If a block starts at piece 5 and piece 7 is asked for first, 5 and 6 are
        // scanned just for their states, which are stored in 6 and 7; the next request for 7
        // starts at 7.
        CodeHighlighter::ScanState scan = *m_pieces.at(from).scan;
        // The line break at the cut is scanned, as it ends a line comment or
        // a string, but not shown: it is the gap between the two parts.
        const qsizetype end = part.lastPart ? part.end : part.end + 1;
        html = CodeHighlighter::highlightCodePart(
            QStringView(text).sliced(part.start, end - part.start), part.detail, scan);
        if (!part.lastPart) {
            html.remove(html.lastIndexOf(u'\n'), 1);
            m_pieces.at(from + 1).scan = scan;
        }
    }
    return html;
}

// Gives the code from this part to the end of its block. One slice is enough, since the line
// breaks between the parts lie inside the range.
QString ReplyPieceModel::codeSource(int piece, const QString &text) const
{
    int last = piece;
    while (!m_pieces.at(last).item.lastPart)
        ++last;
    const qsizetype start = m_pieces.at(piece).item.start;
    const qsizetype end = m_pieces.at(last).item.end;
    return end <= text.size() ? text.sliced(start, end - start) : QString();
}

QHash<int, QByteArray> ReplyPieceModel::roleNames() const
{
    return { { HtmlRole, "html" }, { TopRole, "pieceTop" }, { PieceRole, "piece" }, { TypeRole, "type" },
        { LanguageRole, "language" }, { SourceRole, "source" }, { DataUrlRole, "dataUrl" },
        { FirstPartRole, "firstPart" }, { LastPartRole, "lastPart" } };
}

void ReplyPieceModel::setRenderer(MarkdownRenderer *renderer)
{
    if (m_renderer == renderer)
        return;
    m_renderer = renderer;
    Q_EMIT rendererChanged();
    reset();
}

void ReplyPieceModel::setInk(const QColor &ink)
{
    if (m_ink == ink)
        return;
    m_ink = ink;
    Q_EMIT inkChanged();
    // Formulas are drawn in the ink: the rows and the tail are rendered again.
    for (QString &html : m_html)
        html = QString();
    if (!m_html.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_html.size()) - 1), { HtmlRole });
    refresh();
}

void ReplyPieceModel::setRows(ChatModel *rows)
{
    if (m_rows == rows)
        return;
    m_rows = rows;
    connectSource();
}

void ReplyPieceModel::setRow(int row)
{
    if (m_row == row)
        return;
    m_row = row;
    connectSource();
}

void ReplyPieceModel::setSource(QObject *source)
{
    if (m_source == source)
        return;
    m_source = source;
    connectSource();
}

void ReplyPieceModel::setSourceProperty(const QString &name)
{
    if (m_sourceProperty == name)
        return;
    m_sourceProperty = name;
    connectSource();
}

void ReplyPieceModel::setTyped(bool typed)
{
    if (m_typed == typed)
        return;
    m_typed = typed;
    Q_EMIT typedChanged();
    reset();
    refresh();
}

// Called whenever any part of the source's description changes. The old connections go first, or a
// former source would still trigger refreshes; then everything is dropped and cut anew, as offsets
// into the old text mean nothing in the new one. A chat model takes precedence over a source
// object, as in currentText().
void ReplyPieceModel::connectSource()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_sourceConnections))
        disconnect(connection);
    m_sourceConnections.clear();
    if (m_rows) {
        m_sourceConnections.append(connect(m_rows, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles) {
                // An empty role list means that any role may have changed, so it counts as a
                // change of the content.
                if (topLeft.row() <= m_row && m_row <= bottomRight.row()
                    && (roles.isEmpty() || roles.contains(ChatModel::ContentRole)))
                    sourceNotified();
            }));
    } else if (m_source && !m_sourceProperty.isEmpty()) {
        const QMetaObject *meta = m_source->metaObject();
        const QMetaProperty property = meta->property(meta->indexOfProperty(m_sourceProperty.toLatin1().constData()));
        // The property is known only by name at run time, so signal and slot are joined by their
        // meta-object indexes. This needs sourceNotified() to stay a slot with exactly this
        // signature. A property without a notify signal gets no connection.
        const int handler = metaObject()->indexOfSlot("sourceNotified()");
        if (property.hasNotifySignal())
            m_sourceConnections.append(QMetaObject::connect(m_source, property.notifySignalIndex(), this, handler));
    }
    Q_EMIT sourceChanged();
    reset();
    refresh();
}

QString ReplyPieceModel::currentText() const
{
    if (m_rows) {
        const QList<ChatRow> &rows = m_rows->rows();
        return m_row >= 0 && m_row < rows.size() ? rows.at(m_row).content : QString();
    }
    if (m_source && !m_sourceProperty.isEmpty())
        return m_source->property(m_sourceProperty.toLatin1().constData()).toString();
    return {};
}

// Everything before this offset is already in pieces; refresh() goes on cutting from here.
int ReplyPieceModel::settledLength() const
{
    return m_pieces.isEmpty() ? 0 : int(m_pieces.last().item.end);
}

qreal ReplyPieceModel::contentHeight() const
{
    updateTops();
    return m_tops.isEmpty() ? 0 : m_tops.last();
}

// Returns to the state before any text was cut. The pending window update is stopped, as it was
// meant for the old pieces, and the measured sums go with the pieces they came from. The tail is
// set last with length 0, so that cutTyped() does not take the next non-empty text for one it has
// cut already.
void ReplyPieceModel::reset()
{
    m_windowTimer.stop();
    const bool hadPieces = !m_pieces.isEmpty();
    beginResetModel();
    m_pieces.clear();
    m_html.clear();
    m_first = 0;
    m_tops.clear();
    m_topsDirty = false;
    m_measuredHeight = 0;
    m_measuredLength = 0;
    endResetModel();
    m_settledTail.clear();
    if (hadPieces) {
        Q_EMIT piecesChanged();
        Q_EMIT contentHeightChanged();
    }
    setTail(QString(), 0);
}

// Settled pieces are kept while the text only grows, so a call costs about as much as the text
// added since, plus rendering the tail. Typed replies take the separate path through cutTyped().
void ReplyPieceModel::refresh()
{
    if (m_typed) {
        cutTyped();
        return;
    }
    const QString text = currentText();
    qsizetype from = settledLength();
    // The length is tested first, which makes the slice valid. With 5000 characters settled,
    // characters 4968 to 4999 must still equal m_settledTail; if not, the text was replaced and is
    // cut from the start.
    if (text.size() < from
        || QStringView(text).sliced(from - m_settledTail.size(), m_settledTail.size()) != m_settledTail) {
        reset();
        from = 0;
    }
    QString fence = m_pieces.isEmpty() ? QString() : m_pieces.last().item.fenceAtEnd;
    // Limits how much one call settles, so that a long text does not hold the window. It is tested
    // before each piece, so the last piece may overrun it.
    qsizetype budget = SettleBudget;
    QList<Piece> settled;
    while (budget > 0) {
        const ReplyPiece piece
            = nextReplyPiece(text, from, fence, ChatContent::PieceMinLength, ChatContent::PieceMaxLength);
        if (piece.end < 0)
            break;
        settled.append(Piece { ReplyItemPiece { ReplyItemPiece::Kind::Text, from, piece.end, fence, piece.fence },
            estimatedHeight(piece.end - from) });
        budget -= piece.end - from;
        from = piece.end;
        fence = piece.fence;
    }
    appendPieces(text, std::move(settled));
    // While more waits to be settled the tail would be all of it: none is shown.
    if (budget <= 0 || from >= text.size()) {
        setTail(QString(), text.size());
    } else {
        // The tail starts inside whatever fence the last piece left open and is rendered anew at
        // each refresh, since further text may change how it reads.
        const QString tail = replyPieceSource(text, from, text.size(), fence, QString());
        setTail(m_renderer ? m_renderer->toHtml(tail, m_ink) : tail, text.size());
    }
    // Emitted last, so that a handler which calls refresh() at once finds the pieces and the tail
    // already in step.
    if (budget <= 0)
        Q_EMIT moreToSettle();
}

void ReplyPieceModel::cutTyped()
{
    const QString text = currentText();
    // A finished reply is cut once; it is cut again only when replaced.
    if (text.size() == m_textLength
        && QStringView(text).last(std::min(text.size(), SettledTailLength)) == m_settledTail)
        return;
    reset();
    QList<Piece> pieces;
    const QList<ReplyItemPiece> items = cutReplyItems(text, ChatContent::PieceMaxLength);
    pieces.reserve(items.size());
    for (const ReplyItemPiece &item : items) {
        pieces.append(Piece { item, estimatedHeight(item.end - item.start) });
        // Only the first part has a known state from the start. The other parts of the block get
        // theirs from highlightPart() when a row needs it.
        if (item.kind == ReplyItemPiece::Kind::Code && item.firstPart)
            pieces.last().scan = CodeHighlighter::ScanState();
    }
    appendPieces(text, std::move(pieces));
    // Replaces the tail that appendPieces() took from the end of the last piece. A reply that ends
    // in a code block has its closing fence after that piece, and the test above compares with the
    // end of the whole text.
    m_settledTail = text.last(std::min(text.size(), SettledTailLength));
    setTail(QString(), text.size());
}

void ReplyPieceModel::appendPieces(const QString &text, QList<Piece> pieces)
{
    if (pieces.isEmpty())
        return;
    m_pieces.append(std::move(pieces));
    const qsizetype end = m_pieces.last().item.end;
    // Text shorter than the tail length is taken whole: an end of 20 keeps characters 0 to 19, an
    // end of 500 keeps 468 to 499.
    m_settledTail = text.sliced(end - std::min(end, SettledTailLength), std::min(end, SettledTailLength));
    m_topsDirty = true;
    Q_EMIT piecesChanged();
    Q_EMIT contentHeightChanged();
    scheduleWindow();
}

void ReplyPieceModel::setTail(const QString &html, qsizetype textLength)
{
    if (html == m_tailHtml && textLength == m_textLength)
        return;
    m_tailHtml = html;
    m_textLength = textLength;
    Q_EMIT tailChanged();
}

// Gives the source of this piece alone: a code part yields just its own lines, unlike
// codeSource(), and math keeps its delimiters. Text goes through replyPieceSource() with the
// fences open at its edges.
QString ReplyPieceModel::pieceSource(int piece) const
{
    if (piece < 0 || piece >= m_pieces.size())
        return {};
    const ReplyItemPiece &p = m_pieces.at(piece).item;
    const QString text = currentText();
    if (p.end > text.size())
        return {};
    if (p.kind != ReplyItemPiece::Kind::Text)
        return text.sliced(p.start, p.end - p.start);
    return replyPieceSource(text, p.start, p.end, p.openFence, p.fenceAtEnd);
}

// Once heights are known, their average per character is used: 1000 characters measured at 600 px
// make 500 characters 300 px. Before that, 500 characters at a width of 400 give 8.75 lines,
// rounded up to 9, so 162 px.
qreal ReplyPieceModel::estimatedHeight(qsizetype length) const
{
    if (m_measuredLength > 0)
        return length * m_measuredHeight / m_measuredLength;
    const qreal width = m_layoutWidth > 0 ? m_layoutWidth : 400;
    return LineHeight * std::ceil(length * CharWidth / width);
}

// Running sums with one entry more than there are pieces, the last being the full height: heights
// 40 and 60 give 0, 40, 100. The size test catches the state after reset(), where the list is
// empty but not marked dirty.
void ReplyPieceModel::updateTops() const
{
    if (!m_topsDirty && m_tops.size() == m_pieces.size() + 1)
        return;
    m_tops.resize(m_pieces.size() + 1);
    qreal y = 0;
    for (qsizetype i = 0; i < m_pieces.size(); ++i) {
        m_tops[i] = y;
        y += m_pieces.at(i).height;
    }
    m_tops[m_pieces.size()] = y;
    m_topsDirty = false;
}

void ReplyPieceModel::setView(qreal top, qreal bottom)
{
    if (top == m_viewTop && bottom == m_viewBottom)
        return;
    m_viewTop = top;
    m_viewBottom = bottom;
    scheduleWindow();
}

void ReplyPieceModel::setLayoutWidth(qreal width)
{
    if (width <= 0 || width == m_layoutWidth)
        return;
    // Going from 400 to 200 doubles a height of 90 to 180. The first width ever set leaves the
    // estimates as they are.
    const qreal scale = m_layoutWidth > 0 ? m_layoutWidth / width : 1;
    m_layoutWidth = width;
    // Text wraps into about as many more lines as the width shrank. The rows
    // shown keep the heights their items report: an item may have taken the
    // new width and reported before this call, and one whose height does not
    // change reports nothing more.
    m_measuredHeight = 0;
    m_measuredLength = 0;
    const qsizetype shownEnd = m_first + m_html.size();
    for (qsizetype i = 0; i < m_pieces.size(); ++i) {
        Piece &piece = m_pieces[i];
        if (i >= m_first && i < shownEnd && piece.measured) {
            m_measuredHeight += piece.height;
            m_measuredLength += piece.item.end - piece.item.start;
            continue;
        }
        piece.height *= scale;
        // Without this, the next setPieceHeight() would subtract a height that is no longer in the
        // sums.
        piece.measured = false;
    }
    m_topsDirty = true;
    Q_EMIT contentHeightChanged();
    moveShownRows(0);
    scheduleWindow();
}

void ReplyPieceModel::setPieceHeight(int piece, qreal height)
{
    if (piece < 0 || piece >= m_pieces.size() || height <= 0)
        return;
    Piece &p = m_pieces[piece];
    if (p.measured && p.height == height)
        return;
    // A piece measured before is taken out of the sums with its old height first, or it would
    // count twice in the average.
    if (p.measured) {
        m_measuredHeight -= p.height;
        m_measuredLength -= p.item.end - p.item.start;
    }
    p.height = height;
    p.measured = true;
    m_measuredHeight += height;
    m_measuredLength += p.item.end - p.item.start;
    m_topsDirty = true;
    Q_EMIT contentHeightChanged();
    // A piece's own top does not depend on its height, so only the rows after it move.
    moveShownRows(piece + 1);
    scheduleWindow();
}

void ReplyPieceModel::moveShownRows(int fromPiece)
{
    const int first = std::max(m_first, fromPiece);
    const int end = m_first + int(m_html.size());
    if (first < end)
        Q_EMIT dataChanged(index(first - m_first), index(end - 1 - m_first), { TopRole });
}

// Requests that come while the timer runs are merged into one update, which reads the newest
// values when it fires.
void ReplyPieceModel::scheduleWindow()
{
    if (!m_windowTimer.isActive())
        m_windowTimer.start();
}

// Moves the window of rows to the wanted range, first up to but not including last. Rows are
// removed before others are added, and rows in both ranges stay, so their delegates and rendered
// text survive a scroll.
void ReplyPieceModel::updateWindow()
{
    updateTops();
    const int count = int(m_pieces.size());
    // The pieces that overlap the band: from the last that starts at or above
    // its top to the last that starts above its bottom.
    const auto startsAt = [this, count](qreal y) {
        return int(std::upper_bound(m_tops.begin(), m_tops.begin() + count, y) - m_tops.begin());
    };
    // For tops 0, 100 and 250 and a band from 120 to 260, two pieces start at or above 120, which
    // makes first 1, and three at or above 260, which makes last 3: pieces 1 and 2 are shown.
    int first = std::max(0, startsAt(m_viewTop) - 1);
    int last = std::max(first, startsAt(m_viewBottom));
    // A view not laid out yet has no width: a piece made then would be laid
    // out at none, word under word, and at once again at its width.
    if (count == 0 || m_layoutWidth <= 0 || m_viewBottom <= m_viewTop || m_viewTop >= m_tops.at(count)
        || m_viewBottom <= 0)
        first = last = 0;
    first = std::min(first, count);
    last = std::min(last, count);

    int shownFirst = m_first;
    int shownLast = m_first + int(m_html.size());
    // The ranges share no piece, so all rows go. m_first can then jump freely, as no row depends
    // on it, and the insertion at the end fills the window. An empty range ends here too.
    if (first >= shownLast || last <= shownFirst) {
        if (shownLast > shownFirst) {
            beginRemoveRows(QModelIndex(), 0, shownLast - shownFirst - 1);
            m_html.clear();
            endRemoveRows();
        }
        m_first = shownFirst = shownLast = first;
    }
    if (first > shownFirst) {
        // With pieces 3 to 7 shown and 5 to 9 wanted, two rows leave here and two are added at the
        // end below. m_first changes together with m_html, before endRemoveRows(), so that a view
        // reading rows at that moment gets the right pieces.
        beginRemoveRows(QModelIndex(), 0, first - shownFirst - 1);
        m_html.remove(0, first - shownFirst);
        m_first = shownFirst = first;
        endRemoveRows();
    }
    if (last < shownLast) {
        beginRemoveRows(QModelIndex(), last - shownFirst, shownLast - shownFirst - 1);
        m_html.resize(last - shownFirst);
        shownLast = last;
        endRemoveRows();
    }
    // The rows kept move with the heights above them.
    if (shownLast > shownFirst)
        Q_EMIT dataChanged(index(0), index(shownLast - shownFirst - 1), { TopRole });
    if (first < shownFirst) {
        beginInsertRows(QModelIndex(), 0, shownFirst - first - 1);
        // The new rows hold null strings, so each is rendered only when the view asks for it.
        m_html.insert(0, shownFirst - first, QString());
        m_first = first;
        endInsertRows();
        shownFirst = first;
    }
    if (last > shownLast) {
        beginInsertRows(QModelIndex(), shownLast - shownFirst, last - shownFirst - 1);
        // Growing the list appends null strings, which count as not rendered yet.
        m_html.resize(last - shownFirst);
        endInsertRows();
    }
}
