#pragma once

#include "chat/chattypes.h"

#include <QAbstractListModel>

// The rows of the active chat session, as the chat pane shows them. The chat
// service writes them; while a reply streams only the last row changes.
class ChatModel : public QAbstractListModel
{
    Q_OBJECT
    // The number of rows, announced as soon as it changes: a view built
    // while rows come and go reads it as a binding instead of catching up
    // with the signals it was made too late to see.
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { RoleRole = Qt::UserRole + 1, ContentRole, StatusRole, ErrorRole };
    Q_ENUM(Role)

    explicit ChatModel(QObject *parent = nullptr);
    ~ChatModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Appends a row with an empty error; returns its index.
    int append(const QString &role, const QString &content, int status);
    // Grows the last row's content; nothing without rows or for an empty text.
    void appendToLast(const QString &text);
    void setLastStatus(int status, const QString &error);
    // Removes the last count rows (all of them when there are fewer).
    void removeLast(int count);
    // A reset to no rows; nothing when already empty.
    void clear();
    // A reset to these rows, announced even when both lists are empty.
    void setRows(const QList<ChatRow> &rows);

    const QList<ChatRow> &rows() const { return m_rows; }
    int count() const { return int(m_rows.size()); }

Q_SIGNALS:
    void countChanged();

private:
    QList<ChatRow> m_rows;
};
