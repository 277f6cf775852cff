/*
 * Serves the chat sessions to Qt views as a flat list over m_rows and tells views only what
 * changed. setRows() is the one place that writes m_rows: it compares ids from both ends, removes
 * or inserts the run between, then announces changed fields row by row. rowCount(), data() and
 * idAt() read the result.
 */
#include "chat/chatsessionlistmodel.h"

#include <algorithm>

ChatSessionListModel::ChatSessionListModel(QObject *parent)
    : QAbstractListModel(parent)
{ }

ChatSessionListModel::~ChatSessionListModel() = default;

int ChatSessionListModel::rowCount(const QModelIndex &parent) const
{
    // Rows have no children; without this a tree-aware view would find the whole list again under
    // each row.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ChatSessionListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.parent().isValid() || index.column() != 0 || index.row() < 0
        || index.row() >= m_rows.size())
        return {};
    const ChatSessionSummary &row = m_rows.at(index.row());
    switch (role) {
    case SessionIdRole:
        return row.sessionId;
    case SessionNameRole:
        return row.sessionName;
    case UpdatedAtRole:
        return row.updatedAt;
    case IsActiveRole:
        return row.isActive;
    case MessageCountRole:
        return row.messageCount;
    default:
        return {};
    }
}

QHash<int, QByteArray> ChatSessionListModel::roleNames() const
{
    return {
        { SessionIdRole, "sessionId" },
        { SessionNameRole, "sessionName" },
        { UpdatedAtRole, "updatedAt" },
        { IsActiveRole, "isActive" },
        { MessageCountRole, "messageCount" },
    };
}

void ChatSessionListModel::setRows(const QList<ChatSessionSummary> &entries)
{
    // A send, a switch or a rename touches one or two rows, a new session or
    // a deletion adds or takes one: only those are announced, so that a view
    // of many sessions keeps the items of all the others.
    const qsizetype oldCount = m_rows.size();
    const qsizetype newCount = entries.size();
    qsizetype head = 0;
    // Old A, B, C against new A, C gives head 1 and tail 1, so removed is 1, inserted is 0 and
    // only row 1 goes.
    while (head < oldCount && head < newCount && m_rows.at(head).sessionId == entries.at(head).sessionId)
        ++head;
    qsizetype tail = 0;
    // The tail stops where the head ended, so no row is counted twice when ids repeat.
    while (tail < oldCount - head && tail < newCount - head
        && m_rows.at(oldCount - 1 - tail).sessionId == entries.at(newCount - 1 - tail).sessionId)
        ++tail;
    const qsizetype removed = oldCount - head - tail;
    const qsizetype inserted = newCount - head - tail;
    // One removal or one insertion cannot express this case, for example old A, B against new B,
    // A. After a reset views read everything anew, so no dataChanged is needed.
    if (removed > 0 && inserted > 0) {
        beginResetModel();
        m_rows = entries;
        endResetModel();
        return;
    }
    if (removed > 0) {
        beginRemoveRows({}, int(head), int(head + removed - 1));
        m_rows.remove(head, removed);
        endRemoveRows();
    } else if (inserted > 0) {
        beginInsertRows({}, int(head), int(head + inserted - 1));
        // Blank rows make the room and are filled before endInsertRows(), when views may begin to
        // read them.
        m_rows.insert(head, inserted, ChatSessionSummary {});
        std::copy(entries.cbegin() + head, entries.cbegin() + head + inserted, m_rows.begin() + head);
        endInsertRows();
    }
    // The rows kept, each announced with the roles that changed.
    for (qsizetype row = 0; row < newCount; ++row) {
        // Inserted rows were already announced. For the others, both lists now have the same
        // length and the same id at each row, so comparing by row is valid.
        if (row >= head && row < head + inserted)
            continue;
        ChatSessionSummary &kept = m_rows[row];
        const ChatSessionSummary &given = entries.at(row);
        QList<int> roles;
        if (kept.sessionName != given.sessionName)
            roles.append(SessionNameRole);
        if (kept.updatedAt != given.updatedAt)
            roles.append(UpdatedAtRole);
        if (kept.isActive != given.isActive)
            roles.append(IsActiveRole);
        if (kept.messageCount != given.messageCount)
            roles.append(MessageCountRole);
        if (roles.isEmpty())
            continue;
        kept = given;
        const QModelIndex changed = index(int(row));
        Q_EMIT dataChanged(changed, changed, roles);
    }
}

QString ChatSessionListModel::idAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).sessionId : QString();
}
