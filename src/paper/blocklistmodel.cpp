/*
 * Serves a paper's paragraphs to views as a flat list, one row per block, and carries out the
 * edits made on them. Split, merge and remove change the list itself and end with blocksMutated;
 * the translation methods change fields in place and announce just the roles they touch. A row is
 * only a position and shifts with those edits, so code that holds on to a paragraph keeps its id
 * and text and looks the row up again. Calls with a row outside the list change nothing.
 */
#include "paper/blocklistmodel.h"

#include <algorithm>
#include <limits>

namespace {

const QList<int> &translationRoles()
{
    static const QList<int> roles { BlockListModel::TranslationRole, BlockListModel::TranslationStatusRole,
        BlockListModel::TranslationStatusNameRole, BlockListModel::TranslationErrorRole,
        BlockListModel::TranslationOriginRole, BlockListModel::TranslationUnattributedRole };
    return roles;
}

// Leaves TranslationRole out, so a change of status does not make views read the text again.
// Origin and unattributed are in because setTranslationStatus may clear them along with the
// status.
const QList<int> &statusRoles()
{
    static const QList<int> roles { BlockListModel::TranslationStatusRole, BlockListModel::TranslationStatusNameRole,
        BlockListModel::TranslationErrorRole, BlockListModel::TranslationOriginRole,
        BlockListModel::TranslationUnattributedRole };
    return roles;
}

} // namespace

BlockListModel::BlockListModel(QObject *parent)
    : QAbstractListModel(parent)
{ }

int BlockListModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is itself a row, and rows of a flat list have no children.
    return parent.isValid() ? 0 : int(m_blocks.size());
}

QVariant BlockListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.parent().isValid() || index.column() != 0 || !isRow(index.row()))
        return {};
    const Block &b = m_blocks.at(index.row());
    switch (role) {
    case TextRole:
        return b.text;
    case KindRole:
        return b.kind;
    case KindNameRole:
        return Block::kindName(b.kind);
    case PageRole:
        return b.page;
    case OrdRole:
        return b.ord;
    case BlockIdRole:
        return b.id;
    case TranslationRole:
        return b.translation;
    case TranslationStatusRole:
        return b.translationStatus;
    case TranslationStatusNameRole:
        return Block::translationStatusName(b.translationStatus);
    case TranslationErrorRole:
        return b.translationError;
    case TranslationOriginRole:
        return b.translationOrigin;
    case TranslationUnattributedRole:
        return b.translationUnattributed;
    case SourceVisibleRole:
        return b.sourceVisible;
    case TranslationVisibleRole:
        return b.translationVisible;
    default:
        return {};
    }
}

bool BlockListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != SourceVisibleRole && role != TranslationVisibleRole)
        return false;
    if (!index.isValid() || index.parent().isValid() || index.column() != 0 || !isRow(index.row()))
        return false;
    Block &b = m_blocks[index.row()];
    bool &field = role == SourceVisibleRole ? b.sourceVisible : b.translationVisible;
    const bool visible = value.toBool();
    // An unchanged value also gives false, so a caller cannot tell it from a refused role or index
    // by the result.
    if (field == visible)
        return false;
    field = visible;
    Q_EMIT dataChanged(index, index, { role });
    Q_EMIT blockMetaChanged();
    return true;
}

QHash<int, QByteArray> BlockListModel::roleNames() const
{
    return {
        { TextRole, "text" },
        { KindRole, "kind" },
        { KindNameRole, "kindName" },
        { PageRole, "page" },
        { OrdRole, "ord" },
        { BlockIdRole, "blockId" },
        { TranslationRole, "translation" },
        { TranslationStatusRole, "translationStatus" },
        { TranslationStatusNameRole, "translationStatusName" },
        { TranslationErrorRole, "translationError" },
        { TranslationOriginRole, "translationOrigin" },
        { SourceVisibleRole, "sourceVisible" },
        { TranslationVisibleRole, "translationVisible" },
        { TranslationUnattributedRole, "translationUnattributed" },
    };
}

// A page without blocks gives the first row after it: with pages 0, 0, 2, page 1 gives row 2 and
// page 3 gives -1. This relies on the rows being in page order.
int BlockListModel::firstRowOnPage(int page) const
{
    if (page < 0)
        return -1;
    for (int row = 0; row < m_blocks.size(); ++row) {
        if (m_blocks.at(row).page >= page)
            return row;
    }
    return -1;
}

int BlockListModel::pageOfRow(int row) const
{
    return isRow(row) ? m_blocks.at(row).page : -1;
}

QRectF BlockListModel::bboxOfRow(int row) const
{
    return isRow(row) ? m_blocks.at(row).bbox : QRectF();
}

// Scans from the top, so of two blocks with the same id the upper one is found.
int BlockListModel::rowForBlockId(int id) const
{
    for (int row = 0; row < m_blocks.size(); ++row) {
        if (m_blocks.at(row).id == id)
            return row;
    }
    return -1;
}

// The id alone is not enough: a split leaves it on the shortened left half, and it can be given
// out again. With 5 the largest id, removing that block and then splitting another makes a new
// block 5. The text must therefore match exactly too.
int BlockListModel::rowOfParagraph(int id, const QString &text) const
{
    const int row = rowForBlockId(id);
    return row >= 0 && m_blocks.at(row).text == text ? row : -1;
}

// Emits nothing, so the caller has to announce the row. The visibility switches stay as they are.
void BlockListModel::resetTranslation(Block &block)
{
    block.translation.clear();
    block.translationError.clear();
    block.translationOrigin.clear();
    block.translationUnattributed = false;
    block.translationStatus = Block::Idle;
}

void BlockListModel::announceTextAndTranslation(int row)
{
    const QModelIndex idx = index(row);
    QList<int> roles { TextRole };
    roles += translationRoles();
    Q_EMIT dataChanged(idx, idx, roles);
}

bool BlockListModel::splitBlock(int row, int textOffset)
{
    if (!isRow(row))
        return false;
    const QString &text = m_blocks.at(row).text;
    if (textOffset <= 0 || textOffset >= text.size())
        return false;
    // Both halves are copies, made before split.text is overwritten below. An offset inside
    // leading or trailing blanks passes the range check but leaves one half empty once trimmed,
    // and is refused here.
    const QString left = text.left(textOffset).trimmed();
    const QString right = text.mid(textOffset).trimmed();
    if (left.isEmpty() || right.isEmpty())
        return false;

    int largestId = 0;
    for (const Block &b : std::as_const(m_blocks))
        largestId = std::max(largestId, b.id);
    // Ids come from files and shared payloads too; when the largest one is
    // already the largest int there is no fresh id above it to give.
    if (largestId == std::numeric_limits<int>::max())
        return false;

    Block &split = m_blocks[row];
    Block added;
    added.id = largestId + 1;
    // The ord follows the new id, not the position: with 7 the largest id, the right half gets 8
    // for both, even in the middle of the list.
    added.ord = added.id;
    added.page = split.page;
    added.kind = split.kind;
    // Both halves keep the whole box, as nothing here tells where in it the text was cut.
    added.bbox = split.bbox;
    added.text = right;

    split.text = left;
    resetTranslation(split);
    announceTextAndTranslation(row);

    // The insert may move the list's storage, so the reference split must not be used from here
    // on.
    beginInsertRows(QModelIndex(), row + 1, row + 1);
    m_blocks.insert(row + 1, added);
    endInsertRows();

    Q_EMIT blocksMutated();
    return true;
}

bool BlockListModel::mergeWithNext(int row)
{
    // Row -1 needs its own test, since row + 1 would then be 0 and pass as a row.
    if (row < 0 || !isRow(row + 1))
        return false;
    // Taken before next, because this non-const access may detach the list and leave an earlier
    // reference on the old storage. The merged block keeps the upper one's id, ord, page and kind.
    Block &merged = m_blocks[row];
    const Block &next = m_blocks.at(row + 1);
    // "ab" and "cd" become "ab cd"; a blank already on either side is enough.
    if (!merged.text.endsWith(QLatin1Char(' ')) && !next.text.startsWith(QLatin1Char(' ')))
        merged.text += QLatin1Char(' ');
    merged.text += next.text;
    merged.bbox = merged.bbox.united(next.bbox);
    resetTranslation(merged);

    beginRemoveRows(QModelIndex(), row + 1, row + 1);
    m_blocks.removeAt(row + 1);
    endRemoveRows();

    announceTextAndTranslation(row);
    Q_EMIT blocksMutated();
    return true;
}

bool BlockListModel::removeBlock(int row)
{
    if (!isRow(row))
        return false;
    beginRemoveRows(QModelIndex(), row, row);
    m_blocks.removeAt(row);
    endRemoveRows();
    Q_EMIT blocksMutated();
    return true;
}

// Resets the model even for an equal list, which invalidates the indexes views hold. blocksMutated
// is not emitted, as it stands for edits made through this model.
void BlockListModel::setBlocks(const BlockList &blocks)
{
    beginResetModel();
    m_blocks = blocks;
    endResetModel();
}

void BlockListModel::clear()
{
    if (m_blocks.isEmpty())
        return;
    beginResetModel();
    m_blocks.clear();
    endResetModel();
}

// The pointer goes into the list itself: use it at once, as an insert, removal or replacement can
// leave it dangling.
const Block *BlockListModel::blockAt(int row) const
{
    return isRow(row) ? &m_blocks.at(row) : nullptr;
}

// Adds a piece to the translation so far and leaves the status alone; the caller sets that
// separately.
void BlockListModel::appendTranslation(int row, const QString &chunk)
{
    if (!isRow(row) || chunk.isEmpty())
        return;
    m_blocks[row].translation += chunk;
    const QModelIndex idx = index(row);
    Q_EMIT dataChanged(idx, idx, { TranslationRole });
}

void BlockListModel::setTranslation(int row, const QString &text)
{
    if (!isRow(row) || m_blocks.at(row).translation == text)
        return;
    m_blocks[row].translation = text;
    const QModelIndex idx = index(row);
    Q_EMIT dataChanged(idx, idx, { TranslationRole });
}

void BlockListModel::setTranslationStatus(int row, int status, const QString &error)
{
    if (!isRow(row))
        return;
    Block &b = m_blocks[row];
    if (b.translationStatus == status && b.translationError == error)
        return;
    b.translationStatus = status;
    b.translationError = error;
    // A new run of the reader's own replaces whatever a collaborator gave.
    if (status == Block::Queued || status == Block::Translating) {
        b.translationOrigin.clear();
        b.translationUnattributed = false;
    }
    const QModelIndex idx = index(row);
    Q_EMIT dataChanged(idx, idx, statusRoles());
}

// Rows outside the list are skipped and the rest still applied. One signal spans the lowest to the
// highest row changed: entries for rows 7, 2 and 4 announce 2 to 7, including untouched rows
// between.
void BlockListModel::restoreTranslations(const QList<RestoredTranslation> &entries)
{
    int first = -1;
    int last = -1;
    for (const RestoredTranslation &entry : entries) {
        if (!isRow(entry.row))
            continue;
        Block &b = m_blocks[entry.row];
        b.translation = entry.text;
        b.translationStatus = Block::Translated;
        b.translationError.clear();
        b.translationOrigin = entry.origin;
        b.translationUnattributed = entry.unattributed;
        // Here -1 means no row yet and would win every std::min, so it is tested first; for last,
        // std::max copes with it.
        first = first < 0 ? entry.row : std::min(first, entry.row);
        last = std::max(last, entry.row);
    }
    if (first < 0)
        return;
    Q_EMIT dataChanged(index(first), index(last), translationRoles());
}
