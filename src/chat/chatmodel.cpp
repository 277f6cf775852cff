/*
 * Keeps the rows of a chat in one list and tells views about changes through Qt's model signals.
 * Rows enter through append or setRows, after which the last one can be grown and given a status
 * in place. The count signal is sent after the matching end call, so a listener that asks for the
 * size at once gets the new one.
 */
#include "chat/chatmodel.h"

#include <algorithm>

ChatModel::ChatModel(QObject *parent)
    : QAbstractListModel(parent)
{ }

ChatModel::~ChatModel() = default;

int ChatModel::rowCount(const QModelIndex &parent) const
{
    // A flat list has no children, so the count under a valid parent is zero.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ChatModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.parent().isValid() || index.column() != 0 || index.row() < 0
        || index.row() >= m_rows.size())
        return {};
    const ChatRow &row = m_rows.at(index.row());
    switch (role) {
    case RoleRole:
        return row.role;
    case ContentRole:
        return row.content;
    case StatusRole:
        return row.status;
    case ErrorRole:
        return row.error;
    default:
        return {};
    }
}

QHash<int, QByteArray> ChatModel::roleNames() const
{
    return {
        { RoleRole, "role" },
        { ContentRole, "content" },
        { StatusRole, "status" },
        { ErrorRole, "error" },
    };
}

int ChatModel::append(const QString &role, const QString &content, int status)
{
    const int row = int(m_rows.size());
    beginInsertRows(QModelIndex(), row, row);
    m_rows.append(ChatRow { role, content, status, QString() });
    endInsertRows();
    Q_EMIT countChanged();
    return row;
}

void ChatModel::appendToLast(const QString &text)
{
    if (m_rows.isEmpty() || text.isEmpty())
        return;
    m_rows.last().content += text;
    const QModelIndex last = index(int(m_rows.size()) - 1);
    // Naming the changed role lets a view refresh the text alone while a reply grows.
    Q_EMIT dataChanged(last, last, { ContentRole });
}

void ChatModel::setLastStatus(int status, const QString &error)
{
    if (m_rows.isEmpty())
        return;
    ChatRow &row = m_rows.last();
    row.status = status;
    row.error = error;
    const QModelIndex last = index(int(m_rows.size()) - 1);
    Q_EMIT dataChanged(last, last, { StatusRole, ErrorRole });
}

void ChatModel::removeLast(int count)
{
    // With 5 rows and a count of 2, first is 3 and rows 3 and 4 go; with 3 rows and a count of 5,
    // it is held at 0.
    const int first = std::max(0, int(m_rows.size()) - count);
    if (count <= 0 || first == m_rows.size())
        return;
    beginRemoveRows(QModelIndex(), first, int(m_rows.size()) - 1);
    m_rows.resize(first);
    endRemoveRows();
    Q_EMIT countChanged();
}

void ChatModel::clear()
{
    if (m_rows.isEmpty())
        return;
    beginResetModel();
    m_rows.clear();
    endResetModel();
    Q_EMIT countChanged();
}

void ChatModel::setRows(const QList<ChatRow> &rows)
{
    // Taken before the assignment: swapping in a list of equal length resets the views without
    // announcing a new count.
    const qsizetype before = m_rows.size();
    beginResetModel();
    m_rows = rows;
    endResetModel();
    if (m_rows.size() != before)
        Q_EMIT countChanged();
}
