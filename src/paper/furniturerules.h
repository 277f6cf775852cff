#pragma once

#include "paper/block.h"
#include "paper/splitterrules.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>

namespace ParagraphSplitter {

// The page furniture rules of one paper, each a test of one block by its
// index, and the facts about the whole paper that they read: where each
// page's edges are, which short edge blocks come back in one shape and at
// which heights, which pieces line up as the cells of a grid, and which
// blocks carry a notice on. Built once over the blocks and tails it reads,
// which must outlive it.
class FurnitureRules
{
public:
    FurnitureRules(
        const BlockList &blocks, const QList<BlockTail> &tails, int pageCount, const QSet<QString> &sideways);

    // One value of a table or a plot read cell by cell: it lines up with
    // other short pieces without words on its page.
    bool isGridValue(int i) const;
    // A page number, or numbers and symbols without a word: nothing to read
    // or translate. A lone value ("3.5") and a formula stay.
    bool isPageNumber(int i) const;
    // A running head or foot: short, at its page's edge, coming back on
    // other pages or standing at the height of one that does; a title only
    // where its very words come back. Also a head the text layer broke into
    // pieces.
    bool isRunningHead(int i) const;
    // A stamp or a head set sideways on other pages, upright on a page that
    // is turned itself.
    bool isTurnedHead(int i) const;
    // A note of the first page (when the paper was received, who holds its
    // rights), short or in small print: printed once, between the
    // paragraphs there.
    bool isPublisherNote(int i) const;
    // A notice of rights or licence wherever it stands, a title page's note
    // on the first page or in small print, and the blocks its sentence plainly
    // goes on in.
    bool isNotice(int i) const;
    // A line that cites the paper itself (journal, volume, pages, codes), set
    // apart at the first page's top or foot or in small print.
    bool isCitation(int i) const;

    // The text of a kept block without the running head the grouping glued
    // onto its front; its text unchanged where there is none.
    QString withoutGluedHead(int i) const;
    // Where the publisher's code line starts in `text`, the text of a kept
    // block at the first page's foot (read onto a figure's label); -1 when
    // there is none.
    qsizetype codeLineAt(int i, const QString &text) const;

private:
    bool firstPage(int i) const;
    bool candidate(int i) const;
    bool repeated(int i) const;
    bool atHeadHeight(int i) const;
    bool furnitureHead(int i) const;
    bool pieceOfHead(int i) const;
    void findEdges();
    void findShapes();
    void findHeads();
    void findNotices();

    const BlockList &m_blocks;
    const QList<BlockTail> &m_tails;
    const QSet<QString> &m_sideways;
    int m_repeats = 2;
    QList<bool> m_edge;
    QList<bool> m_outermost;
    QList<bool> m_cells;
    QList<bool> m_glued;
    QList<bool> m_notice;
    QList<QString> m_keys;
    QHash<QString, QSet<int>> m_pagesOfShape;
    QSet<QString> m_twiceOnAPage;
    QHash<QString, QPair<double, double>> m_topsOfShape;
    QList<double> m_furnitureTops;
    QHash<QString, QSet<int>> m_pagesOfWords;
    QSet<QString> m_heads;
};

} // namespace ParagraphSplitter
