#pragma once

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class LlmClient;
class LlmReply;

// What a schema-shaped call asks of the model.
struct StructuredCallSpec
{
    QString system;
    QString user; // the one user message
    QJsonObject schema; // JSON Schema of the wanted object
    QString toolName = QStringLiteral("emit_result");
    QString toolDescription; // empty: a generic description
    double temperature = 0.1;
    int maxTokens = 8192;
    // Where a reply text holds several different objects that fit the
    // schema (an answer and an example of the form, in either order), the
    // one this takes is the answer; none, or more than one, makes the answer
    // unclear. Unset: the last that fits.
    std::function<bool(const QJsonObject &)> isAnswer;
};

// Gets one JSON object shaped by a schema out of a model. The first attempt
// offers the schema as the input of a single tool; when that fails or brings
// nothing usable, a second attempt asks for a bare JSON object in the text.
// Ends with exactly one of succeeded() or failed(), or silently after cancel(),
// and then deletes itself. Keep it in a QPointer to cancel it.
class StructuredCall : public QObject
{
    Q_OBJECT

public:
    // Creates the call as a child of parent; the first request goes out on the
    // next turn of the event loop, so connect the signals right after this.
    static StructuredCall *start(LlmClient *client, const StructuredCallSpec &spec, QObject *parent);

    // A call destroyed before its end (its parent went) abandons its request like cancel().
    ~StructuredCall() override;

    // Ends the call without a signal and abandons the request in flight.
    void cancel();

    // The call failed because the model's answer stopped at the output limit;
    // its failure text says which setting to raise.
    bool wasCutOff() const { return m_cutOff; }

Q_SIGNALS:
    void succeeded(const QJsonObject &result);
    void failed(const QString &error);

private:
    StructuredCall(LlmClient *client, const StructuredCallSpec &spec, QObject *parent);

    void sendAttempt(int attempt);
    void onReplyFinished();
    void onReplyError(const QString &message);
    void onReplyDestroyed();
    LlmReply *takeReply();
    void abandonReply();
    void succeed(const QJsonObject &result);
    void fail(const QString &error);

    QPointer<LlmClient> m_client;
    QPointer<LlmReply> m_reply;
    StructuredCallSpec m_spec;
    int m_attempt = 0;
    bool m_done = false;
    bool m_cutOff = false;
};

// The JSON object in a model's reply text, reasoning sections left out: the
// last balanced {...} that fits the schema, so that braces in prose and
// examples shown before the answer are passed over; else the last object
// there is. Empty when there is none.
QJsonObject extractJsonObject(const QString &text, const QJsonObject &schema = {});
