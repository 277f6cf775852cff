#include "chat/sectionlookup.h"

#include "core/readerfold.h"
#include "reading/outlineplacement.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace SectionLookup {

namespace {

QString pageText(const Section &section)
{
    return section.startPage < 0 ? u"page unknown"_s : u"p.%1"_s.arg(section.startPage + 1);
}

// How the model is shown a section in these answers: its id, title and page.
QString described(const Section &section)
{
    return u"'%1' %2 (%3)"_s.arg(section.id, section.title, pageText(section));
}

QString describedAll(const QList<Section> &sections)
{
    QStringList all;
    all.reserve(sections.size());
    for (const Section &section : sections)
        all.append(described(section));
    return all.join("; "_L1);
}

struct TitleAndPage
{
    QString title;
    int page = -1; // 0-based; -1 when the name gives none
};

// The forms a title with its page takes: as the prompt writes it
// ("- p.4 Results"), or with the page after the title ("Results (p.4)",
// "Results, page 4").
TitleAndPage titleAndPage(const QString &name)
{
    static const QRegularExpression before(
        u"^-?\\s*p(?:age|\\.)?\\s*(\\d+)\\s+(.+)$"_s, QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression after(u"^(.+?)[\\s,;:(\\[]*(?:p(?:age|\\.)|pp\\.)\\s*(\\d+)\\s*[)\\]]?$"_s,
        QRegularExpression::CaseInsensitiveOption);
    const QString trimmed = name.trimmed();
    if (const QRegularExpressionMatch m = before.match(trimmed); m.hasMatch())
        return { m.captured(2), m.captured(1).toInt() - 1 };
    if (const QRegularExpressionMatch m = after.match(trimmed); m.hasMatch())
        return { m.captured(1), m.captured(2).toInt() - 1 };
    return {};
}

QList<qsizetype> rowsTitled(const QList<Section> &outline, const QString &title, int page)
{
    const QString wanted = readerFold(title);
    QList<qsizetype> rows;
    for (qsizetype row = 0; row < outline.size(); ++row) {
        const Section &section = outline.at(row);
        if (readerFold(section.title) == wanted && (page < 0 || section.startPage == page))
            rows.append(row);
    }
    return rows;
}

// The sections whose heading, as the paper prints it, the name gives: its
// title with or without its number, or its number alone. A section whose
// number is not known answers to its title with any number; of several of
// the title, the one of that number is meant.
QList<qsizetype> rowsHeaded(const QList<Section> &outline, const QStringList &openings, const QString &name)
{
    QString heading = name.trimmed();
    // As the paper's text shows it to the model: "## 3 Method".
    while (heading.startsWith(u'#'))
        heading.remove(0, 1);
    const OutlinePlacement::HeadingParts asked = OutlinePlacement::headingParts(heading);
    QList<qsizetype> rows;
    QList<qsizetype> numbered;
    for (qsizetype row = 0; row < outline.size(); ++row) {
        const Section &section = outline.at(row);
        const QString number = OutlinePlacement::printedNumber(section.title, openings.value(row));
        const bool sameNumber = !asked.number.isEmpty() && number == asked.number;
        if (asked.title.isEmpty()) {
            if (sameNumber)
                rows.append(row);
            continue;
        }
        if (OutlinePlacement::headingParts(section.title).title != asked.title
            || (!asked.number.isEmpty() && !number.isEmpty() && !sameNumber))
            continue;
        rows.append(row);
        if (sameNumber)
            numbered.append(row);
    }
    return numbered.size() == 1 ? numbered : rows;
}

bool sameSection(const Section &a, const Section &b)
{
    return readerFold(a.title) == readerFold(b.title) && a.startPage == b.startPage;
}

// Several sections answer to the name: the model is shown them, and asks
// again with what tells them apart.
Found ambiguous(const QList<Section> &outline, const QList<qsizetype> &rows, const QString &name)
{
    QList<Section> sections;
    for (const qsizetype row : rows)
        sections.append(outline.at(row));
    const bool samePage = std::all_of(sections.cbegin(), sections.cend(),
        [&sections](const Section &section) { return section.startPage == sections.first().startPage; });
    const QString how = samePage
        ? u"Ask again with the section's id."_s
        : u"Ask again with the title and its page as the table of contents shows it (for example 'p.%1 %2'), or "
          u"with the section's id."_s.arg(
              QString::number(std::max(0, sections.first().startPage) + 1), sections.first().title);
    return { -1, {},
        u"Error: %1 sections answer to '%2': %3. %4"_s.arg(
            QString::number(sections.size()), name.trimmed(), describedAll(sections), how) };
}

// An id listed from an outline that has been replaced since.
Found fromReplaced(const QList<Section> &outline, const QString &id, const Section &listed)
{
    QList<qsizetype> rows;
    for (qsizetype row = 0; row < outline.size(); ++row) {
        if (sameSection(outline.at(row), listed))
            rows.append(row);
    }
    if (rows.size() == 1)
        return { rows.first(),
            u"(Section '%1' is '%2' in the table of contents that replaced the one listed before.)"_s.arg(
                id, outline.at(rows.first()).id),
            {} };
    // Which of them it was, its title and page cannot tell.
    if (rows.size() > 1)
        return ambiguous(outline, rows, id);
    return { -1, {},
        u"Error: section '%1' (%2, %3) is from a table of contents that has since been replaced, and the one that "
        u"stands has no section of that title on that page. Its sections are: %4. Ask again with one of these ids "
        u"or titles."_s.arg(id, listed.title, pageText(listed), describedAll(outline)) };
}

} // namespace

QHash<QString, Section> listedIn(const QList<LlmMessage> &transcript)
{
    QSet<QString> calls;
    QHash<QString, Section> listed;
    for (const LlmMessage &message : transcript) {
        for (const LlmContentPart &part : message.parts) {
            if (part.kind == LlmContentPart::Kind::ToolUse && part.name == "list_sections"_L1) {
                calls.insert(part.id);
                continue;
            }
            if (part.kind != LlmContentPart::Kind::ToolResult || !calls.contains(part.id))
                continue;
            const QJsonArray rows = QJsonDocument::fromJson(part.text.toUtf8()).array();
            for (const QJsonValue &value : rows) {
                const QJsonObject row = value.toObject();
                Section section;
                section.id = row.value("id"_L1).toString();
                section.title = row.value("title"_L1).toString();
                section.level = row.value("level"_L1).toInt(1);
                const QJsonValue page = row.value("page"_L1);
                section.startPage = page.isDouble() ? page.toInt() - 1 : Section::Unplaced;
                if (!section.id.isEmpty())
                    listed.insert(section.id, section);
            }
        }
    }
    return listed;
}

Found find(const QList<Section> &outline, const QString &name, const QHash<QString, Section> &listed,
    const QStringList &openings)
{
    const auto byId = std::find_if(
        outline.cbegin(), outline.cend(), [&name](const Section &section) { return section.id == name; });
    const auto wasListed = listed.constFind(name);
    if (byId != outline.cend()) {
        // The same id in a newer outline may name another section.
        if (wasListed == listed.cend() || sameSection(*byId, *wasListed))
            return { byId - outline.cbegin(), {}, {} };
        return fromReplaced(outline, name, *wasListed);
    }
    if (wasListed != listed.cend())
        return fromReplaced(outline, name, *wasListed);

    const QList<qsizetype> titled = rowsTitled(outline, name, -1);
    if (titled.size() == 1)
        return { titled.first(), {}, {} };
    if (titled.size() > 1)
        return ambiguous(outline, titled, name);
    const TitleAndPage given = titleAndPage(name);
    // A page given ("p.1 End") is no section number.
    const QList<qsizetype> rows
        = given.title.isEmpty() ? rowsHeaded(outline, openings, name) : rowsTitled(outline, given.title, given.page);
    if (rows.size() == 1)
        return { rows.first(), {}, {} };
    if (rows.size() > 1)
        return ambiguous(outline, rows, name);
    return { -1, {}, u"Error: section '%1' not found in the TOC."_s.arg(name) };
}

} // namespace SectionLookup
