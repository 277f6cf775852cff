#pragma once

#include "paper/block.h"
#include "paper/droppedtext.h"
#include "paper/pdftextdocument.h"
#include "paper/pdftextlines.h"

#include <QFuture>
#include <QPdfDocument>
#include <QSet>
#include <QString>

#include <functional>

class QThreadPool;

// The built-in paragraph splitter: groups the normalised text lines of each
// page into blocks by geometry and typography, classifies them (paragraph,
// heading, caption) and numbers them in reading order. Reentrant: each call
// uses only the document it is given, which the calling thread must own.
namespace ParagraphSplitter {

// Pause before every page but the first, so the GUI thread and the selection
// builder get the PDF library's process-wide lock between pages.
constexpr int OpenPaperPauseMs = 20;
constexpr int BatchPauseMs = 4;

using CancelTest = std::function<bool()>;
// Called after each page with the pages done and the page count.
using ProgressReport = std::function<void(int done, int total)>;

// The blocks of every page of a loaded document, each page read in one pass
// of the text engine. An empty list when the cancel test turns true before
// any page (blocks already made are dropped). With `dropped`, what the
// split left out of the text is written there.
BlockList extract(const PdfTextDocument &document, int pauseMs, const CancelTest &isCanceled,
    const ProgressReport &progress = {}, DroppedTextList *dropped = nullptr);

// Groups one page's lines and appends its blocks, numbered from the size of
// `blocks`. `extract` runs it for every page.
void appendPageBlocks(const QList<PdfTextLines::TextLine> &lines, int page, BlockList &blocks);

// What `extract` makes of the given lines of each page: the grouped blocks
// without page furniture, with paragraphs cut by a column or page end joined.
BlockList splitPages(const QList<QList<PdfTextLines::TextLine>> &pages, DroppedTextList *dropped = nullptr);

int classifyBlock(const QString &text, double maxLineHeight, double medianLineHeight);

const QSet<QString> &knownSectionNames();

// A plain-text diagnostic of the whole pipeline for one document.
QString dumpExtraction(const PdfTextDocument &document);

// The outcome of splitting a file that the splitter opens itself.
struct FileResult
{
    BlockList blocks;
    // The text the split left out, page by page, with the rule of each.
    DroppedTextList dropped;
    // Empty on success; a translated sentence when the file could not be loaded.
    QString errorString;
    bool canceled = false;
};

// Opens `path` in a document of the calling thread's own and splits it.
FileResult extractFile(const QString &path, const QString &password, int pauseMs, const CancelTest &isCanceled = {},
    const ProgressReport &progress = {});

// Runs extractFile on `pool` (the global pool when null). The future reports
// exactly one result unless it is cancelled, reports progress in pages, and
// its cancel flag is the splitter's cancel test.
QFuture<FileResult> extractFileAsync(
    const QString &path, const QString &password, int pauseMs = OpenPaperPauseMs, QThreadPool *pool = nullptr);

// The user-visible sentence for a failed load of a document.
QString loadErrorString(QPdfDocument::Error error);

} // namespace ParagraphSplitter

Q_DECLARE_METATYPE(ParagraphSplitter::FileResult)
