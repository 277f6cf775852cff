/*
 * Composes a model's answers by rule, from the request alone. answer() tries the forms in order: a
 * tool call filled from the offered schema, an outline when the user text is JSON with blocks, a
 * page reading when an image is attached, and plain text last. An empty string from one text form
 * means that it does not apply and the next is tried. Tool answers take their evidence from the
 * marked paper lines in the user text, so their quotes can be traced to a block.
 * withRequiredKeys() stands apart from this path and completes an answer written elsewhere.
 */
#include "modelanswercomposer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

using namespace TranslationStandIn;

namespace {

// Serves twice: the word count at which paperLines() counts a line as body text, and the length of
// a quote. A line that passes the filter therefore fills a whole quote.
constexpr int QuoteWords = 8;
// Bounds the descent through nested objects and arrays in Fill.
constexpr int MaxDepth = 8;

QString field(const QJsonObject &o, const char *name)
{
    return o.value(QLatin1String(name)).toString();
}

} // namespace

// Walks a schema once, handing out the paper lines in turn to the statements.
struct ModelAnswerComposer::Fill
{
    QList<PaperLine> lines;
    int next = 0;

    // Wraps round at the end, so a schema with more statements than the paper has lines reuses
    // them: with three lines, the fourth call returns the first again. Without lines the result
    // has empty text, which evidence() turns into an empty array.
    PaperLine nextLine()
    {
        if (lines.isEmpty())
            return {};
        return lines.at(next++ % lines.size());
    }

    QJsonArray evidence()
    {
        const PaperLine line = nextLine();
        if (line.text.isEmpty())
            return {};
        return QJsonArray { QJsonObject {
            { QStringLiteral("blockId"), line.blockId }, { QStringLiteral("quote"), quoteOf(line) } } };
    }

    QJsonValue value(const QJsonObject &schema, const QString &name, int depth)
    {
        const QString type = field(schema, "type");
        const QJsonArray choices = schema.value(QLatin1String("enum")).toArray();
        if (!choices.isEmpty())
            return choices.first();
        if (type == QLatin1String("object"))
            return object(schema, depth + 1);
        if (type == QLatin1String("array")) {
            // Recognised by name, whatever its item schema says, and given one real quote in place
            // of two generic items.
            if (name == QLatin1String("evidence"))
                return evidence();
            QJsonArray items;
            // An array of objects uses two levels, one for the array and one for the object. From
            // MaxDepth on, arrays stay empty, which ends the descent.
            if (depth < MaxDepth) {
                const QJsonObject item = schema.value(QLatin1String("items")).toObject();
                for (int i = 0; i < 2; ++i)
                    items.append(value(item, name, depth + 1));
            }
            return items;
        }
        if (type == QLatin1String("boolean"))
            return false;
        if (type == QLatin1String("integer") || type == QLatin1String("number"))
            return 1;
        return QStringLiteral("Stand-in %1 of this paper.").arg(name.isEmpty() ? QStringLiteral("text") : name);
    }

    QJsonObject object(const QJsonObject &schema, int depth)
    {
        QJsonObject out;
        if (depth > MaxDepth)
            return out;
        // Fills optional properties as well as required ones. QJsonObject iterates in key order,
        // so the paper lines are dealt out by property name and not by the schema's written order.
        const QJsonObject properties = schema.value(QLatin1String("properties")).toObject();
        for (auto it = properties.begin(); it != properties.end(); ++it)
            out.insert(it.key(), value(it.value().toObject(), it.key(), depth));
        // A statement reads as what its evidence says.
        const QJsonArray cited = out.value(QLatin1String("evidence")).toArray();
        // Has to follow the loop, when both the evidence and the generic text are in place.
        // Without evidence the generic text stays.
        if (!cited.isEmpty() && out.value(QLatin1String("text")).isString())
            out.insert(QStringLiteral("text"),
                QStringLiteral("The paper says: %1.")
                    .arg(cited.first().toObject().value(QLatin1String("quote")).toString()));
        return out;
    }
};

namespace {

// Declared ahead because emptyOf() and completed() call each other.
QJsonValue completed(const QJsonValue &value, const QJsonObject &schema);

// Gives the smallest value that suits a schema. Where the choices include "ai_analysis" it is
// preferred over the first one. An object goes back through completed(), so its own required keys
// are filled too, while its optional keys stay out.
QJsonValue emptyOf(const QJsonObject &schema)
{
    const QString type = field(schema, "type");
    const QJsonArray choices = schema.value(QLatin1String("enum")).toArray();
    if (choices.contains(QStringLiteral("ai_analysis")))
        return QStringLiteral("ai_analysis");
    if (!choices.isEmpty())
        return choices.first();
    if (type == QLatin1String("object"))
        return completed(QJsonObject(), schema);
    if (type == QLatin1String("array"))
        return QJsonArray();
    if (type == QLatin1String("boolean"))
        return false;
    if (type == QLatin1String("integer") || type == QLatin1String("number"))
        return 0;
    return QString();
}

QJsonValue completed(const QJsonValue &value, const QJsonObject &schema)
{
    // Completes the items already there and adds none, so an empty array stays empty.
    if (value.isArray()) {
        const QJsonObject items = schema.value(QLatin1String("items")).toObject();
        QJsonArray out;
        for (const QJsonValue &item : value.toArray())
            out.append(completed(item, items));
        return out;
    }
    // A value that is neither array nor object is kept as it is, without a check against the
    // schema's type.
    if (!value.isObject())
        return value;
    QJsonObject out = value.toObject();
    const QJsonObject properties = schema.value(QLatin1String("properties")).toObject();
    // Works down into the properties the schema describes. Keys it does not mention are kept
    // untouched.
    for (auto it = out.begin(); it != out.end(); ++it) {
        if (properties.contains(it.key()))
            it.value() = completed(it.value(), properties.value(it.key()).toObject());
    }
    // Runs after the walk above because emptyOf() returns values that are already complete. A key
    // that is present keeps its value, even a null one.
    for (const QJsonValue &key : schema.value(QLatin1String("required")).toArray()) {
        if (!out.contains(key.toString()))
            out.insert(key.toString(), emptyOf(properties.value(key.toString()).toObject()));
    }
    return out;
}

} // namespace

QJsonObject ModelAnswerComposer::withRequiredKeys(const QJsonObject &answer, const QJsonObject &schema)
{
    return completed(answer, schema).toObject();
}

QList<ModelAnswerComposer::PaperLine> ModelAnswerComposer::paperLines(const QString &userText)
{
    // Reads lines marked with block and page, with an optional heading sign before and an optional
    // caption or equation label after. "## [b12 p3] Introduction" gives block 12 and the text
    // "Introduction"; the page number is matched but not captured. The multiline option lets the
    // anchors match at each line instead of at the ends of the whole text.
    static const QRegularExpression marked(
        QStringLiteral(R"(^(?:## )?\[b(\d+) p\d+\] (?:\((?:figure/table caption|equation)\) )?(.*)$)"),
        QRegularExpression::MultilineOption);
    QList<PaperLine> lines;
    QRegularExpressionMatchIterator it = marked.globalMatch(userText);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString text = m.captured(2).trimmed();
        if (!text.isEmpty())
            lines.append(PaperLine { m.captured(1).toInt(), text });
    }
    // Body paragraphs make better evidence than headings and page furniture.
    QList<PaperLine> wordy;
    for (const PaperLine &line : std::as_const(lines)) {
        if (line.text.split(QLatin1Char(' '), Qt::SkipEmptyParts).size() >= QuoteWords)
            wordy.append(line);
    }
    // A text with short lines alone still yields evidence, since the unfiltered list is used when
    // no line has enough words.
    return wordy.isEmpty() ? lines : wordy;
}

// Takes words from the start of the line; a line with fewer than QuoteWords is quoted whole.
QString ModelAnswerComposer::quoteOf(const PaperLine &line)
{
    const QStringList words = line.text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return words.mid(0, QuoteWords).join(QLatin1Char(' '));
}

QJsonObject ModelAnswerComposer::structuredAnswer(const QJsonObject &schema, const QString &userText)
{
    // A new Fill per call starts again at the first paper line, so equal input gives an equal
    // answer.
    Fill fill;
    fill.lines = paperLines(userText);
    return fill.object(schema, 0);
}

QString ModelAnswerComposer::outlineAnswer(const QString &userText)
{
    const QJsonDocument document = QJsonDocument::fromJson(userText.toUtf8());
    const QJsonArray blocks = document.object().value(QLatin1String("blocks")).toArray();
    // Ordinary prose fails to parse as JSON and ends here; the empty result sends answer() on to
    // its next form.
    if (!document.isObject() || blocks.isEmpty())
        return {};
    // A heading is a short line that is numbered ("2", "3.1", "IV.") or one
    // of the usual section names; without any, each page's first paragraph
    // names a section.
    static const QRegularExpression numbered(QStringLiteral(R"(^((?:\d+\.)*\d+|[IVX]+\.)\s+(\S.*)$)"));
    static const QRegularExpression named(
        QStringLiteral("^(Abstract|Introduction|Related Work|Background|Methods?|Experiments?|Results|Discussion|"
                       "Conclusions?|References|Acknowledg(e)?ments|Appendix)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    struct Heading
    {
        int block;
        int level;
        QString title;
    };
    QList<Heading> headings;
    for (const QJsonValue &value : blocks) {
        const QJsonObject block = value.toObject();
        const QString text = block.value(QLatin1String("text")).toString().simplified();
        // simplified() has left single spaces, so the split counts words. A block of nine words or
        // more is taken for body text, even if it begins with a number.
        if (text.isEmpty() || text.split(QLatin1Char(' ')).size() > 8)
            continue;
        const int id = block.value(QLatin1String("block_id")).toInt();
        if (const QRegularExpressionMatch m = numbered.match(text); m.hasMatch()) {
            // "3.1" is a level-2 heading, "3" and "IV." level 1.
            const QString number = m.captured(1);
            // A final dot, as in "IV.", closes the number and does not add a level. "3.1.2" has
            // two inner dots and gives level 3, which the nesting below folds into 2.
            const int dots = int(number.count(QLatin1Char('.'))) - (number.endsWith(QLatin1Char('.')) ? 1 : 0);
            headings.append({ id, dots + 1, m.captured(2) });
        } else if (named.match(text).hasMatch())
            headings.append({ id, 1, text });
    }
    if (headings.isEmpty()) {
        // Starts below the page numbers in use so that the first block opens a section. Only a
        // change from the block before is noticed, so the blocks need to come grouped by page.
        int lastPage = -1;
        for (const QJsonValue &value : blocks) {
            const QJsonObject block = value.toObject();
            const int page = block.value(QLatin1String("page")).toInt();
            if (page == lastPage)
                continue;
            lastPage = page;
            const QStringList words
                = block.value(QLatin1String("text")).toString().split(QLatin1Char(' '), Qt::SkipEmptyParts);
            // The title is the first five words of the block, or "Page 3" when the first block on
            // page 3 has no text.
            headings.append({ block.value(QLatin1String("block_id")).toInt(), 1,
                words.isEmpty() ? QStringLiteral("Page %1").arg(page) : words.mid(0, 5).join(QLatin1Char(' ')) });
        }
    }
    // Levels nest: a level-2 heading goes into the level-1 section before it.
    QJsonArray sections;
    int count = 0;
    // Ids count through both levels in reading order: headings "1", "1.1", "1.1.1" and "2" become
    // s1 with children s2 and s3, then s4. A deeper heading with no section before it is raised to
    // level 1, so there is a parent whenever the branch below looks for one.
    for (const Heading &h : std::as_const(headings)) {
        const QJsonObject section { { QStringLiteral("id"), QStringLiteral("s%1").arg(++count) },
            { QStringLiteral("level"), h.level > 1 && !sections.isEmpty() ? 2 : 1 },
            { QStringLiteral("title"), h.title }, { QStringLiteral("start_block"), h.block },
            { QStringLiteral("children"), QJsonArray() } };
        if (section.value(QLatin1String("level")).toInt() == 2) {
            // last() returns a copy, so the changed children go back into the parent and the
            // parent back into the array; without replace() the new child would be lost.
            QJsonObject parent = sections.last().toObject();
            QJsonArray children = parent.value(QLatin1String("children")).toArray();
            children.append(section);
            parent.insert(QStringLiteral("children"), children);
            sections.replace(sections.size() - 1, parent);
        } else {
            sections.append(section);
        }
    }
    return QString::fromUtf8(
        QJsonDocument(QJsonObject { { QStringLiteral("sections"), sections } }).toJson(QJsonDocument::Compact));
}

// Takes no request, so the text is the same for whatever image was sent.
QString ModelAnswerComposer::pageAnswer()
{
    return QStringLiteral("## A page read by the model stand-in\n\n"
                          "The stand-in does not look at the image it was sent; a model would write the page's "
                          "text here, with its formulas such as $E = mc^2$.\n\n"
                          "**Figure 1 (described):** a placeholder for the page's figures.");
}

QString ModelAnswerComposer::plainAnswer(const QString &systemText, const QString &userText)
{
    // The stem matches "translate", "translation" and "Translator" alike in the system text.
    if (systemText.contains(QLatin1String("translat"), Qt::CaseInsensitive))
        return translated(userText);
    return QStringLiteral("This is the model stand-in answering on this machine. You asked: %1")
        .arg(userText.left(200));
}

LoopbackHttpServer::Response ModelAnswerComposer::answer(
    const LoopbackHttpServer::Request &request, Dialect dialect, int pauseMs) const
{
    // A tool is called once: when the conversation already holds a tool's
    // result, a model answers in words instead of calling again.
    const QString tool = offeredTool(request);
    if (!tool.isEmpty() && !hasToolResult(request))
        return toolStream(dialect, tool, structuredAnswer(offeredSchema(request), userText(request)), pauseMs);
    QString text = outlineAnswer(userText(request));
    // Image parts are looked for under both type names. An outline found above wins over an
    // attached image.
    if (text.isEmpty()
        && (hasContentPart(request, QLatin1String("image")) || hasContentPart(request, QLatin1String("image_url"))))
        text = pageAnswer();
    if (text.isEmpty())
        text = plainAnswer(systemText(request), userText(request));
    // Sent in two pieces so that the reader has to join them. The halves lose nothing: five
    // characters split into two and three, and a single character leaves the first piece empty.
    const qsizetype half = text.size() / 2;
    return stream(dialect, { text.left(half), text.mid(half) }, pauseMs);
}
