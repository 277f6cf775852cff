#pragma once

#include "chat/chattypes.h"

#include <QFuture>
#include <QObject>
#include <QThreadPool>
#include <QTimer>

// The chat sessions of one paper in <AppData>/cache/chat/<paperId>.json.
// Changes are written 500 ms after the first unsaved one (later changes only
// replace what will be written); switching to another paper writes at once.
// A long conversation makes a file of many megabytes, so the snapshot is
// turned into JSON and written on a writer thread of its own, one write
// after the other in the order they were asked for; flush() and load() wait
// for the writes asked for so far. A write that failed stays due and is
// tried again at the next change, switch or flush, so a conversation is never
// taken as stored when it is not. A file that cannot be read faithfully is
// copied aside before the next write replaces it. A paper's history is read
// by the same writer thread (read()), after the writes asked for before it,
// so that a long conversation does not hold the window while it is parsed.
//
// A file that is there but could not be read (no descriptor left, no
// permission) holds earlier sessions: it is not written over while unread.
// The next write reads it first; while it still cannot be read, the sessions
// are written beside it as held work (HeldWork). Once it reads, in this run
// or at a later one, its sessions are kept and the new ones added, and
// sessionsReadAgain hands them to whoever keeps the list.
class ChatHistoryCache : public QObject
{
    Q_OBJECT

public:
    static constexpr int WriteDelayMs = 500;

    explicit ChatHistoryCache(QObject *parent = nullptr);
    // Waits for the writes asked for.
    ~ChatHistoryCache() override;

    QString paperId() const { return m_paperId; }
    QString directory() const { return m_directory; }
    // Empty without a paper.
    QString filePath() const;
    bool hasUnsavedChanges() const { return m_unsaved; }
    // Why the paper's file could not be read, while it has not been since;
    // empty when it was read or is not there.
    QString unreadError() const { return m_unreadError; }

    // Writes what is due for the paper being left, then takes the new paper
    // and forgets the snapshot. An id that is not a paper id (64 lower-case
    // hexadecimal digits) leaves the cache without a paper.
    void setPaper(const QString &paperId);
    // The current paper's history, read here once the writes asked for are done.
    ChatHistory load();
    // The same, read on the writer thread after the writes asked for so far.
    // Hand what it found to takeRead.
    QFuture<ChatHistory> read();
    // Takes what read() found for the current paper: a file that could not
    // be read is then not written over until it has been read again.
    void takeRead(const ChatHistory &history);
    // The history in the file at path; empty when there is none or it cannot
    // be read, with readError set when it is there but could not be read now.
    // v1Name names the one session of a version 1 file. Touches no cache
    // object, so it may run on any thread.
    static ChatHistory readFile(const QString &path, const QString &v1Name);
    // The history of the paper whose file is at path: the file's, with the
    // sessions held beside it, which are newer, in their place. Any thread.
    static ChatHistory readPaper(const QString &path, const QString &v1Name);
    void scheduleSave(const QList<ChatSession> &sessions, const QString &activeSessionId);
    // The timer's action: hands the snapshot to the writer when it is
    // unsaved and not handed over yet.
    void save();
    // Writes now what is due and waits until every write asked for is done.
    void flush();

Q_SIGNALS:
    // The paper's file is there but could not be read: when read, or before
    // a write, which then went beside it as held work.
    void fileUnread(const QString &paperId, const QString &error);
    // The paper's file, unread until now, was read before a write: these of
    // its sessions were not in the list written, and were kept in the file.
    void sessionsReadAgain(const QString &paperId, const QList<ChatSession> &sessions);

private:
    // What one write found and did, for the window's thread.
    struct Written
    {
        QString paperId;
        quint64 generation = 0;
        bool ok = false;
        // The file, unread until then, was read first.
        bool readFirst = false;
        // Why it still could not be read; nothing was written then.
        QString unreadError;
        // The file's sessions, and those of held work read first, kept
        // beside the ones written.
        QList<ChatSession> kept;
        // The held work, unread until then, was read first.
        bool heldRead = false;
    };

    // The sessions of sessions whose id is not among listed.
    static QList<ChatSession> sessionsBesides(const QList<ChatSession> &sessions, const QList<ChatSession> &listed);

    // Waits for the writer and takes in what it reported.
    void waitForWrites();
    void onWritten(const Written &written);

    QString m_paperId;
    QString m_directory;
    QList<ChatSession> m_sessions;
    QString m_activeSessionId;
    bool m_unsaved = false;
    quint64 m_generation = 0; // of the snapshot
    quint64 m_handedOver = 0; // the generation the writer has, 0 for none
    QString m_unreadError;
    // Nor could the work held beside the file: nothing of either is in the list.
    bool m_heldUnread = false;
    // A write that reads the unread file first is under way: the next one
    // waits for its answer, so that it writes what that one brought in.
    bool m_readingAgain = false;
    QTimer m_timer;
    QThreadPool m_writer;
};
