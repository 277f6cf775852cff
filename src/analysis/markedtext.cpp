/*
 * Writes a paper's blocks out as the text the model reads, one formatted line after another until
 * the budget is spent. The counts and the cut flag are kept during the same pass, so they describe
 * exactly the text returned.
 */
#include "markedtext.h"

#include <algorithm>

namespace {

bool isBlank(const QString &text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.isSpace(); });
}

} // namespace

QString markedBlockLine(const Block &block)
{
    // Pages count from 0 in the block, so id 12 on page 0 gives "[b12 p1] ". Widening first keeps
    // the addition from overflowing a 32-bit page.
    const QString marker = QStringLiteral("[b%1 p%2] ").arg(block.id).arg(qint64(block.page) + 1);
    switch (block.kind) {
    case Block::Heading:
        return QLatin1String("\n## ") + marker + block.text + u'\n';
    case Block::Caption:
        return marker + QLatin1String("(figure/table caption) ") + block.text + u'\n';
    case Block::Equation:
        return marker + QLatin1String("(equation) ") + block.text + u'\n';
    default:
        return marker + block.text + u'\n';
    }
}

MarkedText paperTextWithMarkers(const BlockList &blocks, int budget)
{
    MarkedText out;
    out.blocksTotal = int(blocks.size());
    // One allocation for a long paper instead of a string grown in steps.
    qsizetype estimate = 0;
    for (const Block &block : blocks)
        estimate += block.text.size() + 48;
    out.text.reserve(budget > 0 ? qMin<qsizetype>(estimate, budget) : estimate);
    for (const Block &block : blocks) {
        if (isBlank(block.text))
            continue;
        const QString line = markedBlockLine(block);
        // With a budget of 100 and 90 units held, a line of 10 still fits and one of 11 ends the
        // text.
        if (budget > 0 && qint64(out.text.size()) + line.size() > budget) {
            out.truncated = true;
            break;
        }
        out.text += line;
        ++out.blocksIncluded;
    }
    return out;
}
