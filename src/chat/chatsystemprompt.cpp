/*
 * Assembles the system text in a fixed order: prompt, file name, page count, outline, then the
 * paper's blocks if the settings include them. build() works with whatever it is given: a null
 * settings or paper pointer just drops the parts that depend on it. Block and page formatting
 * comes from ChatTools, so the model sees the same form here as in tool results.
 */
#include "chat/chatsystemprompt.h"

#include "chat/chatoutline.h"
#include "chat/chattools.h"
#include "core/settings.h"
#include "paper/papercontroller.h"

#include <QPdfDocument>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace ChatSystemPrompt {

QString builtIn()
{
    return u"You are a careful research assistant helping the user read a specific academic paper. Be precise, cite "
           u"sections by name, and answer in the user's language. If the paper text is not enough to answer, say so "
           u"rather than guessing."_s;
}

qsizetype paperTextBudget(int contextWindow, int maxTokens)
{
    if (contextWindow <= 0)
        return -1;
    // Works in tokens, then allows four characters for each. A window of 128000 with 4096 output
    // tokens leaves 89600 - 5096 = 84504 tokens, or 338016 characters. A window of 2000 gives 0,
    // which admits no text, unlike the -1 for an unknown window.
    const qint64 usable = qint64(0.7 * double(contextWindow));
    const qint64 reserve = std::max<qint64>(qint64(maxTokens) + 1000, 2000);
    return qsizetype(4 * std::max<qint64>(0, usable - reserve));
}

QString build(const Settings *settings, PaperController *paper, const TocService *toc)
{
    const QString custom = settings ? settings->chatPrompt() : QString();
    QString prompt = (custom.isEmpty() ? builtIn() : custom) + u'\n';

    if (paper) {
        if (!paper->fileName().isEmpty())
            prompt += "\nPaper file: "_L1 + paper->fileName() + u'\n';
        const int pages = paper->document() ? paper->document()->pageCount() : 0;
        if (pages > 0)
            prompt += "Pages: "_L1 + QString::number(pages) + u'\n';
    }

    const QList<Section> outline = ChatOutline::sections(toc);
    if (!outline.isEmpty()) {
        prompt += u"\nTable of contents (page \u00b7 title):\n"_s;
        for (const Section &section : outline) {
            // Two spaces for each level below the first: level 1 has none, level 3 has four.
            prompt += QString(2 * std::max(0, section.level - 1), u' ');
            const QString page = section.startPage < 0 ? u"?"_s : QString::number(section.startPage + 1);
            prompt += "- p."_L1 + page + u' ' + section.title + u'\n';
        }
    }

    if (!settings || !settings->chatIncludePaperText() || !paper)
        return prompt;
    const BlockListModel *blocks = paper->blocks();
    if (blocks->rowCount() == 0)
        return prompt;

    const qsizetype budget = paperTextBudget(settings->contextWindow(), settings->maxTokens());
    prompt += "\nFull paper text (block-by-block):\n\n"_L1;
    qsizetype written = 0;
    int lastPage = -1;
    bool marked = false;
    for (int row = 0; row < blocks->rowCount(); ++row) {
        const Block *block = blocks->blockAt(row);
        QString piece;
        // The flag makes the first block get a marker whatever its page number, even one equal to
        // the initial lastPage.
        if (!marked || block->page != lastPage)
            piece = ChatTools::pageMarker(block->page);
        piece += ChatTools::blockText(*block);
        // Blocks go in whole or not at all, and the page marker counts towards the budget. The
        // first one that does not fit ends the text, even if a later, shorter one would fit.
        if (budget >= 0 && written + piece.size() > budget) {
            prompt += u"\n[\u2026paper text truncated to fit context window. Ask the user to enable a model with a "
                      u"larger context window if needed.]\n"_s;
            break;
        }
        prompt += piece;
        written += piece.size();
        marked = true;
        lastPage = block->page;
    }
    return prompt;
}

} // namespace ChatSystemPrompt
