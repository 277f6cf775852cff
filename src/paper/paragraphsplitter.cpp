/*
 * Turns the text lines of a PDF into one ordered list of blocks, for callers that hold the lines,
 * a loaded document or just a path. Each page's lines go through the grouping into a
 * DocumentSplit, which gathers blocks and their side data; its finish then runs the passes that
 * need the whole document and numbers what is left. The synchronous path is extractFile, then
 * extract; extractFileAsync runs the same path on a thread pool and ties cancelling and progress
 * to a promise. A text dump shows the input lines beside the resulting blocks.
 */
#include "paper/paragraphsplitter.h"

#include "paper/pagefurniture.h"
#include "paper/pagegrouper.h"
#include "paper/paragraphmending.h"
#include "paper/splitterrules.h"

#include <QCoreApplication>
#include <QPromise>
#include <QTextStream>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

// The splitter's pipeline and its entry points. The stages live beside it:
// pagegrouper groups the lines of each page into blocks, splitterrules holds
// the shared thresholds and the classification of a block, paragraphmending
// runs the passes over the whole document.
namespace ParagraphSplitter {

namespace {

QString kindName(int kind)
{
    switch (kind) {
    case Block::Heading:
        return QStringLiteral("heading");
    case Block::Caption:
        return QStringLiteral("caption");
    case Block::List:
        return QStringLiteral("list");
    case Block::Equation:
        return QStringLiteral("equation");
    default:
        return QStringLiteral("paragraph");
    }
}

// One decimal, padded on the left with spaces: 72.04 at width 7 gives three spaces and "72.0". A
// longer number is not cut, it only pushes the column out.
QString fixed(double value, int width)
{
    return QStringLiteral("%1").arg(value, width, 'f', 1, u' ');
}

const QString ruler = QString(64, u'=');

} // namespace

void appendPageBlocks(const QList<PdfTextLines::TextLine> &lines, int page, BlockList &blocks)
{
    // No tails are collected here, so the joining passes, which need one tail per block, cannot
    // run on this result.
    groupPage(lines, page, blocks, nullptr, nullptr);
}

namespace {

// The blocks of a whole document, page by page, then the passes over all
// pages: furniture out, paragraphs cut by a formula or a break joined, ids
// in order.
class DocumentSplit
{
public:
    void addPage(const QList<PdfTextLines::TextLine> &lines, int page)
    {
        TurnedLines turned { page, {} };
        groupPage(lines, page, m_blocks, &m_tails, &m_sideways, &turned.lines, &m_dropped);
        if (!turned.lines.isEmpty())
            m_turned.append(turned);
    }

    // What the split left out, page by page in reading order.
    DroppedTextList dropped() const
    {
        // Call this after finish, whose passes add to the list. Grouping records its drops page by
        // page and the later passes append theirs behind, so pages 0, 2 may be followed by 0
        // again. The stable sort gives 0, 0, 2 and keeps the recorded order within a page.
        DroppedTextList byPage = m_dropped;
        std::stable_sort(
            byPage.begin(), byPage.end(), [](const DroppedText &a, const DroppedText &b) { return a.page < b.page; });
        return byPage;
    }

    BlockList finish(int pageCount)
    {
        // Changes only a block's kind, so blocks and tails stay in step. A demoted line counts as
        // a paragraph in the passes below.
        demoteAffiliations(m_blocks);
        dropPageFurniture(m_blocks, m_tails, pageCount, m_sideways, &m_dropped);
        dropMatterBeforeTitle(m_blocks, m_tails, &m_dropped);
        keepTurnedText(m_blocks, m_tails, m_turned, m_dropped);
        // Must come before the joining over breaks: a paragraph that takes in a formula gets the
        // tail flags of its last part, and the next pass reads those to tell whether the column
        // cut it.
        joinAroundDisplays(m_blocks, m_tails);
        // Shortens the blocks but not the tails, so the two no longer match by index afterwards
        // and finish can run only once.
        joinBrokenParagraphs(m_blocks, m_tails);
        // Numbered last, because the passes remove and merge blocks; id and ord both equal the
        // index in the returned list.
        for (qsizetype i = 0; i < m_blocks.size(); ++i)
            m_blocks[i].id = m_blocks[i].ord = int(i);
        return m_blocks;
    }

private:
    BlockList m_blocks;
    // One entry per block at the same index; a pass that removes or merges blocks must do the same
    // here if another pass follows.
    QList<BlockTail> m_tails;
    QSet<QString> m_sideways;
    QList<TurnedLines> m_turned;
    DroppedTextList m_dropped;
};

} // namespace

BlockList splitPages(const QList<QList<PdfTextLines::TextLine>> &pages, DroppedTextList *dropped)
{
    DocumentSplit split;
    for (qsizetype page = 0; page < pages.size(); ++page)
        split.addPage(pages.at(page), int(page));
    const BlockList blocks = split.finish(int(pages.size()));
    if (dropped)
        *dropped = split.dropped();
    return blocks;
}

BlockList extract(const PdfTextDocument &document, int pauseMs, const CancelTest &isCanceled,
    const ProgressReport &progress, DroppedTextList *dropped)
{
    DocumentSplit split;
    for (int page = 0; page < document.pageCount(); ++page) {
        // Asked before every page, the first included, but not after the last: a cancel that
        // arrives during the last page still yields the full result. On cancel `dropped` is left
        // untouched.
        if (isCanceled && isCanceled())
            return {};
        // Ten pages at 20 ms sleep nine times, 180 ms in all. A cancel during the sleep takes
        // effect only after the coming page is read.
        if (pauseMs > 0 && page > 0)
            QThread::msleep(pauseMs);
        split.addPage(document.layer(page).textLines(), page);
        if (progress)
            progress(page + 1, document.pageCount());
    }
    const BlockList blocks = split.finish(document.pageCount());
    if (dropped)
        *dropped = split.dropped();
    return blocks;
}

QString dumpExtraction(const PdfTextDocument &document)
{
    QString dump;
    QTextStream out(&dump);
    const int pages = document.pageCount();
    for (int page = 0; page < pages; ++page) {
        out << ruler << '\n' << "Page " << page << '\n' << ruler << '\n';
        const PdfTextLayer layer = document.layer(page);
        const QString &raw = layer.text();
        out << "--- Raw text from QPdfSelection.text() ---\n" << raw;
        // An empty page gets the line break too, so the end marker always starts its own line.
        if (!raw.endsWith(u'\n'))
            out << '\n';
        out << "--- end raw text ---\n\n";
        out << "--- Lines after preprocess + poly alignment ---\n"
            << QStringLiteral("  \u00B6 marks lines that end a paragraph; \u00AC marks hyphenated.\n");
        const QList<PdfTextLines::TextLine> lines = layer.textLines();
        for (qsizetype j = 0; j < lines.size(); ++j) {
            const PdfTextLines::TextLine &line = lines.at(j);
            out << QStringLiteral("  [%1] ").arg(j, 3, 10, QChar(u' '));
            if (line.rect.isEmpty()) {
                out << QStringLiteral("    (no-bbox)        ");
            } else {
                out << QStringLiteral("(%1,%2,%3,%4)")
                           .arg(fixed(line.rect.x(), 7), fixed(line.rect.y(), 7), fixed(line.rect.width(), 6),
                               fixed(line.rect.height(), 5));
            }
            out << (line.hyphenated ? QStringLiteral(" \u00AC") : QStringLiteral("  "));
            // A hyphenated line stops inside a word, so it is never marked as a paragraph's end,
            // whatever the text test says.
            const bool ends = !line.hyphenated && PdfTextLines::endsParagraph(line.text);
            out << (ends ? QStringLiteral(" \u00B6") : QStringLiteral("  "));
            out << " | " << line.text << '\n';
        }
        out << '\n';
    }
    out << ruler << '\n' << "Final blocks produced by extract()" << '\n' << ruler << '\n';
    // Splits the document a second time, without pause or cancel test, so the blocks shown come
    // from the real pipeline and not from the lines printed above.
    const BlockList blocks = extract(document, 0, {});
    for (const Block &block : blocks) {
        out << "[#" << block.id << "] page=" << block.page << " kind=" << kindName(block.kind) << " bbox=("
            << block.bbox.x() << ',' << block.bbox.y() << ',' << block.bbox.width() << ',' << block.bbox.height() << ')'
            << " chars=" << block.text.size() << '\n'
            << block.text << '\n'
            << '\n';
    }
    out.flush();
    return dump;
}

// The context and the English text together are the key for the translation lookup; changing
// either one loses the existing translations.
QString loadErrorString(QPdfDocument::Error error)
{
    switch (error) {
    case QPdfDocument::Error::None:
        return {};
    case QPdfDocument::Error::FileNotFound:
        return QCoreApplication::translate("PaperController", "File not found.");
    case QPdfDocument::Error::InvalidFileFormat:
        return QCoreApplication::translate("PaperController", "Invalid PDF format.");
    case QPdfDocument::Error::UnsupportedSecurityScheme:
        return QCoreApplication::translate("PaperController", "Unsupported PDF security scheme.");
    case QPdfDocument::Error::DataNotYetAvailable:
        return QCoreApplication::translate("PaperController", "PDF data not yet available.");
    case QPdfDocument::Error::IncorrectPassword:
        return QCoreApplication::translate("PaperController", "The PDF needs a password.");
    default:
        return QCoreApplication::translate("PaperController", "Failed to load PDF.");
    }
}

FileResult extractFile(const QString &path, const QString &password, int pauseMs, const CancelTest &isCanceled,
    const ProgressReport &progress)
{
    FileResult result;
    PdfTextDocument document;
    const PdfTextDocument::Error error = document.load(path, password);
    if (error != PdfTextDocument::Error::None) {
        result.errorString = PdfTextDocument::errorString(error);
        return result;
    }
    result.blocks = extract(document, pauseMs, isCanceled, progress, &result.dropped);
    // An empty list may also mean a document without any blocks, so the test is asked again to
    // tell the two apart. The check for an empty function comes first, since calling one throws.
    result.canceled = result.blocks.isEmpty() && isCanceled && isCanceled();
    return result;
}

QFuture<FileResult> extractFileAsync(const QString &path, const QString &password, int pauseMs, QThreadPool *pool)
{
    auto task = [](QPromise<FileResult> &promise, const QString &path, const QString &password, int pauseMs) {
        // No page count is -1, so the first report always sets the range; later ones only move the
        // value.
        int range = -1;
        auto progress = [&promise, &range](int done, int total) {
            if (total != range) {
                range = total;
                promise.setProgressRange(0, total);
            }
            promise.setProgressValue(done);
        };
        FileResult result = extractFile(
            path, password, pauseMs, [&promise] { return promise.isCanceled(); }, progress);
        // A cancelled run finishes without a result, so a receiver must check for one before
        // reading it. A failed load is not a cancel: it is delivered with its errorString set.
        if (!result.canceled)
            promise.addResult(std::move(result));
    };
    return QtConcurrent::run(pool ? pool : QThreadPool::globalInstance(), task, path, password, pauseMs);
}

} // namespace ParagraphSplitter
