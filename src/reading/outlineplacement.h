#pragma once

#include "paper/block.h"
#include "paper/section.h"

#include <QList>

// Finds an outline's sections in a split of the paper other than the one it
// was made on. Block ids are not stable across segmentations: a new split
// numbers its paragraphs afresh, so a section is known by the opening words
// of the paragraph it starts in and by its title, on its page, which the
// paper's own pages keep whatever the split.
namespace OutlinePlacement {

// The opening words of a paragraph, as a section keeps them.
QString openingOf(const QString &text);

// A heading as its number ("3", "3.2", "iv", "a.1", "a", without a closing
// dot) and its title, both folded and without a closing dot: a number alone
// has no title, a title without a number no number.
struct HeadingParts
{
    QString number;
    QString title;
};
HeadingParts headingParts(const QString &heading);

// The number a section's heading is printed with: its title's own, else the
// one before the title where text (the paragraph it starts in) opens with it;
// empty when it has none.
QString printedNumber(const QString &title, const QString &text);

// Gives each section that starts in a paragraph of madeOn the opening words
// of that paragraph and where on its page it stands; sections that have them
// already keep theirs.
void anchor(QList<Section> &sections, const BlockList &madeOn);

// The sections as they start in shown: a section whose paragraph is still
// there keeps it; one whose paragraph is gone starts at the paragraph of its
// page that opens with its opening words (or that they open), that holds
// them further on, or that opens with its heading (its number and title, as
// its opening words give them, else its title) as a word. Where the section
// knows where on the page it stood, the paragraph nearest to that place
// wins; otherwise the first that opens with or holds its opening words, else
// the one paragraph its heading opens. A section found in none, or whose
// heading opens several paragraphs with nothing to tell them apart, has no
// start paragraph (-1) and keeps its page.
QList<Section> place(const QList<Section> &sections, const BlockList &shown);

} // namespace OutlinePlacement
