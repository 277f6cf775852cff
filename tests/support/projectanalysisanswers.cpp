/*
 * Plays the model's side of project analysis requests in tests, answering in the Anthropic or the
 * OpenAI streaming format according to the request path. The schema of the first offered tool
 * tells which kind of analysis is wanted, and the latest user message supplies the paper ids and
 * any extra data. From these comes a result, either one scripted by the test or a built-in one,
 * which is completed against the schema and streamed as a tool call in pieces. Lower-level calls
 * send a chosen tool input, a cut-off one or plain text instead.
 */
#include "projectanalysisanswers.h"

#include "modelanswercomposer.h"
#include "translationstandin.h"

#include <QJsonDocument>

using namespace Qt::StringLiterals;
using Request = LoopbackHttpServer::Request;
using Response = LoopbackHttpServer::Response;

namespace {

// A body that is not a JSON object gives an empty object, so the helpers below end in empty values
// and need no error path.
QJsonObject bodyOf(const Request &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

bool isAnthropic(const Request &request)
{
    return request.path == "/v1/messages"_L1;
}

// Walks backwards to find the latest user message. Its content may be a plain string or a list of
// parts; the parts' texts are joined without a separator, and a part with no text adds nothing.
// Earlier user messages are not consulted, even if this one turns out empty.
QString userTextOf(const Request &request)
{
    const QJsonArray messages = bodyOf(request).value("messages"_L1).toArray();
    for (qsizetype i = messages.size() - 1; i >= 0; --i) {
        const QJsonObject message = messages.at(i).toObject();
        if (message.value("role"_L1).toString() != "user"_L1)
            continue;
        const QJsonValue content = message.value("content"_L1);
        if (content.isString())
            return content.toString();
        QString text;
        for (const QJsonValue &part : content.toArray())
            text += part.toObject().value("text"_L1).toString();
        return text;
    }
    return {};
}

// Looks at the first tool alone. Anthropic requests keep the schema in the tool's input_schema,
// OpenAI ones under function.parameters, so the shape of the tool decides here and not the request
// path.
QJsonObject offeredSchema(const Request &request)
{
    const QJsonArray tools = bodyOf(request).value("tools"_L1).toArray();
    if (tools.isEmpty())
        return {};
    const QJsonObject tool = tools.first().toObject();
    if (tool.contains("input_schema"_L1))
        return tool.value("input_schema"_L1).toObject();
    return tool.value("function"_L1).toObject().value("parameters"_L1).toObject();
}

QString offeredToolName(const Request &request)
{
    const QJsonObject tool = bodyOf(request).value("tools"_L1).toArray().first().toObject();
    return tool.contains("name"_L1) ? tool.value("name"_L1).toString()
                                    : tool.value("function"_L1).toObject().value("name"_L1).toString();
}

// Parts the digest array from the extra object in the user text. Its raw line breaks cannot occur
// inside a JSON string, where they must be escaped, so text quoted in a digest does not match it.
const auto AlsoRelevant = "\n\nAlso relevant:\n"_L1;

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray anthropicEvent(const QByteArray &name, const QJsonObject &data)
{
    return Response::sseEvent(compact(data), name);
}

// One unnamed event, closed by the blank line. finish_reason stays null until the chunk that ends
// the answer.
QByteArray openAiChunk(const QJsonObject &delta, const QJsonValue &finishReason = QJsonValue::Null)
{
    const QJsonObject body { { "id", "c1" }, { "object", "chat.completion.chunk" },
        { "choices",
            QJsonArray { QJsonObject { { "index", 0 }, { "delta", delta }, { "finish_reason", finishReason } } } } };
    return "data: " + compact(body) + "\n\n";
}

} // namespace

// Depends on the order of the schema's required list: a schema that starts with "questions" is a
// "map" request. An unknown first key, or no list, gives an empty kind, for which builtResult has
// nothing to say.
QString ProjectAnalysisAnswers::kindOf(const Request &request)
{
    // Each kind's schema requires its own first member.
    static const QHash<QString, QString> byFirstRequired { { u"dimensions"_s, u"taxonomy"_s },
        { u"questions"_s, u"map"_s }, { u"agreed"_s, u"consensus"_s }, { u"periods"_s, u"evolution"_s },
        { u"wellCovered"_s, u"coverage"_s }, { u"opportunities"_s, u"opportunities"_s },
        { u"readNext"_s, u"actions"_s }, { u"assignments"_s, u"classify"_s } };
    const QJsonArray required = offeredSchema(request).value("required"_L1).toArray();
    return required.isEmpty() ? QString() : byFirstRequired.value(required.first().toString());
}

// Takes the text from the first "[" up to the separator, or to the end if there is none. The
// prompt may therefore have no "[" ahead of the array, and nothing but white space after it, or
// parsing fails and the list is empty.
QJsonArray ProjectAnalysisAnswers::digestsOf(const Request &request)
{
    const QString text = userTextOf(request);
    const qsizetype start = text.indexOf(u'[');
    if (start < 0)
        return {};
    const qsizetype end = text.indexOf(AlsoRelevant, start);
    const QString json = end < 0 ? text.mid(start) : text.mid(start, end - start);
    return QJsonDocument::fromJson(json.toUtf8()).array();
}

// Whatever follows the separator has to be a single JSON object; without a separator the result is
// empty.
QJsonObject ProjectAnalysisAnswers::extraOf(const Request &request)
{
    const QString text = userTextOf(request);
    const qsizetype at = text.indexOf(AlsoRelevant);
    if (at < 0)
        return {};
    return QJsonDocument::fromJson(text.mid(at + AlsoRelevant.size()).toUtf8()).object();
}

// Keeps the order of the digests, on which builtResult relies when it picks the first paper. A
// digest without an id adds an empty string.
QStringList ProjectAnalysisAnswers::paperIdsOf(const Request &request)
{
    QStringList ids;
    for (const QJsonValue &digest : digestsOf(request))
        ids.append(digest.toObject().value("paperId"_L1).toString());
    return ids;
}

// Uses just the ids it is given, so an answer refers to papers from the request. For ids a, b and
// c the taxonomy puts a under "Dense retrieval" and b and c under "Sparse retrieval"; with one
// paper the second category is empty. No ids give empty lists, not an error.
QJsonObject ProjectAnalysisAnswers::builtResult(
    const QString &kind, const QStringList &paperIds, const QJsonObject &extra)
{
    const QJsonArray all = QJsonArray::fromStringList(paperIds);
    const QJsonArray first = QJsonArray::fromStringList(paperIds.mid(0, 1));
    const QJsonArray rest = QJsonArray::fromStringList(paperIds.mid(1));
    if (kind == "taxonomy"_L1) {
        return QJsonObject { { "dimensions",
            QJsonArray { QJsonObject { { "dimension", "method_route" },
                { "categories",
                    QJsonArray { QJsonObject { { "name", "Dense retrieval" }, { "description", "Learned embeddings." },
                                     { "paperIds", first } },
                        QJsonObject { { "name", "Sparse retrieval" }, { "description", "Term matching." },
                            { "paperIds", rest } } } } } } } };
    }
    if (kind == "classify"_L1) {
        // Papers all go to the first category on offer, with its id passed back as received. If
        // none is on offer, they still get an entry, with an empty id list.
        const QJsonArray offered = extra.value("existingCategories"_L1).toArray();
        QJsonArray assignments;
        for (const QString &paper : paperIds) {
            QJsonArray ids;
            if (!offered.isEmpty())
                ids.append(offered.first().toObject().value("id"_L1));
            assignments.append(QJsonObject { { "paperId", paper }, { "categoryIds", ids }, { "ambiguous", false } });
        }
        return QJsonObject { { "assignments", assignments } };
    }
    if (kind == "map"_L1)
        return QJsonObject { { "questions",
            QJsonArray { QJsonObject { { "question", "How to index long documents?" },
                { "routes", QJsonArray { QJsonObject { { "route", "Chunking" }, { "paperIds", all } } } } } } } };
    if (kind == "consensus"_L1)
        return QJsonObject {
            { "agreed", QJsonArray { QJsonObject { { "claim", "Chunking helps recall." }, { "paperIds", all } } } },
            { "conflicts", QJsonArray() }
        };
    if (kind == "evolution"_L1)
        return QJsonObject { { "periods",
            QJsonArray { QJsonObject { { "label", "Early work" }, { "representativePaperIds", first } } } } };
    if (kind == "coverage"_L1)
        return QJsonObject { { "wellCovered",
                                 QJsonArray { QJsonObject { { "topic", "Retrieval" }, { "paperIds", all } } } },
            { "thin", QJsonArray() }, { "disclaimer", "About this collection only." } };
    if (kind == "opportunities"_L1)
        return QJsonObject { { "opportunities",
                                 QJsonArray { QJsonObject {
                                     { "question", "Cheaper indexes?" }, { "sourcePaperIds", first } } } },
            { "disclaimer", "Candidates, not findings." } };
    if (kind == "actions"_L1)
        return QJsonObject { { "readNext",
            QJsonArray { QJsonObject { { "what", "Read the first paper" }, { "paperIds", first } } } } };
    return {};
}

// Holds for later requests of this kind until it is replaced or cleared; after clearResult the
// built-in result is back.
void ProjectAnalysisAnswers::setResult(const QString &kind, const QJsonObject &result)
{
    m_results.insert(kind, result);
}

void ProjectAnalysisAnswers::clearResult(const QString &kind)
{
    m_results.remove(kind);
}

QJsonObject ProjectAnalysisAnswers::resultFor(const Request &request) const
{
    const QString kind = kindOf(request);
    // Looks for the entry and not for its content, so a scripted empty object is returned as it is
    // and does not fall back to the built-in result.
    const auto scripted = m_results.constFind(kind);
    if (scripted != m_results.cend())
        return *scripted;
    return builtResult(kind, paperIdsOf(request), extraOf(request));
}

QJsonObject ProjectAnalysisAnswers::formedResult(const Request &request) const
{
    // The results above name what a test looks at; the keys it does not
    // care about are filled in, as a model that follows the form would. An
    // empty result stays empty: it stands for a model that said nothing.
    const QJsonObject result = resultFor(request);
    return result.isEmpty() ? result : ModelAnswerComposer::withRequiredKeys(result, offeredSchema(request));
}

// Calls the tool under the name the request offers, so the answer follows a renamed tool without a
// change here.
Response ProjectAnalysisAnswers::answer(const Request &request) const
{
    return toolCall(request, offeredToolName(request), formedResult(request));
}

// Sends the input as given, without filling in required keys, so a test can also return a result
// that does not fit the schema.
Response ProjectAnalysisAnswers::toolCall(const Request &request, const QString &toolName, const QJsonObject &input)
{
    return toolCalls(request, toolName, { input });
}

// Streams the inputs as separate calls in one answer, told apart by index. With cutOff the last
// input breaks off and the stop reason reports the token limit; the stream itself still closes in
// the regular way. An empty list gives an answer with no call in it.
Response ProjectAnalysisAnswers::toolCalls(
    const Request &request, const QString &toolName, const QList<QJsonObject> &inputs, bool cutOff)
{
    QList<QByteArray> pieces;
    const bool anthropic = isAnthropic(request);
    if (anthropic)
        pieces << anthropicEvent("message_start",
            QJsonObject { { "type", "message_start" },
                { "message",
                    QJsonObject { { "id", "msg_1" }, { "role", "assistant" }, { "content", QJsonArray() } } } });
    for (qsizetype i = 0; i < inputs.size(); ++i) {
        QString json = QString::fromUtf8(compact(inputs.at(i)));
        // Drops the second half, which leaves JSON that cannot be parsed, as when a model runs out
        // of tokens. Calls before the last stay whole.
        if (cutOff && i == inputs.size() - 1)
            json.truncate(json.size() / 2);
        // The arguments travel in two parts, so the client has to join them before parsing: even
        // "{}" arrives as "{" and "}". After a cut this halves what is left, so 40 characters
        // become 20, sent as 10 and 10.
        const qsizetype half = json.size() / 2;
        const int index = int(i);
        if (anthropic) {
            pieces << anthropicEvent("content_block_start",
                QJsonObject { { "type", "content_block_start" }, { "index", index },
                    { "content_block",
                        QJsonObject { { "type", "tool_use" }, { "id", u"toolu_%1"_s.arg(index) }, { "name", toolName },
                            { "input", QJsonObject() } } } });
            for (const QString &part : { json.left(half), json.mid(half) })
                pieces << anthropicEvent("content_block_delta",
                    QJsonObject { { "type", "content_block_delta" }, { "index", index },
                        { "delta", QJsonObject { { "type", "input_json_delta" }, { "partial_json", part } } } });
            pieces << anthropicEvent(
                "content_block_stop", QJsonObject { { "type", "content_block_stop" }, { "index", index } });
        } else {
            // The id and the name come with the first part alone; the second is matched to its
            // call by index.
            pieces << openAiChunk(QJsonObject { { "tool_calls",
                QJsonArray {
                    QJsonObject { { "index", index }, { "id", u"call_%1"_s.arg(index) }, { "type", "function" },
                        { "function", QJsonObject { { "name", toolName }, { "arguments", json.left(half) } } } } } } });
            pieces << openAiChunk(QJsonObject { { "tool_calls",
                QJsonArray { QJsonObject {
                    { "index", index }, { "function", QJsonObject { { "arguments", json.mid(half) } } } } } } });
        }
    }
    if (anthropic) {
        pieces << anthropicEvent("message_delta",
            QJsonObject { { "type", "message_delta" },
                { "delta", QJsonObject { { "stop_reason", cutOff ? "max_tokens" : "tool_use" } } } });
        pieces << anthropicEvent("message_stop", QJsonObject { { "type", "message_stop" } });
    } else {
        pieces << openAiChunk(QJsonObject(), cutOff ? "length" : "tool_calls");
        pieces << QByteArrayLiteral("data: [DONE]\n\n");
    }
    return Response::events(pieces);
}

// Answers in prose with no tool call, for a model that ignores the offered tool. The text is split
// in two here as well, and an empty text gives two empty parts.
Response ProjectAnalysisAnswers::text(const Request &request, const QString &text)
{
    using namespace TranslationStandIn;
    const qsizetype half = text.size() / 2;
    return stream(isAnthropic(request) ? Dialect::Anthropic : Dialect::OpenAi, { text.left(half), text.mid(half) });
}
