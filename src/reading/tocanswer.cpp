/*
 * Turns a model's free-form reply into a flat list of sections. parse() cuts out the JSON text,
 * picks the section array and hands it to a Walker, which goes down nested children and appends
 * each titled entry before its descendants, so the list keeps the order of the answer. The lookup
 * helpers try several names for a field and let an unusable value fall through or take a default,
 * so odd entries are tolerated one by one. The whole call fails only when no titled section comes
 * out.
 */
#include "reading/tocanswer.h"

#include "reading/tocservice.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <optional>

namespace TocAnswer {

namespace {

using namespace Qt::StringLiterals;

constexpr int BodyPreview = 320;

using Keys = std::initializer_list<QLatin1StringView>;

// 2.0 gives 2, while 2.5 and 1e12 give nothing. The range is tested before the cast, because
// converting an out-of-range double to int is undefined in C++.
std::optional<int> integerOf(double d)
{
    if (!std::isfinite(d) || d != std::trunc(d) || d < double(std::numeric_limits<int>::min())
        || d > double(std::numeric_limits<int>::max()))
        return std::nullopt;
    return int(d);
}

std::optional<int> decimalString(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    bool ok = false;
    const int n = value.toString().trimmed().toInt(&ok, 10);
    return ok ? std::optional<int>(n) : std::nullopt;
}

// The first key holding a number or a string of a decimal integer. A number
// that is not an integer gives `nonInteger`; no such key gives nothing.
std::optional<int> firstInteger(const QJsonObject &o, Keys keys, int nonInteger)
{
    for (const QLatin1StringView key : keys) {
        const QJsonValue v = o.value(key);
        // A number settles the search even when it is not whole; a string that is no integer, such
        // as "3.5", lets the next key be tried.
        if (v.isDouble())
            return integerOf(v.toDouble()).value_or(nonInteger);
        if (const std::optional<int> n = decimalString(v))
            return n;
    }
    return std::nullopt;
}

QString firstText(const QJsonObject &o, Keys keys)
{
    for (const QLatin1StringView key : keys) {
        const QJsonValue v = o.value(key);
        if (v.isString() && !v.toString().trimmed().isEmpty())
            return v.toString().trimmed();
    }
    return {};
}

// The first key with an array wins, even an empty one; found tells that case from no array at all.
QJsonArray firstArray(const QJsonObject &o, Keys keys, bool *found = nullptr)
{
    for (const QLatin1StringView key : keys) {
        const QJsonValue v = o.value(key);
        if (v.isArray()) {
            if (found)
                *found = true;
            return v.toArray();
        }
    }
    if (found)
        *found = false;
    return {};
}

class Walker
{
public:
    // Keeps a reference to the map, which must outlive the walker.
    explicit Walker(const QHash<int, int> &pageOfBlock)
        : m_pages(pageOfBlock)
    { }

    void walk(const QJsonArray &array, int level)
    {
        for (const QJsonValue &element : array) {
            // A bare string is a title on its own; numbers, nulls and arrays directly inside the
            // array are skipped.
            if (element.isString())
                takeString(element.toString(), level);
            else if (element.isObject())
                takeObject(element.toObject(), level);
        }
    }

    QList<Section> sections;

private:
    QString nextId() { return u"s%1"_s.arg(++m_counter); }

    void takeString(const QString &text, int level)
    {
        Section s;
        // A number is used up even when the title proves blank, so generated ids may have gaps.
        s.id = nextId();
        s.level = level;
        s.title = text.trimmed();
        s.startPage = Section::Unplaced;
        if (!s.title.isEmpty())
            sections.append(s);
    }

    void takeObject(const QJsonObject &o, int level)
    {
        Section s;
        const QJsonValue id = o.value("id"_L1);
        s.id = id.isString() && !id.toString().trimmed().isEmpty() ? id.toString().trimmed() : nextId();
        // Nesting gives the level when the entry names none, or one that is not whole or is below
        // 1.
        const int ownLevel = firstInteger(o, { "level"_L1, "depth"_L1 }, level).value_or(level);
        s.level = ownLevel < 1 ? level : ownLevel;
        s.title = firstText(o, { "title"_L1, "name"_L1, "heading"_L1, "text"_L1, "label"_L1 });
        s.startBlockId = firstInteger(
            o, { "start_block"_L1, "block_id"_L1, "block"_L1, "startBlock"_L1, "start"_L1, "id_block"_L1 }, -1)
                             .value_or(-1);
        // A section is never put on the first page for want of its own: a
        // block the paragraphs sent do not have, and no page, leave it unplaced.
        const auto known = m_pages.constFind(s.startBlockId);
        // startBlockId stays as the model gave it even when the map lacks it.
        if (s.startBlockId >= 0 && known != m_pages.cend()) {
            s.startPage = *known;
        } else if (const std::optional<int> page = firstInteger(o, { "page"_L1, "start_page"_L1 }, 1)) {
            // The model's pages count from 1: page 3 is stored as 2, and anything below 1 as 0.
            s.startPage = *page < 1 ? 0 : *page - 1;
        } else {
            s.startPage = Section::Unplaced;
        }
        if (!s.title.isEmpty())
            sections.append(s);
        // Children count even under an untitled parent.
        walk(firstArray(o, { "children"_L1, "subsections"_L1, "subsection"_L1, "sections"_L1, "items"_L1, "sub"_L1 }),
            level + 1);
    }

    const QHash<int, int> &m_pages;
    int m_counter = 0;
};

} // namespace

Result parse(const QString &raw, const QHash<int, int> &pageOfBlock)
{
    const qsizetype open = raw.indexOf(u'{');
    const qsizetype close = raw.lastIndexOf(u'}');
    if (open < 0 || close <= open) {
        QString shown = raw.trimmed();
        if (shown.size() > BodyPreview)
            shown = shown.left(BodyPreview) + u'…';
        return { {},
            TocService::tr("The model answered without an outline. Try again, or pick another model in Settings."),
            shown };
    }
    // Text around the object, such as a code fence, is dropped here; a stray brace in it widens
    // the span and can make the parsing fail.
    const QString span = raw.mid(open, close - open + 1);
    const QString preview = span.left(BodyPreview);

    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(span.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || doc.isNull())
        return { {}, TocService::tr("The model's outline could not be read (%1). Try again.").arg(error.errorString()),
            preview };

    bool found = false;
    const QJsonArray array = firstArray(doc.object(),
        { "sections"_L1, "toc"_L1, "table_of_contents"_L1, "contents"_L1, "items"_L1, "outline"_L1 }, &found);
    if (!found || array.isEmpty())
        return { {},
            TocService::tr(
                "The model's answer held no list of sections. Try again, or pick another model in Settings."),
            preview };

    Walker walker(pageOfBlock);
    walker.walk(array, 1);
    // Reached with a list such as [5, {"name": " "}], whose elements yield no title.
    if (walker.sections.isEmpty())
        return { {},
            TocService::tr("The model's outline had no titled sections. Try again, or pick another model in Settings."),
            preview };
    return { walker.sections, {}, {} };
}

} // namespace TocAnswer
