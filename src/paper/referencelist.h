#pragma once

#include "paper/block.h"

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

// Whether `line` ends a reference with the pages that cite it, after the
// year ("sion (ICCV), 2017. 3", "Letters, 2017. 1, 2"): a short line of
// numbers set in under the entry's first, no formula.
bool endsWithCitingPages(const QString &line);

} // namespace ParagraphSplitter
