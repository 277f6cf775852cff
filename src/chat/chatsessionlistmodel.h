#pragma once

#include "chat/chattypes.h"

#include <QAbstractListModel>

// The chat sessions of the open paper, one row each, as the chat pane's
// session tabs show them.
class ChatSessionListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role { SessionIdRole = Qt::UserRole + 1, SessionNameRole, UpdatedAtRole, IsActiveRole, MessageCountRole };
    Q_ENUM(Role)

    explicit ChatSessionListModel(QObject *parent = nullptr);
    ~ChatSessionListModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Takes the given rows: rows added or taken away by id are inserted or
    // removed, rows kept announce the roles that changed; a list of other
    // ids altogether is a reset.
    void setRows(const QList<ChatSessionSummary> &entries);

    // The session id of a row; empty for a row out of range.
    Q_INVOKABLE QString idAt(int row) const;
    Q_INVOKABLE int sessionCount() const { return int(m_rows.size()); }

private:
    QList<ChatSessionSummary> m_rows;
};
