#pragma once

#include "paper/pdftextlines.h"

#include <QList>

// Tables and plots among the lines of one page. The text layer reads a table
// cell by cell, often column by column, and its cells would otherwise stand
// as blocks of their own or run into the paragraphs beside them. A table is
// found by its layout: rows of short pieces set apart by gaps far wider than
// the spaces between words, whose edges line up with the pieces of the rows
// around them. Its text stays, as one line of its own; the labels of a plot
// (numbers and signs without a word, lined up along an axis) are dropped.
namespace ParagraphSplitter {

struct PageTables
{
    QList<PdfTextLines::TextLine> lines;
    // Of each line: whether it holds a whole table.
    QList<bool> table;
    // The labels of plots and the grids of a plot's numbers, left out.
    QList<PdfTextLines::TextLine> dropped;
};

// The page's lines with each table's lines replaced by one line where the
// first of them stood, and the labels of plots left out. The table's line
// holds its rows from the top down, one per text line, each row's cells from
// left to right separated by a tab: the reader and the chat can follow the
// cells, and a quote across them still matches. `median` is the page's body
// text height.
PageTables setTablesApart(const QList<PdfTextLines::TextLine> &lines, double median);

} // namespace ParagraphSplitter
