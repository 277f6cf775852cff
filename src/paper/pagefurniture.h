#pragma once

#include "paper/block.h"
#include "paper/droppedtext.h"
#include "paper/pdftextlines.h"
#include "paper/splitterrules.h"

#include <QList>
#include <QSet>
#include <QString>

// Page furniture: what a page prints around the paper's text (running heads,
// page numbers, margin stamps, the publisher's notes, the matter before the
// title, a figure read cell by cell). Each rule records what it drops and
// why, so that a lost heading shows beside the furniture.
namespace ParagraphSplitter {

// The lines of a page that run the way most of its text runs. A page that is
// upright keeps its upright lines and sets aside a stamp down the margin or a
// table turned sideways; a page whose table is turned sideways keeps the
// table and sets aside the upright head and foot. What is set aside goes to
// `across` (dropped when it is null) and to `shapes` by its furniture shape.
QList<PdfTextLines::TextLine> mainOrientation(
    const QList<PdfTextLines::TextLine> &lines, QSet<QString> *shapes, QList<PdfTextLines::TextLine> *across);

// Page numbers, and short blocks at the top or bottom of a page that come
// back on at least half of the pages (running heads, journal lines), are
// page furniture whatever kind they were given: they are not part of the
// paper's text. A title counts as coming back only where its number moves
// with the page (a head beside its page number). So are numbers and short
// labels that line up with other such pieces of their page: a table or a
// plot read cell by cell. So are the publisher's notes of the first page,
// notices of rights and licence wherever they stand, and the lines that cite
// the paper itself set apart on its first page. A head that the grouping read
// into the first paragraph under it comes off that paragraph's text.
// `sideways` holds the shapes of lines set across their page's orientation.
// With `dropped`, every block or head left out is appended to it with its
// rule.
void dropPageFurniture(BlockList &blocks, QList<BlockTail> &tails, int pageCount, const QSet<QString> &sideways,
    DroppedTextList *dropped = nullptr);

// A paper's own text opens with its title. What the first page prints before
// it, above it or beside it (a masthead, the journal's rubric, a sidebar of
// subject areas and dates, a report's cover notes) belongs to the
// publication, not to the paper, and is dropped. The title is the heading of
// the first page set in the tallest type, larger than the body text and than
// any heading of other words anywhere in the paper, and no section's name or
// number; where there is none, nothing is dropped. Text under the title in
// its column stays whatever the reading order.
// What is dropped goes to `dropped`, when given.
void dropMatterBeforeTitle(BlockList &blocks, QList<BlockTail> &tails, DroppedTextList *dropped = nullptr);

// The lines of one page set across its main orientation: a stamp down the
// margin, a head and foot of a page turned for its table, or a table or a
// figure's label turned sideways on an upright page.
struct TurnedLines
{
    int page = 0;
    QList<PdfTextLines::TextLine> lines;
};

// A table turned sideways is the paper's text, a stamp or a head is not.
// A turned line is furniture when its shape comes back (on another page as
// a turned line, or as a head that the furniture pass dropped), or when it
// stands alone on its page outside the box of the page's text, as a margin
// stamp does. What stays of a page goes before that page's blocks as one
// block, read as a table, as a float at the head of its page is: a row a
// line, its pieces apart by tabs, and its caption a block of its own; a page
// whose turned lines hold no word (a plot's ticks, the glyphs of a formula
// turned with it) keeps none. Runs after the other furniture rules, whose
// drops in `dropped` it reads; it appends its own there.
void keepTurnedText(
    BlockList &blocks, QList<BlockTail> &tails, const QList<TurnedLines> &turned, DroppedTextList &dropped);

} // namespace ParagraphSplitter
