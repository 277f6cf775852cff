#include "chat/chatsessionlistmodel.h"

ChatSessionListModel::ChatSessionListModel(QObject *parent)
    : QAbstractListModel(parent)
{ }

ChatSessionListModel::~ChatSessionListModel() = default;

int ChatSessionListModel::rowCount(const QModelIndex &parent) const
{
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
    beginResetModel();
    m_rows = entries;
    endResetModel();
}

QString ChatSessionListModel::idAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).sessionId : QString();
}
