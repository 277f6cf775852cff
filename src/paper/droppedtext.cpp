/*
 * Gives each rule for leaving text out a short lower-case name in English.
 */
#include "paper/droppedtext.h"

namespace ParagraphSplitter {

QString dropRuleName(DropRule rule)
{
    switch (rule) {
    case DropRule::PageNumber:
        return QStringLiteral("page number");
    case DropRule::GridValue:
        return QStringLiteral("grid value");
    case DropRule::RunningHead:
        return QStringLiteral("running head");
    case DropRule::Sideways:
        return QStringLiteral("sideways");
    case DropRule::PublisherNote:
        return QStringLiteral("publisher note");
    case DropRule::Notice:
        return QStringLiteral("notice");
    case DropRule::Citation:
        return QStringLiteral("citation");
    case DropRule::PlotLabel:
        return QStringLiteral("plot label");
    case DropRule::BeforeTitle:
        return QStringLiteral("before title");
    }
    // The switch has no default, so a compiler can warn about an enumerator without a name; a
    // value outside the enumeration ends here as a null string.
    return {};
}

} // namespace ParagraphSplitter
