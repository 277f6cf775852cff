#include "llm/structuredcall.h"

#include "core/readerfold.h"
#include "llm/jsonschemacheck.h"
#include "llm/llmclient.h"
#include "llm/llmreply.h"

#include <QDebug>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QTimer>

namespace {

// Drops every "<think>...</think>" section; an unclosed one takes the rest of the text with it.
QString withoutReasoning(QString text)
{
    const QLatin1String open("<think>");
    const QLatin1String close("</think>");
    for (;;) {
        const qsizetype start = text.indexOf(open);
        if (start < 0)
            return text;
        const qsizetype end = text.indexOf(close, start, Qt::CaseInsensitive);
        if (end < 0)
            return text.left(start);
        text.remove(start, end + close.size() - start);
    }
}

QJsonObject parsedObject(QStringView text)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    return error.error == QJsonParseError::NoError && doc.isObject() ? doc.object() : QJsonObject();
}

// The end of the balanced {...} that opens at `start`, braces inside JSON
// strings not counted; -1 when it does not close.
qsizetype balancedEnd(const QString &text, qsizetype start)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (qsizetype i = start; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == QLatin1Char('\\'))
                escaped = true;
            else if (c == QLatin1Char('"'))
                inString = false;
        } else if (c == QLatin1Char('"')) {
            inString = true;
        } else if (c == QLatin1Char('{')) {
            ++depth;
        } else if (c == QLatin1Char('}') && --depth == 0) {
            return i;
        }
    }
    return -1;
}

// A value as a repeat of it is compared: every text in it read as a reader
// reads it, so that a repeat that differs only in letter case or spacing is
// the same value.
QJsonValue foldedValue(const QJsonValue &value)
{
    if (value.isString())
        return readerFold(value.toString());
    if (value.isArray()) {
        QJsonArray folded;
        for (const QJsonValue &item : value.toArray())
            folded.append(foldedValue(item));
        return folded;
    }
    if (value.isObject()) {
        QJsonObject folded = value.toObject();
        for (auto it = folded.begin(); it != folded.end(); ++it)
            *it = foldedValue(*it);
        return folded;
    }
    return value;
}

// Joins the inputs of the calls of the tool into one answer: a list the
// form has at the top takes the items of every call in order, any other
// value has to be the same in each call that gives it. A call that repeats
// an earlier one whole counts once, and an item equal to one already joined
// is not taken again: some models and gateways send an answer, or a part of
// it, twice, now and then with a text spaced or cased otherwise; the first
// one stands. Empty, with the reason, when the calls do not fit together.
QJsonObject joinedCalls(const QList<QJsonObject> &inputs, const QJsonObject &schema, QString *refusal)
{
    const QJsonObject properties = schema.value(QLatin1String("properties")).toObject();
    QJsonObject joined;
    QList<QJsonValue> taken;
    QHash<QString, QJsonArray> foldedItems; // of the lists joined so far
    for (const QJsonObject &input : inputs) {
        const QJsonValue folded = foldedValue(input);
        if (taken.contains(folded))
            continue;
        taken.append(folded);
        for (auto it = input.constBegin(); it != input.constEnd(); ++it) {
            const auto there = joined.constFind(it.key());
            const bool list = it.value().isArray()
                && properties.value(it.key()).toObject().value(QLatin1String("type")) == QLatin1String("array");
            if (list && (there == joined.constEnd() || there->isArray())) {
                QJsonArray items = there == joined.constEnd() ? QJsonArray() : there->toArray();
                QJsonArray &seen = foldedItems[it.key()];
                for (const QJsonValue &item : it.value().toArray()) {
                    const QJsonValue foldedItem = foldedValue(item);
                    if (seen.contains(foldedItem))
                        continue;
                    seen.append(foldedItem);
                    items.append(item);
                }
                joined.insert(it.key(), items);
            } else if (there == joined.constEnd()) {
                joined.insert(it.key(), it.value());
            } else if (foldedValue(*there) != foldedValue(it.value())) {
                *refusal = QStringLiteral("the calls give different values of \"%1\"").arg(it.key());
                return {};
            }
        }
    }
    return joined;
}

// The answer the tool calls of a reply carry: the input of the one call of
// the expected name, the inputs of several such calls joined, or a lone
// call's input whatever its name. A call of the expected name that carries
// nothing usable spoils the answer whole, so that no part of it is stored
// without the rest. Empty with the reason when it was refused; empty
// without one when the calls hold no answer.
QJsonObject answerOfCalls(
    const QList<LlmToolCall> &calls, const QString &toolName, const QJsonObject &schema, QString *refusal)
{
    QList<QJsonObject> inputs;
    int unusable = 0;
    for (const LlmToolCall &call : calls) {
        if (call.name != toolName)
            continue;
        if (call.input.isEmpty())
            ++unusable;
        else
            inputs.append(call.input);
    }
    if (!inputs.isEmpty() && unusable > 0) {
        *refusal = QStringLiteral("%1 of %2 calls of the tool carry no usable input")
                       .arg(unusable)
                       .arg(unusable + inputs.size());
        return {};
    }
    if (!inputs.isEmpty())
        return joinedCalls(inputs, schema, refusal);
    if (calls.size() == 1)
        return calls.first().input;
    return {};
}

} // namespace

namespace {

// Every balanced object of the text that parses, outside those already
// taken, in order: prose may hold braces of its own, and a model may show an
// example, fenced or not, before or after its answer.
QList<QJsonObject> objectsIn(const QString &text)
{
    const QString rest = withoutReasoning(text);
    QList<QJsonObject> objects;
    for (qsizetype start = rest.indexOf(QLatin1Char('{')); start >= 0;) {
        const qsizetype end = balancedEnd(rest, start);
        const QJsonObject object
            = end < 0 ? QJsonObject() : parsedObject(QStringView(rest).mid(start, end - start + 1));
        if (object.isEmpty()) {
            start = rest.indexOf(QLatin1Char('{'), start + 1);
            continue;
        }
        objects.append(object);
        start = rest.indexOf(QLatin1Char('{'), end + 1);
    }
    return objects;
}

QList<QJsonObject> fittingObjects(const QList<QJsonObject> &objects, const QJsonObject &schema)
{
    QList<QJsonObject> fitting;
    QList<QJsonValue> seen;
    for (const QJsonObject &object : objects) {
        const QJsonValue folded = foldedValue(object);
        if (!seen.contains(folded) && JsonSchemaCheck::misfit(object, schema).isEmpty()) {
            seen.append(folded);
            fitting.append(object);
        }
    }
    return fitting;
}

// The answer a reply text holds; empty, with unclear set, when it holds
// several objects of the form and isAnswer cannot tell which one it is.
QJsonObject answerOfText(const QString &text, const StructuredCallSpec &spec, bool *unclear)
{
    const QList<QJsonObject> objects = objectsIn(text);
    const QList<QJsonObject> fitting = fittingObjects(objects, spec.schema);
    if (!spec.isAnswer || fitting.size() < 2)
        return fitting.isEmpty() ? objects.value(objects.size() - 1) : fitting.last();
    QList<QJsonObject> answers;
    for (const QJsonObject &object : fitting) {
        if (spec.isAnswer(object))
            answers.append(object);
    }
    if (answers.size() == 1)
        return answers.first();
    *unclear = true;
    return {};
}

} // namespace

QJsonObject extractJsonObject(const QString &text, const QJsonObject &schema)
{
    StructuredCallSpec spec;
    spec.schema = schema;
    bool unclear = false;
    return answerOfText(text, spec, &unclear);
}

StructuredCall::StructuredCall(LlmClient *client, const StructuredCallSpec &spec, QObject *parent)
    : QObject(parent)
    , m_client(client)
    , m_spec(spec)
{ }

StructuredCall *StructuredCall::start(LlmClient *client, const StructuredCallSpec &spec, QObject *parent)
{
    auto *call = new StructuredCall(client, spec, parent);
    QTimer::singleShot(0, call, [call] {
        if (!call->m_done)
            call->sendAttempt(0);
    });
    return call;
}

StructuredCall::~StructuredCall()
{
    // Without this the reply would keep streaming into nobody and keep a
    // retired client alive.
    abandonReply();
}

void StructuredCall::cancel()
{
    if (m_done)
        return;
    m_done = true;
    abandonReply();
    deleteLater();
}

LlmReply *StructuredCall::takeReply()
{
    LlmReply *reply = m_reply.data();
    m_reply.clear();
    if (reply)
        disconnect(reply, nullptr, this, nullptr);
    return reply;
}

void StructuredCall::abandonReply()
{
    // Disconnected first: the abort ends the reply, and its end must not come back here.
    if (LlmReply *reply = takeReply()) {
        reply->abort();
        reply->deleteLater();
    }
}

void StructuredCall::sendAttempt(int attempt)
{
    m_attempt = attempt;
    if (!m_client) {
        fail(tr("No model is configured."));
        return;
    }

    LlmRequest request;
    request.system = m_spec.system;
    request.messages.append(LlmMessage { QStringLiteral("user"), m_spec.user, {}, {} });
    request.temperature = m_spec.temperature;
    request.maxTokens = m_spec.maxTokens;
    request.stream = true;
    if (attempt == 0) {
        const QString description = m_spec.toolDescription.isEmpty()
            ? QStringLiteral("Return the structured result. Call this exactly once.")
            : m_spec.toolDescription;
        request.tools.append(LlmToolSpec { m_spec.toolName, description, m_spec.schema });
        request.system += QStringLiteral("\n\nReturn your answer by calling the `%1` tool exactly once. "
                                         "Do not write the answer as prose.")
                              .arg(m_spec.toolName);
    } else {
        request.system += QStringLiteral("\n\nRespond with a SINGLE JSON object and nothing else. No prose, no "
                                         "explanation, no Markdown code fences. It must match this JSON Schema "
                                         "exactly:\n")
            + QString::fromUtf8(QJsonDocument(m_spec.schema).toJson(QJsonDocument::Compact));
    }

    LlmReply *reply = m_client->send(request);
    if (!reply) {
        fail(tr("The model client refused the request."));
        return;
    }
    m_reply = reply;
    connect(reply, &LlmReply::finished, this, &StructuredCall::onReplyFinished);
    connect(reply, &LlmReply::errorOccurred, this, &StructuredCall::onReplyError);
    // A reply goes with its client: a client deleted mid-attempt must still end the call.
    connect(reply, &QObject::destroyed, this, &StructuredCall::onReplyDestroyed);
    // A client may end a reply before returning it (no key, no model); its
    // signals have gone by then.
    if (reply->isDone()) {
        if (reply->error().isEmpty())
            onReplyFinished();
        else
            onReplyError(reply->error());
    }
}

void StructuredCall::onReplyFinished()
{
    if (m_done)
        return;
    LlmReply *reply = takeReply();
    if (!reply)
        return;
    const QString text = reply->text();
    const QList<LlmToolCall> calls = reply->toolCalls();
    const bool cutOff = reply->isCutOff();
    reply->deleteLater();

    if (cutOff) {
        // What came is incomplete, and the same request would stop at the
        // same place: no second attempt, but what to change.
        m_cutOff = true;
        fail(tr("The model's answer was cut off: it reached the limit of %1 output tokens before it was complete. "
                "Raise “Max output tokens” in Settings → Interpretation, then run it again.")
                 .arg(m_spec.maxTokens));
        return;
    }

    QString refusal;
    QJsonObject answer = answerOfCalls(calls, m_spec.toolName, m_spec.schema, &refusal);
    if (!refusal.isEmpty()) {
        qWarning().noquote() << "StructuredCall: the tool calls were refused whole (" + refusal + ")";
        if (m_attempt == 0)
            sendAttempt(1);
        else
            fail(tr("The model's answer did not have the form that was asked for."));
        return;
    }
    bool unclear = false;
    if (answer.isEmpty())
        answer = answerOfText(text, m_spec, &unclear);
    if (unclear) {
        qWarning().noquote() << "StructuredCall: the reply text holds several answers of the form";
        if (m_attempt == 0)
            sendAttempt(1);
        else
            fail(tr("The model's answer was unclear: it held several answers, and none could be told to be the one "
                    "asked for. Run it again."));
        return;
    }
    if (!answer.isEmpty()) {
        // Whatever the model sends is checked before anyone stores it: a
        // misfit would otherwise be saved, shared and shown as a result.
        const QString misfit = JsonSchemaCheck::misfit(answer, m_spec.schema);
        if (misfit.isEmpty()) {
            succeed(answer);
            return;
        }
        qWarning().noquote() << "StructuredCall: the answer does not fit the schema (" + misfit + ")";
        if (m_attempt == 0)
            sendAttempt(1);
        else
            fail(tr("The model's answer did not have the form that was asked for."));
        return;
    }
    if (m_attempt == 0)
        sendAttempt(1);
    else if (text.trimmed().isEmpty())
        fail(tr("The model returned nothing."));
    else
        fail(tr("The model did not return usable JSON."));
}

void StructuredCall::onReplyError(const QString &message)
{
    if (m_done)
        return;
    if (LlmReply *reply = takeReply())
        reply->deleteLater();
    if (m_attempt == 0) {
        qInfo().noquote() << "StructuredCall: tool call refused (" + message + "); retrying without tools";
        sendAttempt(1);
    } else {
        fail(message);
    }
}

void StructuredCall::onReplyDestroyed()
{
    // Replies let go on purpose are disconnected first: this one went in flight.
    m_reply.clear();
    fail(m_client ? tr("The model request was dropped before it ended.") : tr("No model is configured."));
}

void StructuredCall::succeed(const QJsonObject &result)
{
    m_done = true;
    Q_EMIT succeeded(result);
    deleteLater();
}

void StructuredCall::fail(const QString &error)
{
    if (m_done)
        return;
    m_done = true;
    qWarning().noquote() << "StructuredCall failed:" << error
                         << "| model:" << (m_client ? m_client->model() : QStringLiteral("-"))
                         << "| maxTokens:" << m_spec.maxTokens << "| promptChars:" << m_spec.user.size()
                         << "| attempt:" << m_attempt;
    Q_EMIT failed(error);
    deleteLater();
}
