#pragma once

#include <QList>
#include <QString>

// What the splitter left out of the paper's text, and by which rule: every
// text-layer line (or run of lines grouped into one block) that reaches no
// block. A check that counts only the blocks kept cannot tell a running head
// from a lost heading; this list can.
namespace ParagraphSplitter {

enum class DropRule {
    // A page number, or numbers and symbols without a word.
    PageNumber,
    // One value of a grid of short pieces without words (a table or a plot
    // read cell by cell).
    GridValue,
    // A head or foot that comes back on other pages, or stands where they do.
    RunningHead,
    // A head or stamp set across its page's orientation.
    Sideways,
    // A note of the first page: when the paper was received, who holds it.
    PublisherNote,
    // A notice of rights, licence or the publication's history.
    Notice,
    // A line that cites the paper itself on its first page.
    Citation,
    // A label of a plot's axis or a value over its bars.
    PlotLabel,
    // What the first page prints before the paper's title.
    BeforeTitle,
};

struct DroppedText
{
    int page = 0;
    QString text;
    DropRule rule = DropRule::PageNumber;
};

using DroppedTextList = QList<DroppedText>;

// "page number", "grid value", "running head", …: the rule's name.
QString dropRuleName(DropRule rule);

} // namespace ParagraphSplitter
