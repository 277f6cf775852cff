#pragma once

#include <QString>

// The stock wording publishers print around a paper's text: notices of
// rights and licence, how to cite it, where to write, and the lines that cite
// the paper itself (journal, volume, pages, year, codes). Wording alone never
// makes a block furniture; dropPageFurniture asks for the layout too.
namespace ParagraphSplitter {

enum class Notice {
    None,
    // Rights, licence or the publication's history ("Permission to make
    // digital or hard copies ...", "This work is licensed under ...",
    // "Received for publication ...", a report's "DISCLAIMER"): printed
    // wherever the layout puts it.
    Rights,
    // Notes of the title page ("How to cite this article ...", "Academic
    // Editor: ...", "Communicated by ...", "Correspondence should be
    // addressed to ..."); the same words among the notes at a paper's end
    // are its text.
    FrontMatter,
};

// Which publisher's notice the text opens with. A sentence of the body that
// mentions a licence further on does not open with one.
Notice publisherNotice(const QString &text);

// Whether the text cites the paper itself or its issue: a page range after
// "pp."/"pages" or after a year in brackets, "year;volume:page", a volume with
// its year, an ISSN or ISBN with its price or date code, a conference's
// dates, or a DOI or the publisher's web address standing alone.
bool isCitationLine(const QString &text);

// Where a publisher's code line (an ISSN with its price code, "0021-9525/97/
// 03/1227/11 $2.00") starts inside the text, when the grouping read it onto
// the end of another block; -1 when there is none.
qsizetype codeLineStart(const QString &text);

} // namespace ParagraphSplitter
