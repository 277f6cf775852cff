#pragma once

#include "loopbackhttpserver.h"

#include <QObject>
#include <QPointer>
#include <QTemporaryDir>

class PaperController;
class Settings;
class TocService;

// What the outline and page-reading tests cannot do from QML: write a paper,
// give it paragraphs, hand the outline service a structural outline, and
// point the model settings at a loopback stand-in whose answers they choose.
class ReadingHelper : public QObject
{
    Q_OBJECT

public:
    ReadingHelper(Settings *settings, PaperController *paper, TocService *toc, QObject *parent = nullptr);

    // Opens a two-column paper of `pages` pages with one paragraph per page.
    Q_INVOKABLE bool openPaper(int pages);
    Q_INVOKABLE void closePaper();
    // Deletes the open paper's file, which stays open: what is already
    // loaded still shows, and a fresh read of the file fails.
    Q_INVOKABLE bool removeOpenFile();
    // Sections titled "Section 1", ... on levels 1, 2, 3, 1, ... and pages 0, 0, 1, 1, ...
    Q_INVOKABLE void adoptOutline(int count);
    // The stand-in answers every model request with these pieces, pauseMs
    // apart; with stall set it never answers.
    Q_INVOKABLE void useStandIn(const QStringList &pieces, int pauseMs = 0, bool stall = false);
    Q_INVOKABLE void unconfigure();
    Q_INVOKABLE int requestCount() const { return m_server.requestCount(); }
    // Until keepPageReads(), the reads of pages cannot be saved: a file
    // stands where their folder should be.
    Q_INVOKABLE bool refusePageReads();
    Q_INVOKABLE bool keepPageReads();
    // With VELLORA_SHOT_DIR set, saves a picture of the window there under
    // `name`, for a person to look at; otherwise does nothing.
    Q_INVOKABLE void shoot(QObject *window, const QString &name);

private:
    QPointer<Settings> m_settings;
    QPointer<PaperController> m_paper;
    QPointer<TocService> m_toc;
    QTemporaryDir m_dir;
    LoopbackHttpServer m_server;
    QStringList m_pieces;
    int m_pauseMs = 0;
    bool m_stall = false;
};
