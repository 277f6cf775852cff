#include "modelanswercomposer.h"

#include <QJsonArray>
#include <QRegularExpression>

using namespace TranslationStandIn;

namespace {

constexpr int QuoteWords = 8;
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
            if (name == QLatin1String("evidence"))
                return evidence();
            QJsonArray items;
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
        const QJsonObject properties = schema.value(QLatin1String("properties")).toObject();
        for (auto it = properties.begin(); it != properties.end(); ++it)
            out.insert(it.key(), value(it.value().toObject(), it.key(), depth));
        // A statement reads as what its evidence says.
        const QJsonArray cited = out.value(QLatin1String("evidence")).toArray();
        if (!cited.isEmpty() && out.value(QLatin1String("text")).isString())
            out.insert(QStringLiteral("text"),
                QStringLiteral("The paper says: %1.")
                    .arg(cited.first().toObject().value(QLatin1String("quote")).toString()));
        return out;
    }
};

QList<ModelAnswerComposer::PaperLine> ModelAnswerComposer::paperLines(const QString &userText)
{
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
    return wordy.isEmpty() ? lines : wordy;
}

QString ModelAnswerComposer::quoteOf(const PaperLine &line)
{
    const QStringList words = line.text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return words.mid(0, QuoteWords).join(QLatin1Char(' '));
}

QJsonObject ModelAnswerComposer::structuredAnswer(const QJsonObject &schema, const QString &userText)
{
    Fill fill;
    fill.lines = paperLines(userText);
    return fill.object(schema, 0);
}

QString ModelAnswerComposer::plainAnswer(const QString &systemText, const QString &userText)
{
    if (systemText.contains(QLatin1String("translat"), Qt::CaseInsensitive))
        return translated(userText);
    return QStringLiteral("This is the model stand-in answering on this machine. You asked: %1")
        .arg(userText.left(200));
}

LoopbackHttpServer::Response ModelAnswerComposer::answer(
    const LoopbackHttpServer::Request &request, Dialect dialect, int pauseMs) const
{
    const QString tool = offeredTool(request);
    if (!tool.isEmpty())
        return toolStream(dialect, tool, structuredAnswer(offeredSchema(request), userText(request)), pauseMs);
    const QString text = plainAnswer(systemText(request), userText(request));
    const qsizetype half = text.size() / 2;
    return stream(dialect, { text.left(half), text.mid(half) }, pauseMs);
}
