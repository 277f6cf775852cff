#pragma once

#include "llm/llmclient.h"
#include "loopbackhttpserver.h"
#include "replyrecorder.h"

#include <QObject>

#include <memory>

Q_DECLARE_METATYPE(LoopbackHttpServer::Response)
Q_DECLARE_METATYPE(LlmRequest)

// The base of the tests of a model client of one dialect: for each test
// function a loopback server and the client under test pointed at it, and
// the reading of an answer, whose rows each dialect gives in its
// readsStream_data() and readsWholeAnswer_data().
class ClientTestCase : public QObject
{
    Q_OBJECT

protected:
    // The columns of the rows of readsStream (the answer's pieces as served)
    // and readsWholeAnswer (its body); then the chunks, the tool calls as
    // JSON and the error the reply gives.
    static void addStreamColumns();
    static void addWholeAnswerColumns();

    // The client under test with its key and model, a child of the test.
    virtual LlmClient *makeClient() = 0;
    // A client of the same dialect as made by the program, nothing set, and
    // the public address it starts with.
    virtual std::unique_ptr<LlmClient> makeBareClient() const = 0;
    virtual QUrl publicBaseUrl() const = 0;

    // Sends and waits until the reply ended; the recorder lives until the
    // next send or the end of the test function.
    ReplyRecorder *sendAndWait(const LlmRequest &request);
    // A receiver deletes the reply from the slot of its first chunk: the
    // client never touches it again and keeps nothing of it.
    void deleteInChunkSlot(const LoopbackHttpServer::Response &answer, bool stream);

    LoopbackHttpServer *m_server = nullptr;
    std::unique_ptr<ReplyRecorder> m_recorder;

private Q_SLOTS:
    void init();
    void cleanup();

    void refusesWithoutKeyOrModel();
    void readsStream();
    void readsWholeAnswer();
    // Each dialect's tellsACutOff_data() gives rows of an answer served
    // streamed or whole, and whether it stopped at the output limit.
    void tellsACutOff();

private:
    LlmClient *m_subject = nullptr;
};
