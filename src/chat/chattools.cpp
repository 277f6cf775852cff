/*
 * Defines the tools a model may call on the open paper and answers the calls as text.
 * definitions() describes them with JSON schemas; dispatch() picks a method by name, reads its
 * inputs through intInput() and stringInput(), and returns what the model is to read. Failures
 * come back as text too, so the model can correct itself or try another tool. The methods read the
 * paper's block list and the outline afresh on each call and keep no results between calls. Pages
 * and rows count from 0 inside, while pages the model sees count from 1.
 */
#include "chat/chattools.h"

#include "chat/chatoutline.h"
#include "chat/sectionlookup.h"
#include "paper/papercontroller.h"
#include "reading/tocservice.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPdfDocument>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

QJsonObject property(const QString &type, const QString &description)
{
    return { { "type"_L1, type }, { "description"_L1, description } };
}

LlmToolSpec tool(
    const QString &name, const QString &description, const QJsonObject &properties, const QStringList &required = {})
{
    QJsonObject schema { { "type"_L1, "object"_L1 }, { "properties"_L1, properties } };
    // Tools without mandatory inputs get a schema with no "required" entry rather than an empty
    // array.
    if (!required.isEmpty())
        schema.insert("required"_L1, QJsonArray::fromStringList(required));
    return { name, description, schema };
}

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString compact(const QJsonArray &array)
{
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

// A missing paper or document counts as 0 pages, so a caller's range check rejects every page
// number.
int pageCountOf(const PaperController *paper)
{
    return paper && paper->document() ? paper->document()->pageCount() : 0;
}

// The label continues with neither a letter nor a digit, so "Figure 1" does
// not find the caption of Figure 12.
bool captionMatches(const QString &text, const QString &candidate)
{
    if (!text.startsWith(candidate, Qt::CaseInsensitive))
        return false;
    // Equal lengths mean the whole text is the label; returning here also keeps the at() below
    // within the text.
    if (text.size() == candidate.size())
        return true;
    return !text.at(candidate.size()).isLetterOrNumber();
}

// Gives the label itself first, then its other spellings: "Fig. 3" yields "Fig. 3", "Figure 3" and
// "Fig 3", while "Table 2" yields only itself. The prefix is compared without regard to case.
QStringList captionCandidates(const QString &label)
{
    QStringList candidates { label };
    const auto alternatives = [&](QLatin1StringView prefix, QLatin1StringView a, QLatin1StringView b) {
        if (!label.startsWith(prefix, Qt::CaseInsensitive))
            return false;
        const QString rest = label.mid(prefix.size());
        candidates << a + rest << b + rest;
        return true;
    };
    // The chain stops at the first prefix that applies, so the two other spellings are added at
    // most once.
    alternatives("Figure "_L1, "Fig. "_L1, "Fig "_L1) || alternatives("Fig. "_L1, "Figure "_L1, "Fig "_L1)
        || alternatives("Fig "_L1, "Figure "_L1, "Fig. "_L1);
    return candidates;
}

// One matching block: its row in the block list, the number of occurrences in its text, and the
// offset of the first one, around which the snippet is cut.
struct SearchHit
{
    int row = 0;
    int count = 0;
    qsizetype first = 0;
};

} // namespace

// Either pointer may be null; each tool method checks the ones it uses before it reads them and
// answers with a message or an empty result.
ChatTools::ChatTools(PaperController *paper, TocService *toc)
    : m_paper(paper)
    , m_toc(toc)
{ }

// The names and input keys here are a contract with dispatch() and ChatToolNote::describe(), which
// compare them as text. Renaming one here alone would make its calls end as an unknown tool, or
// its input read as missing.
QList<LlmToolSpec> ChatTools::definitions()
{
    const QJsonObject page = property("integer"_L1, "1-indexed page number."_L1);
    return {
        tool("list_sections"_L1,
            "Return the table of contents (TOC) of the open paper, with each section's id, level, title, and "
            "starting page. Returns an empty list when no TOC has been generated yet."_L1,
            {}),
        tool("read_page"_L1,
            "Return the extracted text of a single page (1-indexed). Use this to fetch source content the user is "
            "asking about."_L1,
            { { "page"_L1, page } }, { "page"_L1 }),
        tool(PageImageToolName,
            u"Send a rendered PDF page (1-indexed) to the vision-capable model and return its description. Use this "
            u"when text extraction is insufficient \u2014 figures, diagrams, equations, tables, scanned pages. "
            u"Optional `question` focuses the model on a specific aspect of the page."_s,
            { { "page"_L1, page },
                { "question"_L1,
                    property("string"_L1, "Optional focus question; defaults to a full description."_L1) } },
            { "page"_L1 }),
        tool("get_figure_caption"_L1,
            "Look up a figure or table caption by its label (e.g. \"Figure 3\", \"Fig. 3\", \"Table 2\"). Returns "
            "{caption, page} of the best match, or empty caption if not found. Use this to ground claims about a "
            "specific figure or table."_L1,
            { { "label"_L1, property("string"_L1, "Caption label such as \"Figure 3\" or \"Table 2\"."_L1) } },
            { "label"_L1 }),
        tool("search_paper"_L1,
            "Case-insensitive substring search across the paper's blocks. Returns up to top_k matches as a JSON "
            "array of {block_id, page, snippet, score} sorted by score. Use this when the user asks where a "
            "term/phrase appears, or to locate a definition before fetching its surrounding section."_L1,
            { { "query"_L1, property("string"_L1, "The substring or term to search for."_L1) },
                { "top_k"_L1, property("integer"_L1, "Maximum number of matches to return. Defaults to 10."_L1) } },
            { "query"_L1 }),
        tool("get_user_selection"_L1,
            "Return the text the user currently has highlighted in the PDF, along with the page it lives on. "
            "Returns an empty selection when nothing is highlighted. Use this when the user refers to 'this', "
            "'the highlighted bit', a quoted snippet, etc."_L1,
            {}),
        tool("read_section"_L1,
            "Return the full text of a section identified by its TOC id (use list_sections first to discover "
            "ids). The result includes every nested subsection up to the next sibling-or-higher-level heading."_L1,
            { { "section_id"_L1,
                property("string"_L1,
                    "TOC `id` field, e.g. \"s2\" or \"s3.1\"; or the section's title as the "
                    "table of contents shows it, with its page when two sections share a title "
                    "(e.g. \"p.4 Results\")."_L1) } },
            { "section_id"_L1 }),
    };
}

// Accepts only whole JSON numbers: 3 and 3.0 give 3, while 3.5, the string "3" and a missing key
// give the fallback.
int ChatTools::intInput(const QJsonObject &input, QLatin1StringView key, int fallback)
{
    const QJsonValue value = input.value(key);
    if (!value.isDouble())
        return fallback;
    const double number = value.toDouble();
    if (!std::isfinite(number) || number != std::trunc(number))
        return fallback;
    // Clamped before the cast, because converting a double outside the range of int is undefined.
    // 1e12 becomes 2147483647.
    return int(std::clamp(number, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
}

// A missing key or a value that is not a string gives an empty string, which the tools with a
// required text input report as missing.
QString ChatTools::stringInput(const QJsonObject &input, QLatin1StringView key)
{
    return input.value(key).toString();
}

// Headings and captions are marked in Markdown so that the model can tell them from body text.
// Each form ends in a newline, so callers can join blocks without a separator.
QString ChatTools::blockText(const Block &block)
{
    switch (block.kind) {
    case Block::Heading:
        return "\n## "_L1 + block.text + u'\n';
    case Block::Caption:
        return "\n_("_L1 + block.text + ")_\n"_L1;
    default:
        return block.text + u'\n';
    }
}

QString ChatTools::pageMarker(int page)
{
    return "\n[page "_L1 + QString::number(page + 1) + "]\n"_L1;
}

// Inputs that are missing or of the wrong type do not stop the call here: they arrive as -1, 10 or
// an empty string, and the method called decides what to say. The transcript matters to
// read_section alone.
QString ChatTools::dispatch(const LlmToolCall &call, const QList<LlmMessage> &transcript) const
{
    const QString &name = call.name;
    if (name == "list_sections"_L1)
        return listSections();
    if (name == "read_page"_L1)
        return readPage(intInput(call.input, "page"_L1, -1));
    if (name == "read_section"_L1)
        return readSection(stringInput(call.input, "section_id"_L1), SectionLookup::listedIn(transcript));
    if (name == "get_user_selection"_L1)
        return getUserSelection();
    if (name == "search_paper"_L1)
        return searchPaper(stringInput(call.input, "query"_L1), intInput(call.input, "top_k"_L1, 10));
    if (name == "get_figure_caption"_L1)
        return getFigureCaption(stringInput(call.input, "label"_L1));
    return u"Error: unknown tool '%1'."_s.arg(name);
}

QString ChatTools::listSections() const
{
    if (!m_toc)
        return u"Error: TOC service unavailable."_s;
    const QList<Section> outline = ChatOutline::sections(m_toc);
    // Answers with advice in words instead of an empty array, so the model has a next step.
    if (outline.isEmpty())
        return u"TOC has not been generated yet. Use read_page to fetch content by page number, or ask the user to "
               u"click 'Generate' in the TOC sidebar first."_s;
    QJsonArray array;
    for (const Section &section : outline)
        array.append(QJsonObject { { "id"_L1, section.id }, { "level"_L1, section.level },
            // null: the section was not found in the paper.
            { "page"_L1, section.startPage < 0 ? QJsonValue() : QJsonValue(section.startPage + 1) },
            { "title"_L1, section.title } });
    return compact(array);
}

// Takes the page as the model counts it, from 1. The missing-input fallback of -1 is caught by the
// first check, and a number beyond the document gets the page count in the reply, so the model can
// choose again.
QString ChatTools::readPage(int page) const
{
    if (page < 1 || !m_paper)
        return u"Error: invalid page %1."_s.arg(page);
    const int pages = pageCountOf(m_paper);
    if (page > pages)
        return u"Error: page %1 is out of range (paper has %2 pages)."_s.arg(page).arg(pages);
    const BlockListModel *blocks = m_paper->blocks();
    QString text;
    for (int row = 0; row < blocks->rowCount(); ++row) {
        const Block *block = blocks->blockAt(row);
        // The whole list is scanned and blocks are joined in list order; nothing here relies on
        // the blocks of a page standing together.
        if (block->page + 1 == page)
            text += blockText(*block);
    }
    if (text.isEmpty())
        return u"Page %1 has no extracted text. The page may be image-only; consider the vision-read tool."_s.arg(page);
    return text.trimmed();
}

// Finds the section by way of SectionLookup, works out where it starts and ends, then joins the
// blocks between. Both ends have fallbacks: a block id that is listed, an id that is no longer
// listed, or only a page number. The reply opens with the title and, when the start is known by
// page only, says how exact the text is.
QString ChatTools::readSection(const QString &sectionId, const QHash<QString, Section> &listed) const
{
    if (sectionId.isEmpty())
        return u"Error: section_id is required."_s;
    if (!m_toc || !m_paper)
        return u"Error: paper or TOC unavailable."_s;
    const QList<Section> outline = ChatOutline::sections(m_toc);
    if (outline.isEmpty())
        return u"Error: TOC has not been generated. Ask the user to click 'Generate' in the TOC sidebar, or use "
               u"read_page instead."_s;
    const BlockListModel *blocks = m_paper->blocks();
    QHash<int, const Block *> byId;
    for (int row = 0; row < blocks->rowCount(); ++row)
        byId.insert(blocks->blockAt(row)->id, blocks->blockAt(row));
    // One entry for each outline section, in the same order, holding the text of its first block.
    // A section whose block is not in the list still gets an empty entry, so that indexes keep
    // matching.
    QStringList openings;
    openings.reserve(outline.size());
    for (const Section &section : outline) {
        const Block *start = byId.value(section.startBlockId);
        openings.append(start ? start->text : QString());
    }
    const SectionLookup::Found lookup = SectionLookup::find(outline, sectionId, listed, openings);
    // A negative row means no section was settled on; the lookup's own message then goes to the
    // model as the answer.
    if (lookup.row < 0)
        return lookup.error;
    const auto found = outline.cbegin() + lookup.row;
    const int start = found->startBlockId;
    // A section the outline could not tie to a paragraph of the current split
    // (the paper was segmented anew) is read from its page, which the paper
    // keeps whatever the split.
    const bool byPage = start < 0;
    if (byPage && found->startPage < 0)
        return u"Section '%1' (%2) is in the outline, but neither its paragraph nor its page could be found in the "
               u"paper as it is split now, so it cannot be read on its own. Use search_paper with words of its "
               u"title, or read_page."_s.arg(found->id, found->title);
    int end = -1;
    // The next section's page, where it is not found among the paragraphs
    // shown: the section ends with the page before it, or with that page
    // where it starts there too.
    int endPage = -1;
    for (auto next = found + 1; next != outline.cend(); ++next) {
        // Deeper sections belong to this one. For a level 2 section, a following level 3 is passed
        // over and the next level 2 or level 1 ends it. With no such section, both ends stay -1
        // and the text runs to the last block.
        if (next->level <= found->level) {
            end = next->startBlockId;
            if (end < 0)
                endPage = next->startPage;
            break;
        }
    }

    // The section runs in list order from its first block to the next
    // section's first block: a split paragraph gets a new, larger id but stays
    // in its place. Ids are compared only when a block is no longer listed.
    const int rows = blocks->rowCount();
    int row = byPage ? -1 : blocks->rowForBlockId(start);
    if (byPage) {
        // Stops at the first block on the start page or later. If that page has no blocks, this is
        // already a later page, which pageHasText records below.
        for (row = 0; row < rows && blocks->blockAt(row)->page < found->startPage; ++row) { }
    } else if (row < 0) {
        // The starting block is gone, so reading begins at the first block in the list whose id is
        // not smaller. If there is none, row equals rows and the loop below adds nothing.
        for (row = 0; row < rows && blocks->blockAt(row)->id < start; ++row) { }
    }
    // Decides how the loop below recognises the end: by the exact id while that block is listed,
    // otherwise by the first id that is equal or larger.
    const bool endListed = end >= 0 && blocks->rowForBlockId(end) >= 0;
    // Where the section starts: its own paragraph's page, else its page in
    // the outline, whatever page the first paragraph after it is on.
    const int startPage = byPage ? found->startPage : (row < rows ? blocks->blockAt(row)->page : -1);
    const bool pageHasText = row < rows && blocks->blockAt(row)->page == startPage;
    QString body;
    int markedPage = -1;
    bool marked = false;
    for (; row < rows; ++row) {
        const Block *block = blocks->blockAt(row);
        if (end >= 0 && (endListed ? block->id == end : block->id >= end))
            break;
        // With a start on page 3 and the next section on page 5, reading stops before the first
        // block of page 5. If both are on page 3, that page is read to its end and reading stops
        // at the next one, since stopping at page 3 would leave nothing.
        if (endPage >= 0 && (block->page > endPage || (block->page == endPage && endPage > startPage)))
            break;
        // A marker precedes the first block and each change of page, so the model can cite the
        // page of any passage.
        if (!marked || block->page != markedPage) {
            body += pageMarker(block->page);
            markedPage = block->page;
            marked = true;
        }
        body += blockText(*block);
    }
    // Reached when the start page has no blocks and the next section follows before any text.
    // Explaining this is more use to the model than a bare title.
    if (byPage && !pageHasText && body.isEmpty())
        return u"Section '%1' (%2) begins on page %3, but page %3 holds no text in the paper as it is split now, and "
               u"no text of this section follows it before the next section. Use read_page_visual on page %3 to see "
               u"what is there, or search_paper with words of its title."_s.arg(
                   found->id, found->title, QString::number(startPage + 1));

    QString text = "# "_L1 + found->title + u'\n';
    if (!lookup.note.isEmpty())
        text += lookup.note + u'\n';
    // A page is a coarser start than a paragraph, so the reply warns that the text may open with
    // the previous section, or that it begins on a later page.
    if (byPage && pageHasText)
        text += u"(Found by its page only: the text below starts at the top of page %1, where this section begins, "
                u"and may open with the end of the section before it.)\n"_s.arg(startPage + 1);
    else if (byPage)
        text += u"(Found by its page only: page %1, where this section begins, holds no text in the paper as it is "
                u"split now; the text below follows that page, up to the next section.)\n"_s.arg(startPage + 1);
    return (text + body).trimmed();
}

QString ChatTools::getUserSelection() const
{
    if (!m_paper)
        return u"{\"text\":\"\",\"page\":0}"_s;
    const QString text = m_paper->currentSelection();
    // Page 0 stands for no page, used both when nothing is selected and when the selection's page
    // is unknown; real pages start at 1.
    const int page = text.isEmpty() || m_paper->currentSelectionPage() < 0 ? 0 : m_paper->currentSelectionPage() + 1;
    return compact(QJsonObject { { "page"_L1, page }, { "text"_L1, text } });
}

// Collects one hit for each block that contains the query, ranks hits by number of occurrences and
// returns the best k as JSON. The query is matched literally within a single block, so a phrase
// that runs over from one block into the next is not found.
QString ChatTools::searchPaper(const QString &query, int topK) const
{
    const QString needle = query.trimmed();
    if (needle.isEmpty())
        return u"Error: query is required."_s;
    if (!m_paper)
        return u"Error: no paper loaded."_s;
    // Zero and negative values mean the default of 10, and 50 is the ceiling: 0 gives 10, 200
    // gives 50.
    const int k = topK < 1 ? 10 : std::min(topK, 50);

    const BlockListModel *blocks = m_paper->blocks();
    QList<SearchHit> hits;
    hits.reserve(blocks->rowCount());
    for (int row = 0; row < blocks->rowCount(); ++row) {
        const QString &text = blocks->blockAt(row)->text;
        if (text.isEmpty())
            continue;
        qsizetype at = text.indexOf(needle, 0, Qt::CaseInsensitive);
        if (at < 0)
            continue;
        SearchHit hit { row, 0, at };
        while (at >= 0) {
            ++hit.count;
            // Continues after the match, so overlapping ones are not counted: "ana" occurs once in
            // "banana". The loop ends because the needle is never empty here.
            at = text.indexOf(needle, at + needle.size(), Qt::CaseInsensitive);
        }
        hits.append(hit);
    }
    if (hits.isEmpty())
        return u"[]"_s;
    // A stable sort keeps blocks with equal counts in paper order.
    std::stable_sort(
        hits.begin(), hits.end(), [](const SearchHit &a, const SearchHit &b) { return a.count > b.count; });

    QJsonArray array;
    for (qsizetype i = 0; i < hits.size() && i < k; ++i) {
        const SearchHit &hit = hits.at(i);
        const Block *block = blocks->blockAt(hit.row);
        const QString &text = block->text;
        // Up to 60 characters on either side of the first occurrence. A 4-character needle at
        // offset 100 takes offsets 40 to 164; at offset 20 the snippet starts at 0 and has no
        // leading dots.
        const qsizetype from = std::max<qsizetype>(0, hit.first - 60);
        const qsizetype to = std::min(text.size(), hit.first + needle.size() + 60);
        QString snippet = text.mid(from, to - from);
        if (from > 0)
            snippet.prepend("..."_L1);
        if (to < text.size())
            snippet.append("..."_L1);
        array.append(QJsonObject { { "block_id"_L1, block->id }, { "page"_L1, block->page + 1 },
            { "score"_L1, hit.count }, { "snippet"_L1, snippet } });
    }
    return compact(array);
}

// Returns the first block whose text begins with the label in one of its spellings. A label that
// only appears later in a block does not match.
QString ChatTools::getFigureCaption(const QString &label) const
{
    const QString trimmed = label.trimmed();
    if (trimmed.isEmpty())
        return u"Error: label is required."_s;
    if (!m_paper)
        return u"Error: no paper loaded."_s;
    const QStringList candidates = captionCandidates(trimmed);
    const BlockListModel *blocks = m_paper->blocks();
    const auto matches = [&candidates](const Block &block) {
        return std::any_of(candidates.cbegin(), candidates.cend(),
            [&block](const QString &candidate) { return captionMatches(block.text, candidate); });
    };
    // Caption blocks are tried first, so a body paragraph that opens with "Figure 3 shows" does
    // not win over the real caption. The second pass takes any kind, for captions that were
    // classified as something else.
    for (const bool captionsOnly : { true, false }) {
        for (int row = 0; row < blocks->rowCount(); ++row) {
            const Block *block = blocks->blockAt(row);
            if ((!captionsOnly || block->kind == Block::Caption) && matches(*block))
                return compact(QJsonObject { { "caption"_L1, block->text }, { "page"_L1, block->page + 1 } });
        }
    }
    // Not finding the label is an ordinary result, in the same JSON shape as a match, with page 0
    // for none.
    return compact(QJsonObject { { "caption"_L1, QString() }, { "page"_L1, 0 } });
}
