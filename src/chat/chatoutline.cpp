/*
 * Copies the outline rows out of a Qt item model into plain section values. The model is reached
 * through a property and its columns of data through role names, so no role number is fixed here.
 */
#include "chat/chatoutline.h"

#include "reading/tocservice.h"

#include <QAbstractItemModel>

namespace ChatOutline {

QList<Section> sections(const TocService *toc)
{
    if (!toc)
        return {};
    const auto *model = toc->property("sections").value<QAbstractItemModel *>();
    if (!model)
        return {};
    const QHash<int, QByteArray> names = model->roleNames();
    // A name the model does not have gives -1 instead of a role.
    const auto roleOf = [&names](const QByteArray &name) { return names.key(name, -1); };
    const int idRole = roleOf("sectionId");
    const int levelRole = roleOf("level");
    const int titleRole = roleOf("title");
    const int blockRole = roleOf("startBlockId");
    const int pageRole = roleOf("startPage");

    QList<Section> list;
    const int rows = model->rowCount();
    list.reserve(rows);
    for (int row = 0; row < rows; ++row) {
        const QModelIndex index = model->index(row, 0);
        Section section;
        section.id = model->data(index, idRole).toString();
        section.level = model->data(index, levelRole).toInt();
        section.title = model->data(index, titleRole).toString();
        const QVariant block = model->data(index, blockRole);
        // An invalid value would turn into 0, the same as a block with id 0, so a missing block is
        // kept apart as -1.
        section.startBlockId = block.isValid() ? block.toInt() : -1;
        section.startPage = model->data(index, pageRole).toInt();
        list.append(section);
    }
    return list;
}

} // namespace ChatOutline
