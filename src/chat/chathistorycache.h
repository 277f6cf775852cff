#pragma once

#include "chat/chattypes.h"
#include "core/atomicjsonfile.h"

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <memory>
#include <optional>

class UnsavedWork;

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
// The next write reads it first; while it still cannot be read, or when it
// refuses a write, the sessions are written beside it as held work
// (HeldWork). Once it reads, in this run or at a later one, its sessions are
// kept and the new ones added, and sessionsReadAgain hands them to whoever
// keeps the list. While held work cannot be read, the file's sessions are
// shown, but not written before the held ones, which are older, have joined
// them: the sessions changed or made meanwhile are written after the held
// work, and join the file after it. Sessions that no file takes stay in
// memory, also for a paper left, and are reported to UnsavedWork.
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
    // Also true while sessions of a paper left earlier still wait for their write.
    bool hasUnsavedChanges() const { return m_unsaved || !m_leftovers.isEmpty(); }
    // Why the paper's file could not be read, while it has not been since;
    // empty when it was read or is not there.
    QString unreadError() const { return m_unreadError; }
    // Why the paper's sessions are not in its file after the last write.
    HeldWork::Trouble trouble() const { return m_trouble; }
    // Reports the sessions that no file takes to unsaved, which may then ask
    // for another try.
    void setUnsavedWork(UnsavedWork *unsaved);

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
    // sessions held beside it, which are newer, in their place, unless the
    // file has them already. Any thread.
    static ChatHistory readPaper(const QString &path, const QString &v1Name);
    void scheduleSave(const QList<ChatSession> &sessions, const QString &activeSessionId);
    // The timer's action: hands the snapshot to the writer when it is
    // unsaved and not handed over yet.
    void save();
    // Writes now what is due, also of papers left, and waits until every
    // write asked for is done.
    void flush();

Q_SIGNALS:
    // The paper's file is there but could not be read: when read, or before
    // a write, which then went beside it as held work.
    void fileUnread(const QString &paperId, const QString &error);
    // The paper's file or held work, unread until now, was read before a
    // write: these of their sessions were not in the list written, or were in
    // it as the file had them and are the held work's now, and were kept.
    void sessionsReadAgain(const QString &paperId, const QList<ChatSession> &sessions);
    // A write of the paper's sessions met trouble(), or trouble() ended, or
    // the file, unread until then, was read.
    void saveTrouble(const QString &paperId);

private:
    // What one write is to write, and what is known of the files it goes to.
    struct Snapshot
    {
        QString paperId;
        QString path;
        QList<ChatSession> sessions;
        QString activeSessionId;
        quint64 generation = 0;
        // The file could not be read when the sessions were: its own are
        // not among them.
        bool fileUnread = false;
        // The held work could not be read: the sessions are the file's as
        // read, with these update times, and those changed or made since.
        bool heldUnread = false;
        QHash<QString, QDateTime> readBefore;
        QString v1Name;
        // What the files say of the held work taken in; one write at a time
        // uses it, on the writer thread.
        std::shared_ptr<HeldWork::Ledger> ledger;
    };

    // What one write found and did, for the window's thread.
    struct Written
    {
        QString paperId;
        quint64 generation = 0;
        bool ok = false;
        // The file or the held work, unread until then, was read first.
        bool readFirst = false;
        // Why the file still could not be read; the write went beside it.
        QString unreadError;
        // The held work, unread until then, was read.
        bool heldRead = false;
        // The file's sessions and those of the held work, kept beside the
        // ones written; the held work's versions of sessions the list had
        // unchanged.
        QList<ChatSession> kept;
        QList<ChatSession> replaced;
        // Why the sessions are not in the file.
        HeldWork::Trouble trouble;
        // What was to be written, when nothing took it.
        Snapshot unwritten;
    };

    // The file at path, the paper's or the held work; one of another shape
    // is set aside. Any thread.
    static AtomicJsonFile::ReadResult readJson(const QString &path);
    // The history of a file read as read; one understood in part is copied aside.
    static ChatHistory historyOf(const AtomicJsonFile::ReadResult &read, const QString &path, const QString &v1Name);
    // The sessions of sessions whose id is not among listed.
    static QList<ChatSession> sessionsBesides(const QList<ChatSession> &sessions, const QList<ChatSession> &listed);
    // Writes snapshot merged into what the files hold that it could not read
    // before: into the file when it can be read and written, else beside
    // it. On the writer thread.
    static Written write(const Snapshot &snapshot);
    // Writes what snapshot changed or made since unread, a side file of
    // held, could not be read after all of held. On the writer thread.
    static Written writeAfter(
        const Snapshot &snapshot, const QList<HeldWork::Link> &held, const HeldWork::Link &unread, Written written);
    // The snapshot of what is due now.
    Snapshot snapshot() const;
    // Writes what is due for the papers left, on the writer thread, and waits.
    void retryLeftovers();
    // The sessions no file took when the current paper was left, now that it
    // is read again.
    std::optional<Snapshot> takeLeftover();
    // Those of left's sessions the reader changed or made go over history's.
    static void joinLeftover(ChatHistory &history, const Snapshot &left);

    // Waits for the writer and takes in what it reported.
    void waitForWrites();
    void onWritten(const Written &written);
    void setTrouble(const HeldWork::Trouble &trouble);
    void reportUnsaved();

    QString m_paperId;
    QString m_directory;
    QList<ChatSession> m_sessions;
    QString m_activeSessionId;
    bool m_unsaved = false;
    quint64 m_generation = 0; // of the snapshot
    quint64 m_handedOver = 0; // the generation the writer has, 0 for none
    QString m_unreadError;
    // The work held beside the file could not be read: m_readBefore has the
    // update times of the file's sessions as shown then.
    bool m_heldUnread = false;
    QHash<QString, QDateTime> m_readBefore;
    // The paper's; the writer thread alone touches what it points to, or
    // this one while the writer is idle.
    std::shared_ptr<HeldWork::Ledger> m_ledger;
    HeldWork::Trouble m_trouble;
    // Paper id -> what no file took when the paper was left.
    QHash<QString, Snapshot> m_leftovers;
    // The read under way or just done holds the current paper's: the next
    // write is due.
    bool m_leftoverTaken = false;
    QPointer<UnsavedWork> m_unsavedWork;
    // A write that reads the unread file first is under way: the next one
    // waits for its answer, so that it writes what that one brought in.
    bool m_readingAgain = false;
    QTimer m_timer;
    QThreadPool m_writer;
};
