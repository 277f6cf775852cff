#pragma once

#include "library/libraryrecords.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class LibraryDb;

// The interpretation index of each kind in the current project for the
// reader, kept across store changes: after a change only the rows the
// database names as changed are read again, and only their papers' shown
// rows chosen anew. Of each paper one row is shown: the reader's own where
// there is one, else the newest by another member.
class InterpretationIndex
{
public:
    struct Kind
    {
        QString projectId;
        QString userId;
        quint64 mark = 0; // LibraryDb::paperAnalysisIndexMark() it is up to date with
        bool built = false;
        QHash<QString, PaperAnalysisIndexRow> rows; // object id ->
        QHash<QString, QStringList> objectsOfPaper; // paper id -> object ids
        QHash<QString, PaperAnalysisIndexRow> shownOfPaper; // paper id -> the row shown
        // The rows shown, by title ignoring case, then exactly, then by paper id.
        QList<PaperAnalysisIndexRow> shown;
    };

    // Told which rows stopped being shown: after a whole read, the kind and
    // every row shown now; after a change, each row that is no longer shown.
    using RebuiltFn = std::function<void(const QString &kind, const QSet<QString> &shownIds)>;
    using RowLeftFn = std::function<void(const QString &objectId)>;
    InterpretationIndex(RebuiltFn rebuilt, RowLeftFn rowLeft);

    // The index of the kind for that project and user, brought up to date
    // with the database first.
    const Kind &of(LibraryDb *db, const QString &kind, const QString &projectId, const QString &userId);
    // Whether bringing that index up to date means reading it whole: it was
    // never read for that project and user, or too much changed since.
    bool needsWholeRead(LibraryDb *db, const QString &kind, const QString &projectId, const QString &userId) const;

    // An index made from every row of the kind, as of() makes it when it
    // reads the index whole. Touches nothing shared: any thread may make it.
    static Kind made(
        const QList<PaperAnalysisIndexRow> &rows, const QString &kind, const QString &projectId, const QString &userId);
    // Takes an index made elsewhere as up to date with the database's mark:
    // the rows must have been read after the mark was taken.
    void adopt(const QString &kind, Kind index, quint64 mark);

private:
    // Past a few hundred changes (a large pull) one read of the whole index
    // is cheaper than a read per row.
    static constexpr qsizetype MostRowReads = 512;

    void build(LibraryDb *db, Kind &index, const QString &kind, const QString &projectId, const QString &userId);
    void tellRebuilt(const QString &kind, const Kind &index) const;
    // Chooses the paper's shown row again after its rows changed.
    void chooseShownRow(Kind &index, const QString &kind, const QString &paperId);
    // The row of the paper shown for that kind: the reader's own, else the newest.
    static std::optional<PaperAnalysisIndexRow> shownRowOf(
        const Kind &index, const QString &kind, const QString &paperId);

    RebuiltFn m_rebuilt;
    RowLeftFn m_rowLeft;
    QHash<QString, Kind> m_kinds; // kind ->
};
