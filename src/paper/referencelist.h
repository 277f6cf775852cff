#pragma once

#include "paper/block.h"

#include <QRectF>
#include <QString>

// How the entries of a numbered list of references follow each other.
namespace ParagraphSplitter {

// Whether `line` opens the next entry of a numbered list of references
// ("[11] C. Perkins, …", "7. Bravata DM, …"): its number follows that of
// `openBlock` or of the last entry among the blocks closed before it. The
// entries' numbers, not their layout, tell them apart: a list without a
// hanging indent, an entry that ends without a full stop and one whose tail
// went on in the next column or page all look like one paragraph.
bool opensNextReference(const QString &line, const QString &openBlock, const BlockList &closed);

// Whether the open block is an entry of a numbered list of references: it
// opens with an entry's number, the list's first or one that follows an
// entry closed just before it in the same numbering ("[4] H. Casanova, …"
// after "[3] A. Barak, …").
bool isListEntry(const QString &openBlock, const BlockList &closed);

// Where the lines of the open block stand, and those of the column's last
// paragraph of two lines or more: what tells a hanging entry.
struct EntryLayout
{
    int lines = 0;
    double firstLeft = 0;
    double restLeft = 0;
    QRectF column;
    // Where that paragraph's lines after its first stand when its first
    // line stands out to their left; 0 otherwise.
    double columnHang = 0;
    double median = 0;
};

// Where the lines after a block's only line go on when that line hangs, 0
// where it does not: set like the first line of the column's last hanging
// paragraph, the next line at that paragraph's inset; or standing out left
// of the column's last paragraph, the next line back at that paragraph's
// edge ("Altschul SF, …, Lipman DJ. 1997." | "Gapped BLAST and …").
double oneLineHang(const EntryLayout &block, const QRectF &line);

// A hanging entry (a reference, a glossary item) goes on under its first
// line, whatever sentence its lines end ("… 1997.") and however short they
// stop, until the next entry stands out at the edge again.
bool runsOnUnderHang(const EntryLayout &block, const QRectF &line);

// An entry of a numbered list of references (see isListEntry) goes on until
// the next entry's number: its lines stop short where the list is set
// ragged, and an abbreviation ends a line like a sentence ("IEEE J." |
// "Select. Topics"). A line standing out left of its first line is no part
// of it.
bool entryRunsOn(const QString &openBlock, const BlockList &closed, const EntryLayout &block, const QRectF &line);

// Whether `line` goes on a web address that `before` leaves cut after its
// scheme ("… Challenge. http:" | "//www2.isprs.org/…"), whatever the size
// of the code font it is set in.
bool continuesWebAddress(const QString &before, const QString &line);

// Whether `line` ends a reference with the pages that cite it, after the
// year ("sion (ICCV), 2017. 3", "Letters, 2017. 1, 2"), or alone under the
// line of `entry` that closes with the year ("(CVPR), 2015." | "2, 4, 5"):
// a short line of numbers set in under the entry's first, no formula.
bool endsWithCitingPages(const QString &line, const QString &entry);

} // namespace ParagraphSplitter
