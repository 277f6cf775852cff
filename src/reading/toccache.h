#pragma once

#include "core/atomicjsonfile.h"
#include "core/heldwork.h"
#include "paper/section.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

class UnsavedWork;

// The outlines made for one paper, in memory and in
// <AppData>/cache/toc/<paperId>.json: one outline per pair of model label and
// prompt label, the paper's own structure under "grobid" / "tei-outline".
//
// Changes are written 400 ms after the first unsaved one. A write that failed
// stays due and is tried again at the next change, at a switch of paper, at
// flush() and at destruction: an outline the model was paid for is not lost
// to the debounce, a quit or a full disk.
//
// A file that is there but could not be read when the paper was (no
// descriptor left, no permission) is not written over: every write reads it
// first, and once it reads, the outlines in memory join those in the file,
// each pair replacing its own. While it still cannot be read, or when it
// refuses a write, the outlines are written beside it as held work
// (HeldWork), which joins the file the same way once it reads and takes
// writes, in this run or at a later one. While held work cannot be read, the
// file is shown, but not written before the held work, which is older, has
// joined it: what is made meanwhile is written after the held work, and joins
// the file after it. Outlines that no file takes are reported to UnsavedWork.
class TocCache : public QObject
{
    Q_OBJECT

public:
    static constexpr int WriteDelayMs = 400;
    static inline const QString StructuralModel = QStringLiteral("grobid");
    static inline const QString StructuralPrompt = QStringLiteral("tei-outline");

    explicit TocCache(QObject *parent = nullptr);
    ~TocCache() override;

    QString paperId() const { return m_paperId; }
    QString directory() const { return m_directory; }
    // Empty without a paper.
    QString filePath() const;
    // Also true while outlines of a paper left earlier still wait for their write.
    bool hasUnsavedChanges() const { return m_dirty || !m_leftovers.isEmpty(); }
    // Why the paper's file could not be read, while it has not been since;
    // empty when it was read or is not there.
    QString unreadError() const { return m_unreadError; }
    // Why the paper's outlines are not in its file after the last write.
    HeldWork::Trouble trouble() const { return m_trouble; }
    // Reports the outlines that no file takes to unsaved, which may then ask
    // for another try.
    void setUnsavedWork(UnsavedWork *unsaved);

    // Writes what is due for the paper being left and reads the new paper's
    // file; outlines no file takes stay in memory for their paper, and come
    // back when it is set again first. An id that is not a paper id (64
    // lower-case hexadecimal digits) leaves the cache without a paper.
    void setPaper(const QString &paperId);

    // The first entry stored under exactly this pair; empty when none.
    QList<Section> sectionsFor(const QString &model, const QString &prompt) const;
    // The mark written when that entry was put (Tasks::standingMark); empty
    // when none is stored.
    QString landingOf(const QString &model, const QString &prompt) const;
    // Replaces the entry of the pair in place, or appends one, with a new
    // landing mark; an empty list changes nothing.
    void put(const QString &model, const QString &prompt, const QList<Section> &sections);
    // Drops every entry; the file is rewritten with none.
    void clearAll();

    // Writes now what is due, also of papers left; nothing when everything
    // is on disk.
    void flush();

Q_SIGNALS:
    // The paper's file is there but could not be read, when the paper was
    // set or before a write, which then went beside it as held work.
    void fileUnread(const QString &paperId, const QString &error);
    // A write of the paper's work met trouble(), or trouble() ended.
    void saveTrouble(const QString &paperId);

private:
    struct Entry
    {
        QString model;
        QString prompt;
        QList<Section> sections;
        QString landedAt; // Tasks::landingMark of the put; empty in a file of an earlier version
    };

    // The file at path, the paper's or the work held beside it; one whose
    // entries are of another shape is set aside.
    static AtomicJsonFile::ReadResult readFile(const QString &path);
    void load();
    // The entries of a file that was read.
    static QList<Entry> entriesOf(const QJsonObject &file);
    // Each outline of newer replaces the one of its pair in older, or is appended.
    static void overlay(QList<Entry> &older, const QList<Entry> &newer);
    // The outlines of entries that base lacks, or has otherwise.
    static QList<Entry> changedSince(const QList<Entry> &entries, const QList<Entry> &base);
    static QJsonArray sectionsJson(const QList<Section> &sections);
    // Where store() put outlines: into the paper's file, or, while that
    // cannot be read or refuses them, into the work held beside it.
    using Stored = HeldWork::Stored;

    // Writes entries of paperId merged into what its file and the work held
    // beside it hold, as known says of them: into the file when it can be
    // read and written, else beside it; while held work cannot be read,
    // after it. cleared: the outlines were cleared since what the files hold
    // was shown, and entries are all there is. entries becomes what was
    // written; unreadError says why the file could not be read, trouble why
    // the outlines are not in it.
    Stored store(const QString &paperId, QList<Entry> &entries, bool cleared, HeldWork::Ledger &known,
        QString &unreadError, HeldWork::Trouble &trouble) const;
    // Lays a side file's outlines over merged; one written after the outlines
    // were cleared drops those before it first.
    static void overlayHeld(QList<Entry> &merged, const QJsonObject &held);
    bool writeFile();
    // Writes entries, which must outlive it, as the file of paperId.
    HeldWork::Writer writerOf(const QString &paperId, const QList<Entry> &entries, bool cleared = false) const;
    bool writeEntries(const QString &path, const QString &paperId, const QList<Entry> &entries,
        const QJsonObject &stamp, QString *why) const;
    QString pathOf(const QString &paperId) const;
    void retryLeftovers();
    void writeNow();
    void markChanged();
    void setTrouble(const HeldWork::Trouble &trouble);
    void reportUnsaved();

    QString m_paperId;
    QString m_directory;
    QList<Entry> m_entries;
    QHash<QString, QList<Entry>> m_leftovers; // paper id -> outlines no file took when it was left
    QTimer m_writeTimer;
    bool m_dirty = false;
    QString m_unreadError;
    // The work held beside the file could not be read: what is made
    // meanwhile is what differs from m_readBefore, the outlines shown before.
    bool m_heldUnread = false;
    QList<Entry> m_readBefore;
    // The outlines were cleared meanwhile: the take-in of the held work, which
    // is older, must not bring them back.
    bool m_clearedMeanwhile = false;
    HeldWork::Ledger m_ledger;
    HeldWork::Trouble m_trouble;
    QPointer<UnsavedWork> m_unsaved;
};
