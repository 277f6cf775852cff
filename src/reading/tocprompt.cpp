#include "reading/tocprompt.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace TocPrompt {

using namespace Qt::StringLiterals;

QString builtIn()
{
    static const QString prompt = QStringList {
        u"You build a hierarchical table of contents from the full text of a paper."_s,
        QString(),
        u"Input is a JSON object: `{\"blocks\": [{\"block_id\": N, \"page\": P, \"text\": \"…\"}, …]}`. Each block is the full text of one extracted region (often a whole page or a long paragraph). Section headings appear INSIDE the text — possibly mid-block — since our extractor does not split them out."_s,
        QString(),
        u"Your job: scan every block's text and emit a hierarchical TOC. For each heading you find, set `start_block` to the `block_id` of the block where the heading appears."_s,
        QString(),
        u"Output JSON ONLY in this exact shape:"_s,
        QString(),
        u"{"_s,
        u"  \"sections\": ["_s,
        u"    {\"id\": \"s1\", \"level\": 1, \"title\": \"Introduction\","_s,
        u"     \"start_block\": 12, \"children\": ["_s,
        u"       {\"id\": \"s1.1\", \"level\": 2, \"title\": \"Motivation\","_s,
        u"        \"start_block\": 14, \"children\": []}"_s,
        u"     ]}"_s,
        u"  ]"_s,
        u"}"_s,
        QString(),
        u"Rules:"_s,
        u"- Find real section headings in the block text. Look for:"_s,
        u"  • numbered headings: \"1 Introduction\", \"3.2 Method\", \"IV. Results\""_s,
        u"  • named headings: \"Abstract\", \"Introduction\", \"Related Work\", \"Method\", \"Experiments\", \"Results\", \"Discussion\", \"Conclusion\", \"Limitations\", \"References\", \"Acknowledgments\", \"Appendix\", \"Supplementary\""_s,
        u"  • appendix subsections: \"A.1 Dataset\", \"B Implementation\""_s,
        u"- Include every plausible section heading. When in doubt, include it. List headings in the order they appear in the paper."_s,
        u"- IGNORE running headers/footers: lone page numbers, author names (\"T. Vey et al.\"), the paper title repeated on every page, conference/journal banners, figure/table captions."_s,
        u"- `start_block` MUST be a real `block_id` from the input — the one where that heading's text appears."_s,
        u"- Title may be cleaned (strip leading numbering like \"1\" or \"1.1\")."_s,
        u"- Infer level from numbering (\"1.1\" → level 2; bare title → level 1)."_s,
        u"- DO NOT return an empty sections array unless the input truly contains no real headings."_s,
        u"- Use the EXACT key names: `sections`, `id`, `level`, `title`, `start_block`, `children`."_s,
        u"- Output JSON ONLY. No prose. No Markdown fences. No explanation."_s,
    }.join(QLatin1Char('\n'));
    return prompt;
}

QString effective(const QString &customPrompt)
{
    return customPrompt.isEmpty() ? builtIn() : customPrompt;
}

QString requestBody(const BlockList &blocks)
{
    QJsonArray array;
    for (const Block &b : blocks)
        array.append(QJsonObject { { "block_id"_L1, b.id }, { "page"_L1, b.page + 1 }, { "text"_L1, b.text } });
    return QString::fromUtf8(QJsonDocument(QJsonObject { { "blocks"_L1, array } }).toJson(QJsonDocument::Compact));
}

} // namespace TocPrompt
