/*
 * Keeps the snippets in one list and shows them to item views through roles. Callers name a
 * snippet by id, since its row shifts when an earlier one is removed; the changes made by id look
 * the row up with find() and do nothing for an unknown one, so a late piece of text for a removed
 * snippet is dropped. Content changes go through announce(), while rows come and go between the
 * begin and end calls the base class needs.
 */
#include "reading/snippetmodel.h"

SnippetModel::SnippetModel(QObject *parent)
    : QAbstractListModel(parent)
{ }

int SnippetModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a row, and rows of a flat list have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant SnippetModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.parent().isValid() || index.column() != 0 || index.row() < 0
        || index.row() >= m_rows.size())
        return {};
    const Snippet &s = m_rows.at(index.row());
    switch (role) {
    case SnippetIdRole:
        return s.id;
    case SourceRole:
        return s.source;
    case TextRole:
        return s.text;
    case StatusRole:
        return s.status;
    case ErrorRole:
        return s.error;
    case ParagraphRole:
        return s.paragraph;
    case BlockRowRole:
        return s.blockRow;
    default:
        return {};
    }
}

QHash<int, QByteArray> SnippetModel::roleNames() const
{
    return {
        { SnippetIdRole, "snippetId" },
        { SourceRole, "source" },
        { TextRole, "text" },
        { StatusRole, "status" },
        { ErrorRole, "error" },
        { ParagraphRole, "paragraph" },
        { BlockRowRole, "blockRow" },
    };
}

int SnippetModel::add(Snippet snippet)
{
    // Whatever id the caller filled in is overwritten.
    snippet.id = m_nextId++;
    const int row = int(m_rows.size());
    // The new row's number is the size before the append: with three rows stored, 3 is announced
    // as both first and last.
    beginInsertRows(QModelIndex(), row, row);
    m_rows.append(std::move(snippet));
    endInsertRows();
    return m_rows.at(row).id;
}

void SnippetModel::appendText(int id, const QString &chunk)
{
    const std::optional<int> row = find(id);
    if (!row || chunk.isEmpty())
        return;
    m_rows[*row].text += chunk;
    announce(*row, { TextRole });
}

void SnippetModel::setText(int id, const QString &text)
{
    const std::optional<int> row = find(id);
    if (!row || m_rows.at(*row).text == text)
        return;
    m_rows[*row].text = text;
    announce(*row, { TextRole });
}

void SnippetModel::setStatus(int id, const QString &status, const QString &error)
{
    const std::optional<int> row = find(id);
    if (!row)
        return;
    Snippet &s = m_rows[*row];
    if (s.status == status && s.error == error)
        return;
    s.status = status;
    s.error = error;
    announce(*row, { StatusRole, ErrorRole });
}

void SnippetModel::remove(int id)
{
    const std::optional<int> row = find(id);
    if (!row)
        return;
    beginRemoveRows(QModelIndex(), *row, *row);
    m_rows.removeAt(*row);
    endRemoveRows();
}

void SnippetModel::clear()
{
    // The id counter is left as it is, so an id from before the clearing finds nothing rather than
    // a newer snippet.
    if (m_rows.isEmpty())
        return;
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

std::optional<int> SnippetModel::find(int id) const
{
    for (int row = 0; row < m_rows.size(); ++row) {
        if (m_rows.at(row).id == id)
            return row;
    }
    return std::nullopt;
}

// The pointer leads into the list, so use it before the list next changes; null for an unknown id.
const Snippet *SnippetModel::snippet(int id) const
{
    const std::optional<int> row = find(id);
    return row ? &m_rows.at(*row) : nullptr;
}

bool SnippetModel::hasRowTie(int blockRow) const
{
    // Untied snippets carry -1, so a negative row would otherwise match them.
    if (blockRow < 0)
        return false;
    for (const Snippet &s : m_rows) {
        if (s.blockRow == blockRow)
            return true;
    }
    return false;
}

QList<int> SnippetModel::idsForRow(int blockRow) const
{
    QList<int> ids;
    if (blockRow < 0)
        return ids;
    for (const Snippet &s : m_rows) {
        if (s.blockRow == blockRow)
            ids.append(s.id);
    }
    return ids;
}

void SnippetModel::detachParagraphs()
{
    for (int row = 0; row < m_rows.size(); ++row) {
        Snippet &s = m_rows[row];
        if (s.blockRow < 0)
            continue;
        s.blockRow = -1;
        // Only tied snippets get here; an untied one still translating keeps its status.
        if (s.status == Snippet::Translating)
            s.status = s.text.isEmpty() ? Snippet::Failed : Snippet::Done;
        announce(row, { BlockRowRole, StatusRole });
    }
}

void SnippetModel::announce(int row, const QList<int> &roles)
{
    const QModelIndex idx = index(row);
    Q_EMIT dataChanged(idx, idx, roles);
}
