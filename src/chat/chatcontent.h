#pragma once

#include <QObject>
#include <QPointer>

class MarkdownRenderer;

// Typed rendering of chat replies. Not built yet; it keeps its renderer.
class ChatContent : public QObject
{
    Q_OBJECT

public:
    explicit ChatContent(MarkdownRenderer *renderer, QObject *parent = nullptr)
        : QObject(parent)
        , m_renderer(renderer)
    {
    }

private:
    MarkdownRenderer *m_renderer = nullptr;
};
