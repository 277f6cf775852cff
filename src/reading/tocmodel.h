#pragma once

#include "paper/section.h"

#include <QAbstractListModel>
#include <QList>

// The outline shown for the open paper, one row per section in outline order.
class TocModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role {
        SectionIdRole = Qt::UserRole + 1,
        LevelRole,
        TitleRole,
        StartBlockIdRole,
        StartPageRole,
        IndentRole,
    };
    Q_ENUM(Role)

    // Pixels of indentation per level below the first.
    static constexpr int IndentPerLevel = 14;

    explicit TocModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<Section> &sections() const { return m_sections; }
    // Always a full reset, even for an equal list.
    void setSections(const QList<Section> &sections);
    // A reset only when there were rows.
    void clear();

private:
    QList<Section> m_sections;
};
