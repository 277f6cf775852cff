/*
 * Turns a tool call into a short sentence for the reader and wraps it as a Markdown note.
 * describe() picks the wording by tool name and falls through to a general sentence when the name
 * is unknown or a needed input is missing. note() then escapes that sentence.
 */
#include "chat/chattoolnote.h"

#include "chat/chattools.h"

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype MaxInputLength = 60;

// A model's string input on one line, cut to a readable length.
QString shortInput(const QJsonObject &input, QLatin1StringView key)
{
    QString text = ChatTools::stringInput(input, key).simplified();
    // The cut is trimmed before the ellipsis is added, so a cut at a space leaves no gap; the
    // result has at most 61 characters.
    if (text.size() > MaxInputLength)
        text = text.left(MaxInputLength).trimmed() + QChar(0x2026);
    return text;
}

// Markdown and the math step read only ASCII punctuation; that is written as
// character references, so the note shows a model's "*", "$" or "<" as such.
QString inertMarkdown(const QString &text)
{
    static constexpr QStringView kept = u"!\"'+,-./:;=? ";
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        // Characters from 0x80 up pass unchanged, which keeps the curly quotes and the ellipsis. A
        // "<" becomes "&#60;".
        if (c.unicode() >= 0x80 || c.isLetterOrNumber() || kept.contains(c))
            out += c;
        else
            out += QStringLiteral("&#%1;").arg(c.unicode());
    }
    return out;
}

} // namespace

QString ChatToolNote::describe(const LlmToolCall &call)
{
    const QJsonObject &input = call.input;
    // A missing or unusable page becomes -1, fails the tests for page >= 1 below and ends in the
    // general sentence.
    const int page = ChatTools::intInput(input, "page"_L1, -1);
    if (call.name == "list_sections"_L1)
        return tr("Looked at the table of contents");
    if (call.name == "get_user_selection"_L1)
        return tr("Read your selection");
    if (call.name == "read_page"_L1 && page >= 1)
        return tr("Read page %1").arg(page);
    if (call.name == ChatTools::PageImageToolName && page >= 1) {
        const QString question = shortInput(input, "question"_L1);
        // The question is filled in last, so a "%1" within it is not taken for a placeholder.
        return question.isEmpty() ? tr("Looked at page %1 as an image").arg(page)
                                  : tr("Looked at page %1 as an image: “%2”").arg(page).arg(question);
    }
    if (call.name == "search_paper"_L1) {
        const QString query = shortInput(input, "query"_L1);
        if (!query.isEmpty())
            return tr("Searched the paper for “%1”").arg(query);
    }
    if (call.name == "get_figure_caption"_L1) {
        const QString label = shortInput(input, "label"_L1);
        if (!label.isEmpty())
            return tr("Looked up the caption of “%1”").arg(label);
    }
    if (call.name == "read_section"_L1) {
        const QString section = shortInput(input, "section_id"_L1);
        if (!section.isEmpty())
            return tr("Read section %1").arg(section);
    }
    return tr("Used the tool “%1”").arg(call.name.left(MaxInputLength));
}

QString ChatToolNote::note(const LlmToolCall &call)
{
    // Only the sentence is escaped; the underscores around it must stay plain to work as emphasis.
    return "\n\n_["_L1 + inertMarkdown(describe(call)) + "]_\n\n"_L1;
}
