#pragma once

#include "core/atomicjsonfile.h"
#include "core/heldwork.h"

#include <QHash>
#include <QJsonArray>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>

class UnsavedWork;

// The translations of one paper's paragraphs, in memory and in
// <AppData>/cache/translations/<paperId>.json. An entry is found by the
// paragraph's block id, a hash of its source text, the model, the prompt label
// and the target language, so it stops matching as soon as any of them
// changes. Entries adopted from other project members carry their
// contributor; all others are the reader's own and the only ones shared.
//
// An entry belongs to the account it was made or taken in under: on a profile
// that several accounts use, each reads and shares only its own, and another
// account's stay in the file for when it reads the paper again. Entries made
// or taken in while no account was known are taken up by the first one that
// reads in the same run. An earlier version's entries name no account: they
// are that version's session's (EarlierWork), or, where the profile cannot
// tell, nobody's. Nobody's entries are shown to every reader who has none of
// her own for the paragraph, and shared by nobody.
//
// Changes are written 800 ms after the first unsaved one (later changes do
// not push the write back). A write that failed stays due: it is tried again
// at the next change, at a switch of paper, at flush() and at destruction, so
// a translation that was paid for is not lost to the debounce or a full disk.
// When the write still fails as the cache leaves a paper, that paper's
// entries are kept aside and merged into its file every few seconds until
// the write succeeds, and they come back if the paper is opened again first.
// A file that is there but cannot be read now is not replaced either: what
// it holds is read before anything is written over it. While it still cannot
// be read, or when it refuses a write, the entries are written beside it as
// held work (HeldWork), which joins the file once it reads and takes writes,
// in this run or at a later one. While held work cannot be read, the file is
// shown, but not written before the held work, which is older, has joined
// it: what is made meanwhile is written after the held work, and joins the
// file after it. Entries that no file takes are reported to UnsavedWork.
class TranslationCache : public QObject
{
    Q_OBJECT

public:
    static constexpr int WriteDelayMs = 800;
    static constexpr int RetryDelayMs = 5000;

    explicit TranslationCache(QObject *parent = nullptr);
    ~TranslationCache() override;

    QString paperId() const { return m_paperId; }
    QString directory() const { return m_directory; }
    // Empty without a paper.
    QString filePath() const;
    // The file of paperId; empty for none.
    QString pathOf(const QString &paperId) const;
    // Also true while entries of a paper left earlier still wait for their write.
    bool hasUnsavedChanges() const { return m_dirty || !m_leftovers.isEmpty(); }
    // The paper's file is there but has not been read since the paper was set.
    bool isFileUnread() const { return m_fileUnread; }
    // Paper ids whose entries were kept aside after a failed write.
    QStringList papersWaitingForWrite() const { return m_leftovers.keys(); }
    // Why the paper's entries are not in its file after the last write.
    HeldWork::Trouble trouble() const { return m_trouble; }
    // Reports the entries that no file takes to unsaved, which may then ask
    // for another try.
    void setUnsavedWork(UnsavedWork *unsaved);

    // Writes what is due for the paper being left, announces aboutToSwitch
    // and reads the new paper's file. An id that is not a paper id (64
    // lower-case hexadecimal digits) leaves the cache without a paper.
    void setPaper(const QString &paperId);

    QString lookup(
        int blockId, const QString &sourceText, const QString &model, const QString &prompt, const QString &lang) const;
    // A shared entry's contributor ("a collaborator" when unnamed, "shared in
    // this project" when unattributed); empty for the reader's own entries
    // and for missing ones.
    QString contributorOf(
        int blockId, const QString &sourceText, const QString &model, const QString &prompt, const QString &lang) const;
    // The contributor given to shared entries taken in while the reader's
    // account is not known: they may be the reader's own, and credit nobody.
    static QString unattributed();
    bool isUnattributed(
        int blockId, const QString &sourceText, const QString &model, const QString &prompt, const QString &lang) const;
    // A shared translation of a paragraph, as a reader without one of their
    // own is shown it.
    struct SharedTranslation
    {
        QString text;
        QString contributor; // never empty: "a collaborator" when unnamed
        bool unattributed = false;
    };
    // The shared entries in that language, one per paragraph (keyed by
    // paragraphKey), whatever model and prompt made them: a member's
    // translation reaches readers who use another model or none. Of several,
    // one made with the given prompt is taken first.
    QHash<QString, SharedTranslation> sharedByParagraph(const QString &prompt, const QString &lang) const;
    static QString paragraphKey(int blockId, const QString &sourceText);
    // The account now reading; empty while none is known. Entries made or
    // taken in while none was known become its own.
    void setReader(const QString &account);
    QString reader() const { return m_reader; }
    // Stores a translation made on this machine under account; it becomes
    // that account's own.
    void put(int blockId, const QString &sourceText, const QString &model, const QString &prompt, const QString &lang,
        const QString &text, const QString &account);
    // The same under the account now reading.
    void put(int blockId, const QString &sourceText, const QString &model, const QString &prompt, const QString &lang,
        const QString &text)
    {
        put(blockId, sourceText, model, prompt, lang, text, m_reader);
    }
    // Adds other members' entries not present locally and writes at once;
    // returns how many were added or credited anew. With no contributor the
    // entries are the reader's own, from another machine, and also take the
    // place of other members' entries of the same key; a named contributor's
    // take the place of unattributed ones.
    int adoptShared(const QJsonArray &entries, const QString &contributor);
    // The reader's own entries: those made or restored under her account.
    QJsonArray ownEntries() const;
    // Takes over the entries other kept aside after failed writes (only those
    // of paperId when given): those of the paper held here join the entries in
    // memory, the others wait here for their write.
    void takeLeftoversFrom(TranslationCache &other, const QString &paperId = QString());

    static QString makeKey(
        int blockId, const QString &srcHash, const QString &model, const QString &prompt, const QString &lang);

public Q_SLOTS:
    // Writes now what is due; nothing when everything is on disk.
    void flush();

Q_SIGNALS:
    // A write reached the disk: the paper's file, or the work held beside it.
    void contentChanged();
    // The cache is leaving this paper; its entries are still readable.
    void aboutToSwitch(const QString &paperId);
    // The paper's file could not be understood, or was no file: its
    // translations start afresh, and a copy of it is kept beside it.
    void damagedFileKept(const QString &paperId);
    // The work held beside the paper's file could not be understood: it was
    // set aside, the file's translations stay.
    void heldWorkSetAside(const QString &paperId);
    // The paper's file is there but could not be read, when the paper was
    // set or before a write of its entries, which then went beside it as
    // held work: it is left as it is, and read again before the next write.
    void fileLeftUnread(const QString &paperId, const QString &error);
    // A write of the paper's work met trouble(), or trouble() ended.
    void saveTrouble(const QString &paperId);

private:
    struct Entries
    {
        QHash<QString, QString> texts; // key -> translation
        QHash<QString, QString> contributors; // key -> contributor, shared entries only

        void overlay(const Entries &newer);
        // The entries that differ from those of base, or that base lacks.
        Entries changedSince(const Entries &base) const;
    };

    // Where store() put entries: into the paper's file, or, while that
    // cannot be read or refuses them, into the work held beside it.
    using Stored = HeldWork::Stored;

    void load();
    void writeNow();
    bool writeFile();
    // Writes entries of paperId merged into what its file and the work held
    // beside it hold, as known says of them: into the file when it can be
    // read and written, else into the held work; while held work cannot be
    // read, after it. entries becomes what was written; trouble says why it
    // is not in the file.
    Stored store(
        const QString &paperId, Entries &entries, HeldWork::Ledger &known, bool tell, HeldWork::Trouble &trouble);
    // Writes entries, which must outlive it, as the file of paperId.
    HeldWork::Writer writerOf(const QString &paperId, const Entries &entries) const;
    void markChanged();
    void keepAside(const QString &paperId, const Entries &entries);
    void retryLeftovers();
    void setTrouble(const HeldWork::Trouble &trouble);
    void reportUnsaved();
    // The work held beside the file of paperId, oldest first.
    QList<HeldWork::Link> readChain(const QString &paperId);
    // The file at path, a cache file of paperId or the work held beside it;
    // one that is read and not understood is set aside and announced.
    AtomicJsonFile::ReadResult readFile(const QString &path, const QString &paperId);
    static Entries entriesOf(const QJsonObject &file);
    bool writeEntries(const QString &path, const QString &paperId, const Entries &entries, const QJsonObject &stamp,
        WriteError *why = nullptr) const;
    // The key the reader's entry of that paragraph is held under, or else the
    // earlier version's, where one is held; the reader's key when neither is.
    QString keyFor(
        int blockId, const QString &sourceText, const QString &model, const QString &prompt, const QString &lang) const;
    QString heldKey(const QString &key) const;
    // The entry is the reader's, or nobody's known.
    bool isVisible(const QString &key) const;
    // What a stored contributor is shown as.
    static QString labelOf(const QString &contributor);

    QString m_paperId;
    QString m_directory;
    QString m_reader;
    Entries m_entries;
    // Keys of the entries made or taken in since the paper was set while no
    // account was known: the next account to read takes them up.
    QSet<QString> m_madeUnknown;
    QHash<QString, Entries> m_leftovers; // paper id -> entries a failed write left behind
    QTimer m_writeTimer;
    QTimer m_retryTimer;
    bool m_dirty = false;
    // The paper's file could not be read when the paper was, nor since: it
    // holds entries not in memory.
    bool m_fileUnread = false;
    // The work held beside it could not be read: what is made meanwhile is
    // what differs from m_readBefore, the entries shown before it.
    bool m_heldUnread = false;
    Entries m_readBefore;
    HeldWork::Ledger m_ledger;
    HeldWork::Trouble m_trouble;
    QPointer<UnsavedWork> m_unsaved;
};
