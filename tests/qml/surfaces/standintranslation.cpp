/*
 * Keeps snippet rows in a list model and logs the translation requests it is given, without
 * translating anything. A selection request adds a pending row and returns its id; later updates
 * and closings find the row by that id, and the model tells attached views through its insert,
 * remove, reset and data signals. Block requests are logged by row number alone. The paper sync
 * methods at the end hold label and notice text and signal each change to the pane.
 */
#include "standintranslation.h"

int StandInSnippetModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant StandInSnippetModel::data(const QModelIndex &index, int role) const
{
    // Turns away an invalid index, one from another model and one past the last row, so the at()
    // below stays in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case SnippetIdRole:
        return row.snippetId;
    case SourceRole:
        return row.source;
    case TextRole:
        return row.text;
    case StatusRole:
        return row.status;
    case ErrorRole:
        return row.error;
    case ParagraphRole:
        return row.paragraph;
    case BlockRowRole:
        return row.blockRow;
    default:
        return {};
    }
}

QHash<int, QByteArray> StandInSnippetModel::roleNames() const
{
    return { { SnippetIdRole, "snippetId" }, { SourceRole, "source" }, { TextRole, "text" }, { StatusRole, "status" },
        { ErrorRole, "error" }, { ParagraphRole, "paragraph" }, { BlockRowRole, "blockRow" } };
}

int StandInSnippetModel::append(const Row &row)
{
    const int at = int(m_rows.size());
    beginInsertRows(QModelIndex(), at, at);
    m_rows.append(row);
    endInsertRows();
    return row.snippetId;
}

int StandInSnippetModel::indexOf(int snippetId) const
{
    // Row numbers shift when an earlier row is removed, so callers keep the id and it is looked up
    // again here. The first match wins.
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).snippetId == snippetId)
            return int(i);
    }
    return -1;
}

bool StandInSnippetModel::remove(int snippetId)
{
    const int at = indexOf(snippetId);
    if (at < 0)
        return false;
    beginRemoveRows(QModelIndex(), at, at);
    m_rows.removeAt(at);
    endRemoveRows();
    return true;
}

bool StandInSnippetModel::update(int snippetId, const QString &status, const QString &text, const QString &error)
{
    const int at = indexOf(snippetId);
    if (at < 0)
        return false;
    Row &row = m_rows[at];
    row.status = status;
    row.text = text;
    row.error = error;
    Q_EMIT dataChanged(index(at), index(at), { StatusRole, TextRole, ErrorRole });
    return true;
}

void StandInSnippetModel::clear()
{
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

void StandInTranslation::setProgress(bool busy, int done, int total, int failed, int background)
{
    m_done = done;
    m_total = total;
    m_failed = failed;
    m_background = background;
    // Sent on every call, even with equal counters, and before m_busy changes: a progressChanged
    // handler that reads busy still sees the old value.
    Q_EMIT progressChanged();
    if (busy != m_busy) {
        m_busy = busy;
        Q_EMIT busyChanged();
    }
}

void StandInTranslation::translateBlock(int row)
{
    m_translatedRows.append(row);
    Q_EMIT requestsChanged();
}

int StandInTranslation::translateSelection(const QString &text, int page)
{
    // Text of spaces alone gives -1 and leaves no request, row or used id. "  two words " on page
    // 3 is logged as "two words@3".
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return -1;
    m_selectionRequests.append(QStringLiteral("%1@%2").arg(trimmed).arg(page));
    Q_EMIT requestsChanged();
    StandInSnippetModel::Row row;
    row.snippetId = m_nextId++;
    row.source = trimmed;
    row.status = QStringLiteral("translating");
    return m_snippets.append(row);
}

void StandInTranslation::closeSnippet(int snippetId)
{
    m_snippets.remove(snippetId);
}

void StandInTranslation::updateSnippet(int snippetId, const QString &status, const QString &text, const QString &error)
{
    m_snippets.update(snippetId, status, text, error);
}

void StandInTranslation::setNotice(const QString &notice)
{
    if (notice == m_notice)
        return;
    m_notice = notice;
    Q_EMIT noticeChanged();
}

void StandInTranslation::reset()
{
    setNotice(QString());
    // m_nextId is left as it is, so an id handed out before the reset cannot match a row added
    // after it.
    m_snippets.clear();
    m_translatedRows.clear();
    m_selectionRequests.clear();
    setProgress(false, 0, 0, 0, 0);
    Q_EMIT requestsChanged();
}

void StandInPaperSync::setLabels(const QString &originLabel, const QString &notice, bool named)
{
    m_label = originLabel;
    m_named = named;
    m_notice = notice;
    // Both signals follow the last assignment, so a handler of either one reads the new label,
    // flag and notice together.
    Q_EMIT stateChanged();
    Q_EMIT noticeChanged();
}

void StandInPaperSync::dismissNotice()
{
    if (m_notice.isEmpty())
        return;
    m_notice.clear();
    Q_EMIT noticeChanged();
}
