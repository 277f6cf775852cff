#include "reading/outlineplacement.h"

#include <QHash>
#include <QRegularExpression>

namespace OutlinePlacement {

namespace {

// Enough of a paragraph to tell it from the others of its page.
constexpr qsizetype OpeningLength = 160;
// A shorter paragraph that opens another one is taken for it only when it
// says at least this much: a lone page number opens many.
constexpr qsizetype ShortestAgreement = 16;

QString folded(const QString &text)
{
    return text.simplified().toCaseFolded();
}

// A heading's text without its leading number ("3", "3.2", "IV.", "A.1").
QString withoutNumber(const QString &text)
{
    static const QRegularExpression number(QStringLiteral(R"(^(?:\d+(?:\.\d+)*\.?|[ivxlc]+\.|[a-z](?:\.\d+)+\.?)\s+)"));
    return QString(text).remove(number);
}

// One of the two opens the other.
bool agrees(const QString &text, const QString &opening)
{
    if (opening.isEmpty())
        return false;
    const QString a = folded(text).left(OpeningLength);
    const QString &shorter = a.size() < opening.size() ? a : opening;
    const QString &longer = a.size() < opening.size() ? opening : a;
    return shorter.size() >= std::min(ShortestAgreement, opening.size()) && longer.startsWith(shorter);
}

} // namespace

QString openingOf(const QString &text)
{
    return folded(text).left(OpeningLength);
}

void anchor(QList<Section> &sections, const BlockList &madeOn)
{
    QHash<int, const Block *> byId;
    for (const Block &block : madeOn)
        byId.insert(block.id, &block);
    for (Section &section : sections) {
        if (!section.startText.isEmpty())
            continue;
        if (const Block *block = byId.value(section.startBlockId))
            section.startText = openingOf(block->text);
    }
}

QList<Section> place(const QList<Section> &sections, const BlockList &shown)
{
    QHash<int, const Block *> byId;
    QHash<int, QList<const Block *>> byPage;
    for (const Block &block : shown) {
        byId.insert(block.id, &block);
        byPage[block.page].append(&block);
    }
    QList<Section> placed = sections;
    for (Section &section : placed) {
        if (section.startBlockId < 0 && section.startText.isEmpty())
            continue;
        // Still where it was made, or mended in place: joined with the next
        // paragraph, or cut short. Without its opening words, its page tells.
        if (const Block *block = byId.value(section.startBlockId); block
            && (section.startText.isEmpty() ? block->page == section.startPage
                                            : agrees(block->text, section.startText)))
            continue;
        const QList<const Block *> page = byPage.value(section.startPage);
        const QString title = folded(section.title);
        const auto first = [&page](auto &&fits) -> int {
            for (const Block *block : page) {
                if (fits(*block))
                    return block->id;
            }
            return -1;
        };
        int found = -1;
        if (!title.isEmpty()) {
            found = first([&title](const Block &b) {
                const QString text = folded(b.text);
                return text.startsWith(title) || withoutNumber(text).startsWith(title);
            });
        }
        if (found < 0)
            found = first([&section](const Block &b) { return agrees(b.text, section.startText); });
        if (found < 0 && !title.isEmpty())
            found = first([&title](const Block &b) { return folded(b.text).contains(title); });
        section.startBlockId = found;
    }
    return placed;
}

} // namespace OutlinePlacement
