#pragma once

#include "core/atomicjsonfile.h"
#include "core/heldwork.h"
#include "paper/block.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <optional>

class UnsavedWork;

// One paper's paragraph split on disk, in <AppData>/cache/blocks/<paperId>.json.
// Changes are written 800 ms after the first unsaved one (a burst is written
// once, with the state at that moment) through an atomic file replace.
// flush() writes a waiting change at once; the destructor does so too, so an
// edit made just before a paper switch or the end of the program is kept.
//
// A file that is there but could not be read (no descriptor left, no
// permission) holds the reader's split, with its mended and hidden
// paragraphs: it is not written over while unread. Every write, and every
// shared split offered, reads it first; while it still cannot be read nothing
// is written, and once it reads, the saved split stays and takes the place of
// the one in memory.
//
// A file that refuses a write (another user's after a run with sudo, or
// read-only) has the split wait beside it as held work (HeldWork), which
// holds all of it and joins the file at a later write or start, once the file
// takes it. While held work cannot be read, the split goes after it, and the
// newest joins the file last. A split that no file takes is reported to
// UnsavedWork.
//
// What this machine has seen of the reader's own split in the project is one
// revision (its "updatedAt"): the shared split this one was last taken from
// or shared as, kept through the reader's edits, and whether the split is
// still that revision as it is. A file without that record has seen none; one
// written before the record existed cannot tell, and says so
// (recordsShared()). The revision is known by what it held too: two versions
// packed in the same second are told apart. The splits this machine shared
// and has not seen answered are remembered, however many: the project
// holding one of them holds this machine's own earlier work, also where the
// server's answer to that share was lost.
//
// A split belongs to the account it was made or taken in under. The file
// stays one per paper: a split of another account that signs in on this
// profile is kept in it beside the reader's, never written over, and comes
// back when that account reads the paper again. A split made while no account
// was known is taken up by the first one that reads it. An earlier version's
// file names no account: its split is that version's session's (EarlierWork),
// or, where the profile cannot tell, nobody's: shown to a reader who has no
// split of her own here, never shared or given up as hers, and kept beside
// while her own is shown.
class BlockCache : public QObject
{
    Q_OBJECT

public:
    static constexpr int WriteDelayMs = 800;
    // A paper of a thousand pages stays far below this.
    static constexpr qint64 MaxFileBytes = 32 * 1024 * 1024;

    // What a cache file holds once read.
    struct Content
    {
        QString paperId;
        BlockList blocks;
        QString origin;
        QString originLabel;
        QString originRev;
        QString sharedRev;
        // Digest of the split sharedRev held; empty where the file does not say.
        QString sharedDigest;
        bool asShared = false;
        // False for a file written before what was seen here was recorded.
        bool recordsShared = true;
        // Digests of the splits shared from here and not seen answered, oldest first.
        QStringList sharedHere;
        // The account the split was made or taken in under; empty when none
        // was known.
        QString account;
        // An earlier version's split whose account the profile cannot tell.
        bool unowned = false;
        // When the split was last changed here: the file's time, as far as
        // a file can say.
        QDateTime savedAt;
        // The splits of other accounts, by account, as the file holds them.
        QJsonObject otherAccounts;
    };
    // What reading a paper's file found; content only when it was read.
    struct FileRead
    {
        AtomicJsonFile::ReadState state = AtomicJsonFile::ReadState::Absent;
        Content content;
        QString error;
        // What the file says of the work held beside it; the content is the
        // newest held split where one waits there.
        HeldWork::Ledger ledger;
        // Held work is in the content and is still to join the file.
        bool heldTaken = false;
        // Held work that could not be read, and why; empty when none.
        QString heldUnreadPath;
        QString heldUnreadError;

        bool isRead() const { return state == AtomicJsonFile::ReadState::Read; }
    };

    explicit BlockCache(QObject *parent = nullptr);
    ~BlockCache() override;

    // Points the cache at another paper: a waiting write for the paper being
    // left is made first, then aboutToSwitch is emitted, then the new paper's
    // file is read. An id that is not 64 lower-case hexadecimal digits is
    // refused: the cache is then pointed at no paper.
    void switchTo(const QString &paperId);
    // switchTo without the read: true when the paper's file is still to be
    // read (readFile, on any thread) and handed over with finishSwitch. Until
    // then the cache holds nothing, and adopts no shared split.
    bool beginSwitch(const QString &paperId);
    // Takes what readFile gave for paperId. False, and nothing changes, when
    // the cache has moved on or was given a split meanwhile.
    bool finishSwitch(const QString &paperId, const FileRead &read);
    bool isAwaitingRead() const { return m_awaitingRead; }
    // Size in bytes of the paper's file; 0 when there is none.
    qint64 fileSize(const QString &paperId) const;
    // The reader's own split; written later.
    void setBlocks(const BlockList &blocks);
    // The same for a split made from what the cache held at generation
    // madeFrom: where the cache has taken another split in since, the new
    // one was made on none of the project's that this machine saw, and
    // meets the project's own as work made elsewhere would.
    void setBlocks(const BlockList &blocks, quint64 madeFrom);
    // Counts the splits taken in place of the one held: the paper's file,
    // the project's split, another account's. A split made here keeps it.
    quint64 generation() const { return m_generation; }
    // A changed list that keeps its origin (visibility switches); written later.
    void updateBlocks(const BlockList &blocks);
    // The same for a change of the split held at generation madeFrom: where
    // the cache has taken another split in since, the origin and revision it
    // would keep are that one's, and the change is a split made from
    // madeFrom, as setBlocks takes it.
    void updateBlocks(const BlockList &blocks, quint64 madeFrom);
    // Takes a collaborator's split unless the reader's own split or the same
    // revision is present. Written at once.
    bool adoptShared(
        const QJsonObject &payload, const QString &origin, const QString &originLabel, const QString &originRev);
    // Takes the reader's own split as the project holds it under rev, in place
    // of whatever is held here, the reader's own split too: the caller has
    // kept that one elsewhere. Written at once.
    bool takeOwnShared(const QJsonObject &payload, const QString &rev);
    // The split as it is was shared under rev.
    void markShared(const QString &rev);
    // The project's copy as the server answered it, with nothing of this
    // machine's waiting to go: the shares made before it can no longer come
    // back as the project's, and are forgotten.
    void settleShares(const BlockList &answered);
    // The account now reading: a split another account holds here is put
    // beside and that account's own, if any, takes its place. True when the
    // split held changed. An empty reader (not known yet) changes nothing.
    bool setReader(const QString &account);
    // The account now reading; empty while none is known.
    QString reader() const { return m_reader; }
    // Forgets the split, drops a waiting write and deletes the paper's file,
    // or, where other accounts' splits are in it, only the reader's split.
    void remove();

    QJsonObject toJson() const;
    QString filePath() const;
    QString directory() const { return m_directory; }

    QString paperId() const { return m_paperId; }
    BlockList blocks() const { return m_blocks; }
    bool isLoaded() const { return m_loaded; }
    QString origin() const { return m_origin; }
    QString originLabel() const { return m_originLabel; }
    QString originRev() const { return m_originRev; }
    // The revision of the shared split this one was last taken from or shared
    // as; empty when none was seen here.
    QString sharedRev() const { return m_sharedRev; }
    // The split is still sharedRev as it is, with no change made here since.
    bool isAsShared() const { return m_asShared; }
    // The project's split packed under rev, holding blocks, is the revision
    // this one was last taken from or shared as. A version packed in the same
    // second that holds another split (a restore, another machine's) is not.
    bool isSharedRevision(const QString &rev, const BlockList &blocks) const;
    bool isLocalWork() const { return m_localWork; }
    QString account() const { return m_account; }
    // An earlier version's split of nobody known: no account's to share.
    bool isUnowned() const { return m_unowned; }
    // The file this split came from says what this machine saw of the
    // project's split.
    bool recordsShared() const { return m_recordsShared; }
    QDateTime savedAt() const { return m_savedAt; }
    // The split was shared from this machine since the last one taken in.
    bool wasSharedFromHere(const BlockList &blocks) const { return m_sharedHere.contains(digest(blocks)); }
    // What the paper's file in directory says of a split of account's: it
    // was shared from this machine. Reads the file.
    static bool wasSharedFrom(
        const QString &directory, const QString &paperId, const QString &account, const BlockList &blocks);
    static QString digest(const BlockList &blocks);
    bool hasPendingWrite() const { return m_writeTimer.isActive(); }
    // Why the paper's file could not be read, while it has not been since;
    // empty when it was read or is not there.
    QString unreadError() const { return m_unreadError; }
    // Why the split is not in the paper's file after the last write, and
    // where it is instead.
    HeldWork::Trouble trouble() const { return m_trouble; }
    // Reports a split that no file takes to unsaved, which may then ask for
    // another try.
    void setUnsavedWork(UnsavedWork *unsaved);

    // The file format, shared with the paper-sharing payloads.
    static std::optional<Content> parse(const QByteArray &json);
    // The file of paperId in directory, read and parsed. One that is damaged,
    // too large, holds its blocks in a list of another shape or names another
    // paper is set aside. Safe on any thread: it
    // touches no cache object.
    static FileRead readFile(const QString &directory, const QString &paperId);
    static BlockList blocksFromJson(const QJsonValue &array);
    static QJsonArray blocksToJson(const BlockList &blocks);

public Q_SLOTS:
    // Writes a waiting change now. Call it before the paper changes hands and
    // when the program quits.
    void flush();

Q_SIGNALS:
    // A write reached the disk.
    void contentChanged();
    // The cache is about to leave this paper; it still holds its state.
    void aboutToSwitch(const QString &paperId);
    // Another account reads now (or none): emitted after the split held
    // changed with it.
    void readerChanged();
    // A write of the split met trouble(), or trouble() ended.
    void saveTrouble();

private:
    void load();
    void take(const FileRead &read);
    void apply(const Content &content);
    void set(const Content &content);
    Content held() const;
    // The split held belongs to another account than the reader: it goes
    // beside, and the reader's own from beside takes its place.
    bool keepOtherAccountBeside();
    // The split held goes beside, under the account it belongs to.
    void keepHeldBeside();
    bool canTakeShared();
    void takeShared(const BlockList &blocks, const QString &origin, const QString &originLabel, const QString &rev);
    // Reads the file left unread before anything replaces it: a split read
    // there takes the place of the one in memory.
    AtomicJsonFile::ReadState readUnreadFileAgain();
    static AtomicJsonFile::ReadResult readJson(const QString &path);
    void writeNow();
    bool writeFile();
    // The paper's file as the split held makes it.
    QJsonObject fileObject() const;
    // Writes object, the file at path, into it, or beside it while it
    // refuses the write or older held work cannot be read; known says what
    // the files hold of held work, and takes what went out.
    static HeldWork::Stored storeSplit(
        const QString &path, const QJsonObject &object, HeldWork::Ledger &known, HeldWork::Trouble &trouble);
    // Writes the splits of papers left that no file took.
    void retryLeftovers();
    // Writes now what is due, also a split that only memory holds.
    void retry();
    void setTrouble(const HeldWork::Trouble &trouble);
    void reportUnsaved();
    void resetState();
    void scheduleWrite();

    QString m_paperId;
    QString m_directory;
    BlockList m_blocks;
    bool m_loaded = false;
    bool m_awaitingRead = false;
    QString m_origin;
    QString m_originLabel;
    QString m_originRev;
    QString m_sharedRev;
    QString m_sharedDigest;
    bool m_asShared = false;
    bool m_recordsShared = true;
    QStringList m_sharedHere;
    QString m_account;
    bool m_unowned = false;
    QString m_reader;
    QDateTime m_savedAt;
    QJsonObject m_otherAccounts;
    bool m_localWork = true;
    QString m_unreadError;
    HeldWork::Ledger m_ledger;
    HeldWork::Trouble m_trouble;
    QPointer<UnsavedWork> m_unsaved;
    // Paper id -> its file as no file took it when the paper was left.
    QHash<QString, QJsonObject> m_leftovers;
    QTimer m_writeTimer;
    quint64 m_generation = 0;
};
