#pragma once

#include <QJsonObject>
#include <QString>

#include <functional>

// Work a per-paper cache made while its file could not be read, or could not
// be written. It may not replace a file that could not be read, which holds
// what the reader has not seen, and it may not live only in memory until the
// quit either: it is written beside the file, as "<file>.held" in the file's
// own format, each write holding all of it so far. Once the file reads (and
// takes writes) again, at the next start or within the run, the cache merges
// the held work into it in its own way, writes the file and drops the side
// file.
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
        // The side file cannot be read: the work made meanwhile waits in
        // memory, for it may not go into the file before the older held work.
        HeldUnread,
    };

    Kind kind = Kind::None;
    // The file that failed: the paper's, or the side file.
    QString path;
    // Why, in the system's words.
    QString error;

    bool operator==(const Trouble &other) const = default;
    // The one of the three texts that tells of this kind, with the file as %1
    // and the reason as %2, followed by what keeps a refused write out of the
    // file and what to do (WriteObstacle); empty when there is no trouble.
    QString said(const QString &keptBeside, const QString &inMemory, const QString &heldUnread) const;
    // No file holds the work: it is lost if the program ends now.
    bool isOnlyInMemory() const { return kind == Kind::InMemory || kind == Kind::HeldUnread; }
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
// Drops the work held beside file, once the file holds it; true when there
// is none left.
bool drop(const QString &file, const char *owner);

// What a cache knows of the held work of the paper it holds. Every held
// write carries a fresh id; a file written with held work merged in records
// that id, and so does every later write of that file while the cache knows
// it. A side file whose id the file records is in the file already: a
// take-in that a kill cut short between the file's write and the side file's
// removal is finished by removing it, never by applying it again over what
// came after it. A side file of an earlier version, without an id, is taken
// in as it is.
class Ledger
{
public:
    // The paper's file was read as file: the id it records, unless held work
    // of this run, which is newer, waits beside it.
    void readFile(const QJsonObject &file);
    // The side file read as held is in the file already.
    bool holds(const QJsonObject &held) const;
    // The side file read as held joins the work in memory; the next write of
    // the file takes it in.
    void takeIn(const QJsonObject &held);
    // The keys a write of the file adds to its top level.
    QJsonObject fileStamp() const;
    // The keys a held write adds to its top level: a fresh id. Hand them to
    // heldWritten once the side file is on disk.
    static QJsonObject heldStamp();
    void heldWritten(const QJsonObject &stamp);
    // The file was written with fileStamp(): the side file, whose work it
    // holds now, goes.
    void fileWritten(const QString &file, const char *owner);
    // A side file whose work is in memory waits beside the file.
    bool hasSideFile() const { return m_sideFile; }

private:
    QString m_absorbed;
    bool m_sideFile = false;
};

// Where a cache's work went.
enum class Stored { Nowhere, Held, File };
// Writes a cache's work to path with the keys of stamp added at its top
// level; a failure answers false, with the system's words in why.
using Writer = std::function<bool(const QString &path, const QJsonObject &stamp, QString *why)>;

// Writes the work a cache holds for file, merged with what file and its side
// file hold as ledger says of them: into file when it was read (fileRead)
// and takes the write, else beside it as held work. known takes ledger once a
// write went out; trouble says why the work is not in file, and where it is.
Stored store(const QString &file, bool fileRead, Ledger ledger, Ledger &known, const Writer &write, Trouble &trouble,
    const char *owner);

} // namespace HeldWork
