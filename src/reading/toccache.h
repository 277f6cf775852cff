#pragma once

#include "core/atomicjsonfile.h"
#include "paper/section.h"

#include <QList>
#include <QObject>
#include <QTimer>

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
// each pair replacing its own. While it still cannot be read, the outlines
// are written beside it as held work (HeldWork), which joins the file the
// same way once it reads, in this run or at a later one.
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
    bool hasUnsavedChanges() const { return m_dirty; }
    // Why the paper's file could not be read, while it has not been since;
    // empty when it was read or is not there.
    QString unreadError() const { return m_unreadError; }

    // Writes what is due for the paper being left and reads the new paper's
    // file. An id that is not a paper id (64 lower-case hexadecimal digits)
    // leaves the cache without a paper.
    void setPaper(const QString &paperId);

    // The first entry stored under exactly this pair; empty when none.
    QList<Section> sectionsFor(const QString &model, const QString &prompt) const;
    // Replaces the entry of the pair in place, or appends one; an empty list
    // changes nothing.
    void put(const QString &model, const QString &prompt, const QList<Section> &sections);
    // Drops every entry; the file is rewritten with none.
    void clearAll();

    // Writes now what is due; nothing when everything is on disk.
    void flush();

Q_SIGNALS:
    // The paper's file is there but could not be read, when the paper was
    // set or before a write, which then went beside it as held work.
    void fileUnread(const QString &paperId, const QString &error);

private:
    struct Entry
    {
        QString model;
        QString prompt;
        QList<Section> sections;
    };

    // The file at path, the paper's or the work held beside it; one whose
    // entries are of another shape is set aside.
    static AtomicJsonFile::ReadResult readFile(const QString &path);
    void load();
    // The entries of a file that was read.
    static QList<Entry> entriesOf(const QJsonObject &file);
    // Each outline of newer replaces the one of its pair in older, or is appended.
    static void overlay(QList<Entry> &older, const QList<Entry> &newer);
    // Reads what was left unread before a write replaces it: the held work,
    // then the file. False while the held work still cannot be read; while
    // only the file cannot, the write goes beside it.
    bool takeInUnreadFiles();
    bool writeFile();
    void writeNow();
    void markChanged();

    QString m_paperId;
    QString m_directory;
    QList<Entry> m_entries;
    QTimer m_writeTimer;
    bool m_dirty = false;
    QString m_unreadError;
    // Nor could the work held beside the file: nothing of either is in memory.
    bool m_heldUnread = false;
};
