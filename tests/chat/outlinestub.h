/*
 * Serves a hand-made outline through an item model, in place of one computed from a paper. The
 * constructor fixes the role names, and each setOutline() call replaces all rows, writing every
 * field under the role number named there; the two lists must stay in step.
 */
#pragma once

#include "paper/section.h"
#include "reading/tocservice.h"

#include <QStandardItemModel>

// An outline service whose `sections` model shows a given outline, with the
// role names the chat reads.
class OutlineStub : public TocService
{
    Q_OBJECT
    Q_PROPERTY(QAbstractItemModel *sections READ sections CONSTANT)

public:
    OutlineStub()
        : TocService(nullptr, nullptr)
    {
        m_model.setItemRoleNames({ { Qt::UserRole + 1, "sectionId" }, { Qt::UserRole + 2, "level" },
            { Qt::UserRole + 3, "title" }, { Qt::UserRole + 4, "startBlockId" }, { Qt::UserRole + 5, "startPage" } });
    }

    QAbstractItemModel *sections() { return &m_model; }

    void setOutline(const QList<Section> &outline)
    {
        m_model.clear();
        for (const Section &s : outline) {
            // appendRow() passes ownership to the model, which deletes the item at the next
            // clear().
            auto *item = new QStandardItem;
            item->setData(s.id, Qt::UserRole + 1);
            item->setData(s.level, Qt::UserRole + 2);
            item->setData(s.title, Qt::UserRole + 3);
            item->setData(s.startBlockId, Qt::UserRole + 4);
            item->setData(s.startPage, Qt::UserRole + 5);
            m_model.appendRow(item);
        }
    }

private:
    QStandardItemModel m_model;
};
