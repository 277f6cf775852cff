/*
 * Presents the outline as a flat list for a view: nesting survives only as a level number and a
 * pixel indent. The rows are replaced or emptied as a whole inside a model reset, so a view drops
 * what it held and reads again. No single-row inserts or moves are signalled.
 */
#include "reading/tocmodel.h"

TocModel::TocModel(QObject *parent)
    : QAbstractListModel(parent)
{ }

int TocModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is itself a row, and rows have no children here.
    return parent.isValid() ? 0 : int(m_sections.size());
}

QVariant TocModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.column() != 0 || index.row() < 0 || index.row() >= m_sections.size())
        return {};
    const Section &s = m_sections.at(index.row());
    switch (role) {
    case SectionIdRole:
        return s.id;
    case LevelRole:
        return s.level;
    case TitleRole:
        return s.title;
    case StartBlockIdRole:
        return s.startBlockId;
    case StartPageRole:
        return s.startPage;
    case IndentRole:
        // Levels 0 and 1 both sit at the left edge; level 3 gives (3 - 1) * 14 = 28 pixels.
        return s.level < 2 ? 0 : (s.level - 1) * IndentPerLevel;
    default:
        return {};
    }
}

QHash<int, QByteArray> TocModel::roleNames() const
{
    return {
        { SectionIdRole, "sectionId" },
        { LevelRole, "level" },
        { TitleRole, "title" },
        { StartBlockIdRole, "startBlockId" },
        { StartPageRole, "startPage" },
        { IndentRole, "indent" },
    };
}

void TocModel::setSections(const QList<Section> &sections)
{
    beginResetModel();
    m_sections = sections;
    endResetModel();
}

void TocModel::clear()
{
    if (m_sections.isEmpty())
        return;
    beginResetModel();
    m_sections.clear();
    endResetModel();
}
