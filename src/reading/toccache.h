#pragma once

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

private:
    struct Entry
    {
        QString model;
        QString prompt;
        QList<Section> sections;
    };

    void load();
    bool writeFile() const;
    void writeNow();
    void markChanged();

    QString m_paperId;
    QString m_directory;
    QList<Entry> m_entries;
    QTimer m_writeTimer;
    bool m_dirty = false;
};
