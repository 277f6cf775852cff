#pragma once

#include "loopbackhttpserver.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

// How a model stand-in answers the project-analysis calls: it tells the kind
// asked for from the schema of the offered tool, reads the paper digests and
// any further context out of the user message, and answers with one call of
// the offered tool in the dialect of the request's path (Anthropic message
// events on /v1/messages, OpenAI chunks elsewhere). Without a scripted result
// a kind gets a small one built over the papers it was sent; a "classify"
// call places every paper it was sent into the first category offered.
class ProjectAnalysisAnswers
{
public:
    // The kind whose schema the request offers ("taxonomy", "map", ...,
    // "classify"); empty when the request is not a project-analysis call.
    static QString kindOf(const LoopbackHttpServer::Request &request);
    // The digests and the further context ("Also relevant") of the request.
    static QJsonArray digestsOf(const LoopbackHttpServer::Request &request);
    static QJsonObject extraOf(const LoopbackHttpServer::Request &request);
    static QStringList paperIdsOf(const LoopbackHttpServer::Request &request);

    // A result made for the kind from the papers and context sent.
    static QJsonObject builtResult(const QString &kind, const QStringList &paperIds, const QJsonObject &extra);

    // The result answered for this kind from now on, also an empty one.
    void setResult(const QString &kind, const QJsonObject &result);
    // Returns the kind to the built result.
    void clearResult(const QString &kind);
    QJsonObject resultFor(const LoopbackHttpServer::Request &request) const;
    // The result as answer() sends it: the keys its form requires filled in.
    QJsonObject formedResult(const LoopbackHttpServer::Request &request) const;

    // One forced tool call carrying the result, in the request's dialect.
    LoopbackHttpServer::Response answer(const LoopbackHttpServer::Request &request) const;
    static LoopbackHttpServer::Response toolCall(
        const LoopbackHttpServer::Request &request, const QString &toolName, const QJsonObject &input);
    // Several calls of the tool in one reply, one input each, as some models
    // and gateways split an answer. Cut off, the last call's input stops
    // halfway and the reply ends at the output limit.
    static LoopbackHttpServer::Response toolCalls(const LoopbackHttpServer::Request &request, const QString &toolName,
        const QList<QJsonObject> &inputs, bool cutOff = false);
    // The answer written as text, without a tool call.
    static LoopbackHttpServer::Response text(const LoopbackHttpServer::Request &request, const QString &text);

private:
    QHash<QString, QJsonObject> m_results;
};
