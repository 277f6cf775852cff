#pragma once

#include <QObject>

class PaperController;
class Settings;
class TocService;

// The chat about the open paper. Not built yet.
class ChatService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString lastError READ lastError NOTIFY lastErrorChanged)
    Q_PROPERTY(QString defaultSystemPrompt READ defaultSystemPrompt CONSTANT)

public:
    ChatService(Settings *settings, PaperController *paper, TocService *toc, QObject *parent = nullptr)
        : QObject(parent)
    {
        Q_UNUSED(settings);
        Q_UNUSED(paper);
        Q_UNUSED(toc);
    }

    QString lastError() const { return {}; }
    QString defaultSystemPrompt() const
    {
        return QStringLiteral("You are a careful research assistant helping the user read the open paper.");
    }

Q_SIGNALS:
    void lastErrorChanged();
};
