#pragma once

#include "loopbackhttpserver.h"
#include "translationstandin.h"

#include <QJsonObject>
#include <QList>
#include <QString>

// What the model stand-in says: a schema-shaped object for every call that
// offers a tool (the paper interpretations, the close-reading modules), with
// evidence quotes copied from the "[bN pM] ..." paper lines of the request so
// that they verify, and a short plain answer for every other call.
class ModelAnswerComposer
{
public:
    struct PaperLine
    {
        int blockId = 0;
        QString text; // without the marker and the kind prefix
    };

    // The whole answer to one request, streamed in the request's dialect.
    LoopbackHttpServer::Response answer(
        const LoopbackHttpServer::Request &request, TranslationStandIn::Dialect dialect, int pauseMs = 0) const;

    // An object shaped by the schema; every statement cites one paper line.
    static QJsonObject structuredAnswer(const QJsonObject &schema, const QString &userText);
    // The paper lines of a request's user text, in order.
    static QList<PaperLine> paperLines(const QString &userText);
    // A short verbatim span of a paper line: its first words.
    static QString quoteOf(const PaperLine &line);
    static QString plainAnswer(const QString &systemText, const QString &userText);

private:
    struct Fill;
};
