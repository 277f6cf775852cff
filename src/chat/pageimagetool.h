#pragma once

#include "reading/pageimage.h"

#include <QFutureWatcher>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QThreadPool>

class LlmClient;
class LlmReply;
class PaperController;
class Settings;

// The chat's page image tool: renders a page of the open paper, sends the
// picture to the vision-capable model with a client of its own and answers
// with the model's description. The page is drawn and encoded on a worker,
// from a document of the worker's own, so the window is not held meanwhile.
// Several calls run side by side; each answer arrives through resultReady
// with the index the caller gave.
class PageImageTool : public QObject
{
    Q_OBJECT

public:
    static constexpr int RenderWidth = 1280;

    PageImageTool(Settings *settings, PaperController *paper, QObject *parent = nullptr);
    ~PageImageTool() override;

    static QString systemPrompt();

    // Answers at once (through resultReady) when the page cannot be read.
    void start(int index, int page, const QString &question);
    // Drops every call in flight; none of them answers afterwards.
    void cancelAll();
    bool isRunning() const { return !m_replies.isEmpty() || !m_drawings.isEmpty(); }

Q_SIGNALS:
    void resultReady(int index, const QString &text);

private:
    void onPageImage(int index, int page, const QString &question, const PageImage &image);
    void finish(int index, LlmReply *reply, LlmClient *client, const QString &text);

    QPointer<Settings> m_settings;
    QPointer<PaperController> m_paper;
    QThreadPool m_drawPool;
    QList<QFutureWatcher<PageImage> *> m_drawings;
    QList<QPointer<LlmReply>> m_replies;
};
