#pragma once

#include "core/atomicjsonfile.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// Work a per-paper cache made while its file could not be read, or could not
// be written. It may not replace a file that could not be read, which holds
// what the reader has not seen, and it may not live only in memory until the
// quit either: it is written beside the file, as "<file>.held" in the file's
// own format, each write holding all of it so far. Once the file reads (and
// takes writes) again, at the next start or within the run, the cache merges
// the held work into it in its own way, writes the file and drops the side
// file. Work made while a side file cannot be read goes into another one
// after it, and joins the file after it, in order.
namespace HeldWork {

// Why the work a cache holds for its paper is not in the paper's file after
// a write, and where it is instead.
struct Trouble
{
    enum class Kind {
        None,
        // The file refused the write: the work is held beside it.
        KeptBeside,
        // Neither the file nor the side file took it: it is only in memory.
        InMemory,
        // A side file cannot be read: the work made meanwhile is written
        // after it, for it may not go into the file before the older held
        // work.
        HeldUnread,
    };

    Kind kind = Kind::None;
    // The file that failed: the paper's, or the side file.
    QString path;
    // Why, in the system's words.
    QString error;
    // The write failed for want of room on the disk.
    bool diskFull = false;

    bool operator==(const Trouble &other) const = default;
    // The one of the three texts that tells of this kind, with the file as %1
    // and the reason as %2 ("the disk is full", or the system's words),
    // followed by what to do: free space on a full disk, else mend what keeps
    // a refused write out of the file (WriteObstacle); work that is only in
    // memory, before the quit. Empty when there is no trouble.
    QString said(const QString &keptBeside, const QString &inMemory, const QString &heldUnread) const;
    // No file holds the work: it is lost if the program ends now.
    bool isOnlyInMemory() const { return kind == Kind::InMemory; }
    // Takes the trouble of the latest write; answers whether it is to be
    // said. A trouble is said again at each write it meets, each one more
    // that failed; its end is said once.
    bool take(const Trouble &latest)
    {
        if (latest == *this && latest.kind == Kind::None)
            return false;
        *this = latest;
        return true;
    }
};

// "<file>.held"; empty for an empty file path.
QString pathOf(const QString &file);
// The side files of file, oldest first: "<file>.held", then those written
// after it while it could not be read ("<file>.held-2", "<file>.held-3", ...).
// Each joins the file after those before it.
QStringList chainOf(const QString &file);
// Where work goes that joins after every side file of chain.
QString pathAfter(const QString &file, const QStringList &chain);
// The side files of file as read, oldest first.
struct Link
{
    QString path;
    AtomicJsonFile::ReadResult read;
};
QList<Link> readChain(const QString &file, const std::function<AtomicJsonFile::ReadResult(const QString &)> &read);
// The first side file of chain that could not be read; nullptr when all
// could.
const Link *firstUnread(const QList<Link> &chain);
// Drops the side file at path, once the file holds its work.
bool drop(const QString &path, const QString &file, const char *owner);

// What a cache knows of the held work of the paper it holds. Every held
// write carries a fresh id; a file written with held work merged in records
// the ids of the side files it took in, and so does every later write of
// that file while the cache knows them. A side file the file records is in
// the file already: a take-in that a kill cut short between the file's write
// and the removal of the side files is finished by removing them, never by
// applying them again over what came after it. A side file of an earlier
// version, without an id, is known by a digest of what it holds.
class Ledger
{
public:
    // The paper's file was read as file: the side files it records, unless
    // held work of this run, which is newer, waits beside it.
    void readFile(const QJsonObject &file);
    // The side file read as held is in the file already, or in memory.
    bool holds(const QJsonObject &held) const;
    // The side file at path is taken in and waits for a write to hold it.
    bool waitsForWrite(const QString &path) const { return m_taken.contains(path); }
    // The side file at path, read as held, joins the work in memory; the
    // next write of the file takes it in.
    void takeIn(const QString &path, const QJsonObject &held);
    // The keys a write of the file adds to its top level.
    QJsonObject fileStamp() const;
    // The keys a held write adds to its top level: a fresh id.
    static QJsonObject heldStamp();
    // All that memory holds went into the side file at path with stamp: the
    // other side files taken in, whose work it holds too, go.
    void heldWritten(const QString &path, const QJsonObject &stamp, const char *owner);
    // The file was written with fileStamp(): the side files, whose work it
    // holds now, go.
    void fileWritten(const QString &file, const char *owner);
    // Side files whose work is in memory wait beside the file.
    bool hasSideFile() const { return !m_taken.isEmpty(); }
    // The newest of them.
    QString lastSideFile() const { return m_taken.isEmpty() ? QString() : m_taken.constLast(); }

private:
    // What the file records, or will once written.
    QStringList m_absorbed;
    // The side files taken in and not yet removed, oldest first.
    QStringList m_taken;
};

// Where a cache's work went: nowhere, beside the file (held work, which
// holds all of it), after held work that cannot be read (only what was made
// meanwhile, which joins after it), or into the file.
enum class Stored { Nowhere, Held, AfterUnread, File };
// Writes a cache's work to path with the keys of stamp added at its top
// level; a failure answers false, with why.
using Writer = std::function<bool(const QString &path, const QJsonObject &stamp, WriteError *why)>;

// Writes the work a cache holds for file, merged with what file and its side
// files hold as ledger says of them: into file when it was read (fileRead)
// and takes the write, else beside it as held work. known takes ledger once a
// write went out; trouble says why the work is not in file, and where it is.
Stored store(const QString &file, bool fileRead, Ledger ledger, Ledger &known, const Writer &write, Trouble &trouble,
    const char *owner);
// The side file of chain that work made while one of them cannot be read
// joins: the last one, when it was read, with that work merged over its own;
// nullptr when a new one is to follow them all.
const Link *lastRead(const QList<Link> &chain);
// Writes work made while unread, a side file of chain, cannot be read: into
// lastRead(chain) or a new side file after them all (none when nothing was
// made). It joins the file after the older work once that reads.
Stored storeAfter(const QString &file, const QList<Link> &chain, const Link &unread, bool madeNothing,
    const Writer &write, Trouble &trouble, const char *owner);
// The side files of chain that the file does not hold yet, as ledger says;
// those it holds are dropped.
QList<Link> notTakenIn(const QList<Link> &chain, const Ledger &ledger, const QString &file, const char *owner);
// Lays the side files of held that could be read over a cache's work, oldest
// first, through overlay. Only a whole chain joins the file: where one of
// them cannot be read, ledger takes none in and the others stay where they
// are. Answers whether any was laid over.
bool overlayRead(const QList<Link> &held, Ledger &ledger, const std::function<void(const Link &)> &overlay);

} // namespace HeldWork
