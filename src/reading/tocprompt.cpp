/*
 * Supplies the two texts of an outline request: the system prompt and a JSON body made from the
 * paper's blocks. A non-empty custom prompt replaces the built-in one entirely, so the answer
 * format spelled out here is not added to it. The body is assembled as plain text, with
 * appendJsonString() quoting and escaping each block's text; the ids and page numbers are integers
 * and go in as they are.
 */
#include "reading/tocprompt.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace TocPrompt {

using namespace Qt::StringLiterals;

QString builtIn()
{
    // Joined once, on the first call, and shared afterwards. The empty strings in the list become
    // blank lines between the paragraphs of the prompt.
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
    // Only a truly empty prompt falls back: one made of spaces is used as it stands.
    return customPrompt.isEmpty() ? builtIn() : customPrompt;
}

namespace {

// The JSON string of text, quotes included, as a compact JSON writer spells it.
void appendJsonString(QString &out, QStringView text)
{
    static constexpr char hex[] = "0123456789abcdef";
    out += u'"';
    qsizetype run = 0; // start of the characters not yet copied
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        // Ordinary characters are not copied one by one; they wait in the run until a character
        // needing an escape, or the end, flushes them together.
        if (u >= 0x20 && u != u'"' && u != u'\\')
            continue;
        // For a"b the quote is met at i = 1: "a" is copied, run becomes 2, the escape is written,
        // and "b" follows after the loop.
        out += text.sliced(run, i - run);
        run = i + 1;
        switch (u) {
        case u'"':
            out += u"\\\""_s;
            break;
        case u'\\':
            out += u"\\\\"_s;
            break;
        case u'\b':
            out += u"\\b"_s;
            break;
        case u'\f':
            out += u"\\f"_s;
            break;
        case u'\n':
            out += u"\\n"_s;
            break;
        case u'\r':
            out += u"\\r"_s;
            break;
        case u'\t':
            out += u"\\t"_s;
            break;
        default:
            out += u"\\u00"_s;
            out += QLatin1Char(hex[u >> 4]);
            out += QLatin1Char(hex[u & 0xf]);
        }
    }
    // The tail after the last escape, or the whole text if there was none. It is empty when the
    // text ends in an escaped character.
    out += text.sliced(run);
    out += u'"';
}

} // namespace

QString requestBody(const BlockList &blocks)
{
    // Written by hand: a whole paper goes into one request, and the generic
    // JSON writer takes several times as long on a long paper.
    qsizetype size = 16;
    // Per block, the keys, quotes, braces and comma take 32 characters, which leaves 16 of the 48
    // for the digits of the two numbers.
    for (const Block &b : blocks)
        size += b.text.size() + 48;
    QString out;
    // The extra sixteenth is room for escapes, which lengthen the text. The size is an estimate: a
    // text that needs more makes the string grow.
    out.reserve(size + size / 16);
    out += u"{\"blocks\":["_s;
    bool first = true;
    for (const Block &b : blocks) {
        if (!first)
            out += u',';
        first = false;
        out += u"{\"block_id\":"_s;
        out += QString::number(b.id);
        out += u",\"page\":"_s;
        // Blocks count pages from 0 and the request from 1, so page 0 is sent as 1.
        out += QString::number(b.page + 1);
        out += u",\"text\":"_s;
        appendJsonString(out, b.text);
        out += u'}';
    }
    out += u"]}"_s;
    return out;
}

} // namespace TocPrompt
