#pragma once

#include "loopbackhttpserver.h"
#include "translationstandin.h"

#include <QJsonObject>
#include <QList>
#include <QString>

// What the model stand-in says, as a well-behaved model would: for a call
// that offers a tool and holds no tool result yet, a call of the first tool
// with arguments shaped by its schema (the paper interpretations and the
// close-reading modules take that as their answer), with evidence quotes
// copied from the "[bN pM] ..." paper lines of the request so that they
// verify; for the outline request the outline JSON it asks for; for a page
// image a page of Markdown; for a translation the stand-in's translation;
// and a short plain answer for everything else, the chat's final answer
// after its tool call included.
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
    // The answer with every key its schema requires, at every depth: a key
    // a test's scripted answer leaves out gets an empty value of its type
    // (a statement's source is "ai_analysis", so it moves no evidence
    // counter). Keys the answer has are kept as they are.
    static QJsonObject withRequiredKeys(const QJsonObject &answer, const QJsonObject &schema);
    // The paper lines of a request's user text, in order.
    static QList<PaperLine> paperLines(const QString &userText);
    // A short verbatim span of a paper line: its first words.
    static QString quoteOf(const PaperLine &line);
    static QString plainAnswer(const QString &systemText, const QString &userText);
    // The outline for a request whose user text is the outline request's
    // {"blocks": [...]} object; empty for any other text.
    static QString outlineAnswer(const QString &userText);
    static QString pageAnswer();

private:
    struct Fill;
};
