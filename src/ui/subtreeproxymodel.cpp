/*
 * Presents the part of a source model below a chosen root index as a model of its own, the root's
 * children being its top level. A proxy index carries the row, column and internal pointer of its
 * source index, so mapping needs no tables; what matters is whether an index lies under the root.
 * Source changes come in pairs of signals: the first decides whether to forward, reset or ignore
 * and records that, and the second completes what was recorded. A root that vanishes leaves the
 * proxy orphaned, hence empty, until a new root or model is set.
 */
#include "subtreeproxymodel.h"

SubtreeProxyModel::SubtreeProxyModel(QObject *parent)
    : QAbstractProxyModel(parent)
{ }

// Takes the new model, keeps the root only if it belongs to that model, and wires up the change
// handlers, all inside one reset so that views do not see a half-changed state.
void SubtreeProxyModel::setSourceModel(QAbstractItemModel *model)
{
    if (model == sourceModel())
        return;
    beginResetModel();
    // A lambda connection can be cut only through its handle, hence the list. A former model left
    // connected would go on starting changes in this proxy.
    for (const QMetaObject::Connection &c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    QAbstractProxyModel::setSourceModel(model);
    // QML may hand over the root before the model: a root of this model stays.
    if (m_root.model() != model)
        m_root = QPersistentModelIndex();
    m_orphaned = false;
    m_pending = Pending::None;
    if (model) {
        using M = QAbstractItemModel;
        auto add = [this](const QMetaObject::Connection &c) { m_connections.append(c); };
        // The second signal of each pair is connected without its arguments: the handler acts on
        // what the first one recorded in m_pending.
        add(connect(model, &M::rowsAboutToBeInserted, this,
            [this](const QModelIndex &p, int f, int l) { onAboutToBeInserted(p, f, l, Qt::Vertical); }));
        add(connect(model, &M::rowsInserted, this, [this] { onInserted(Qt::Vertical); }));
        add(connect(model, &M::columnsAboutToBeInserted, this,
            [this](const QModelIndex &p, int f, int l) { onAboutToBeInserted(p, f, l, Qt::Horizontal); }));
        add(connect(model, &M::columnsInserted, this, [this] { onInserted(Qt::Horizontal); }));
        add(connect(model, &M::rowsAboutToBeRemoved, this,
            [this](const QModelIndex &p, int f, int l) { onAboutToBeRemoved(p, f, l, Qt::Vertical); }));
        add(connect(model, &M::rowsRemoved, this, [this] { onRemoved(Qt::Vertical); }));
        add(connect(model, &M::columnsAboutToBeRemoved, this,
            [this](const QModelIndex &p, int f, int l) { onAboutToBeRemoved(p, f, l, Qt::Horizontal); }));
        add(connect(model, &M::columnsRemoved, this, [this] { onRemoved(Qt::Horizontal); }));
        add(connect(
            model, &M::rowsAboutToBeMoved, this, [this](const QModelIndex &from, int, int, const QModelIndex &to) {
                onAboutToBeMoved(from, to, Qt::Vertical);
            }));
        add(connect(model, &M::rowsMoved, this, &SubtreeProxyModel::onMoved));
        add(connect(
            model, &M::columnsAboutToBeMoved, this, [this](const QModelIndex &from, int, int, const QModelIndex &to) {
                onAboutToBeMoved(from, to, Qt::Horizontal);
            }));
        add(connect(model, &M::columnsMoved, this, &SubtreeProxyModel::onMoved));
        add(connect(model, &M::dataChanged, this, &SubtreeProxyModel::onDataChanged));
        add(connect(model, &M::layoutAboutToBeChanged, this, &SubtreeProxyModel::onLayoutAboutToBeChanged));
        add(connect(model, &M::layoutChanged, this, &SubtreeProxyModel::onLayoutChanged));
        add(connect(model, &M::modelAboutToBeReset, this, &SubtreeProxyModel::onAboutToBeReset));
        add(connect(model, &M::modelReset, this, &SubtreeProxyModel::onReset));
    }
    endResetModel();
    Q_EMIT rootIndexChanged();
}

// An index of another model counts as no root, which shows the whole source. Before a model is set
// the index is kept as given, and setSourceModel() checks it later.
void SubtreeProxyModel::setRootIndex(const QModelIndex &sourceIndex)
{
    const QModelIndex root = !sourceModel() || sourceIndex.model() == sourceModel() ? sourceIndex : QModelIndex();
    // An orphaned proxy also has an invalid root. Setting an invalid root then is a real change,
    // from empty to the whole source, so the orphaned state must be part of the test.
    if (root == m_root && !m_orphaned)
        return;
    beginResetModel();
    m_root = root;
    m_orphaned = false;
    endResetModel();
    Q_EMIT rootIndexChanged();
}

// The invalid proxy index, the top of this model, stands for the root. When orphaned the result is
// invalid too, which the source would read as its own top, so callers that ask the source for
// children test m_orphaned first.
QModelIndex SubtreeProxyModel::mapToSource(const QModelIndex &proxyIndex) const
{
    if (!sourceModel() || m_orphaned)
        return {};
    if (!proxyIndex.isValid())
        return m_root;
    Q_ASSERT(proxyIndex.model() == this);
    return createSourceIndex(proxyIndex.row(), proxyIndex.column(), proxyIndex.internalPointer());
}

// The root and an index outside the subtree both give an invalid index. Code that must tell them
// apart uses mapParent().
QModelIndex SubtreeProxyModel::mapFromSource(const QModelIndex &sourceIndex) const
{
    if (!sourceIndex.isValid() || sourceIndex == m_root || !isInSubtree(sourceIndex))
        return {};
    return proxyFor(sourceIndex);
}

// Makes no check of its own: the caller must know that the index lies below the root.
QModelIndex SubtreeProxyModel::proxyFor(const QModelIndex &sourceIndex) const
{
    return createIndex(sourceIndex.row(), sourceIndex.column(), sourceIndex.internalPointer());
}

// Climbs from the index towards the top until it meets the root, so the cost grows with depth. The
// root counts as inside its own subtree, and without a root every index of the source does.
bool SubtreeProxyModel::isInSubtree(const QModelIndex &sourceIndex) const
{
    if (!sourceModel() || m_orphaned || sourceIndex.model() != sourceModel())
        return false;
    if (!m_root.isValid())
        return true;
    for (QModelIndex p = sourceIndex; p.isValid(); p = p.parent()) {
        if (p == m_root)
            return true;
    }
    return false;
}

bool SubtreeProxyModel::isAncestorOfRoot(const QModelIndex &sourceIndex) const
{
    if (!m_root.isValid())
        return false;
    // Starts above the root, so the root is not its own ancestor. The comparison comes before the
    // validity test so that the invalid index, the source's top, is found as an ancestor as well.
    for (QModelIndex p = m_root.parent();; p = p.parent()) {
        if (p == sourceIndex)
            return true;
        if (!p.isValid())
            return false;
    }
}

// Translates the parent named in a source signal. The return value says whether its children are
// visible here; the proxy parent alone cannot, because it is invalid for the root's children,
// which are visible.
bool SubtreeProxyModel::mapParent(const QModelIndex &sourceParent, QModelIndex &proxyParent) const
{
    if (!sourceModel() || m_orphaned)
        return false;
    if (sourceParent == m_root) {
        proxyParent = QModelIndex();
        return true;
    }
    // An invalid parent that is not the root means a change at the source's top level, above the
    // subtree.
    if (!sourceParent.isValid() || !isInSubtree(sourceParent))
        return false;
    proxyParent = proxyFor(sourceParent);
    return true;
}

// Tells whether the given rows or columns include the root or one of its ancestors. With the root
// at row 2 under A, and A at top row 5, the top rows 4 to 6 hold it through A, while rows 0 to 1
// under A do not.
bool SubtreeProxyModel::rangeHoldsRoot(
    const QModelIndex &sourceParent, int first, int last, Qt::Orientation orientation) const
{
    if (!m_root.isValid())
        return false;
    for (QModelIndex p = m_root; p.isValid(); p = p.parent()) {
        const int at = orientation == Qt::Vertical ? p.row() : p.column();
        if (p.parent() == sourceParent && at >= first && at <= last)
            return true;
    }
    return false;
}

QModelIndex SubtreeProxyModel::index(int row, int column, const QModelIndex &parent) const
{
    if (row < 0 || column < 0 || !sourceModel() || m_orphaned)
        return {};
    // The range check is the source's: its invalid answer for a row or column that does not exist
    // is passed on.
    const QModelIndex source = sourceModel()->index(row, column, mapToSource(parent));
    return source.isValid() ? proxyFor(source) : QModelIndex();
}

QModelIndex SubtreeProxyModel::parent(const QModelIndex &child) const
{
    if (!child.isValid())
        return {};
    // A source parent equal to the root makes the child a top-level item here, so its parent is
    // the invalid index; otherwise a view could climb out of the subtree.
    const QModelIndex sourceParent = mapToSource(child).parent();
    if (!sourceParent.isValid() || sourceParent == m_root)
        return {};
    return proxyFor(sourceParent);
}

int SubtreeProxyModel::rowCount(const QModelIndex &parent) const
{
    // Without the orphaned test the mapped parent would be invalid and the source would count its
    // own top rows. Only column 0 has children, by the usual convention of tree models.
    if (!sourceModel() || m_orphaned || (parent.isValid() && parent.column() > 0))
        return 0;
    return sourceModel()->rowCount(mapToSource(parent));
}

int SubtreeProxyModel::columnCount(const QModelIndex &parent) const
{
    if (!sourceModel() || m_orphaned)
        return 0;
    return sourceModel()->columnCount(mapToSource(parent));
}

Qt::ItemFlags SubtreeProxyModel::flags(const QModelIndex &index) const
{
    // The root stands for the proxy's invisible top, not for an item.
    if (!index.isValid() || !sourceModel())
        return sourceModel() ? sourceModel()->flags(QModelIndex()) : Qt::NoItemFlags;
    return sourceModel()->flags(mapToSource(index));
}

bool SubtreeProxyModel::hasChildren(const QModelIndex &parent) const
{
    if (!sourceModel() || m_orphaned)
        return false;
    return sourceModel()->hasChildren(mapToSource(parent));
}

bool SubtreeProxyModel::canFetchMore(const QModelIndex &parent) const
{
    if (!sourceModel() || m_orphaned)
        return false;
    return sourceModel()->canFetchMore(mapToSource(parent));
}

void SubtreeProxyModel::fetchMore(const QModelIndex &parent)
{
    // The rows fetched come back through the insertion handlers, so nothing is announced here.
    if (sourceModel() && !m_orphaned)
        sourceModel()->fetchMore(mapToSource(parent));
}

// Positions are forwarded unchanged, since children keep their row and column numbers under the
// mapped parent. A change outside the subtree leaves m_pending at None, and onInserted() then does
// nothing; an end call without its begin would corrupt the model's state.
void SubtreeProxyModel::onAboutToBeInserted(const QModelIndex &parent, int first, int last, Qt::Orientation orientation)
{
    QModelIndex proxyParent;
    m_pending = Pending::None;
    if (!mapParent(parent, proxyParent))
        return;
    m_pending = Pending::Forwarded;
    if (orientation == Qt::Vertical)
        beginInsertRows(proxyParent, first, last);
    else
        beginInsertColumns(proxyParent, first, last);
}

void SubtreeProxyModel::onInserted(Qt::Orientation orientation)
{
    if (m_pending != Pending::Forwarded)
        return;
    m_pending = Pending::None;
    if (orientation == Qt::Vertical)
        endInsertRows();
    else
        endInsertColumns();
}

void SubtreeProxyModel::onAboutToBeRemoved(const QModelIndex &parent, int first, int last, Qt::Orientation orientation)
{
    m_pending = Pending::None;
    // Asked before mapParent(): a removal that takes the root happens under a parent outside the
    // subtree, so mapParent() would dismiss it and the proxy would keep showing items that are
    // gone.
    if (rangeHoldsRoot(parent, first, last, orientation)) {
        // The subtree goes with its root or an ancestor of it.
        m_pending = Pending::Reset;
        beginResetModel();
        return;
    }
    QModelIndex proxyParent;
    if (!mapParent(parent, proxyParent))
        return;
    m_pending = Pending::Forwarded;
    if (orientation == Qt::Vertical)
        beginRemoveRows(proxyParent, first, last);
    else
        beginRemoveColumns(proxyParent, first, last);
}

void SubtreeProxyModel::onRemoved(Qt::Orientation orientation)
{
    const Pending pending = m_pending;
    // Cleared before the end calls, because they run the slots of views, and a further source
    // change started there must find no leftover state.
    m_pending = Pending::None;
    if (pending == Pending::Reset) {
        m_root = QPersistentModelIndex();
        // An invalid root by itself means the whole source. This flag keeps the proxy empty
        // instead of suddenly showing everything.
        m_orphaned = true;
        endResetModel();
        Q_EMIT rootIndexChanged();
    } else if (pending == Pending::Forwarded) {
        if (orientation == Qt::Vertical)
            endRemoveRows();
        else
            endRemoveColumns();
    }
}

void SubtreeProxyModel::onAboutToBeMoved(const QModelIndex &from, const QModelIndex &to, Qt::Orientation)
{
    // Moves are rare in the models this serves; one that touches the
    // subtree is announced as a reset, which is always consistent. Indexes
    // keep their internal ids, so a move elsewhere changes nothing here.
    QModelIndex unused;
    m_pending = Pending::None;
    // Either end is enough: items may leave the subtree, enter it or move within it. When the root
    // itself moves between outside parents, its persistent index follows and its children are
    // unaffected.
    if (mapParent(from, unused) || mapParent(to, unused)) {
        m_pending = Pending::Reset;
        beginResetModel();
    }
}

void SubtreeProxyModel::onMoved()
{
    if (m_pending != Pending::Reset)
        return;
    m_pending = Pending::None;
    // The root needs no update, as the persistent index has been carried along by the source.
    endResetModel();
}

void SubtreeProxyModel::onDataChanged(
    const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles)
{
    QModelIndex proxyParent;
    // Both corners share one parent, so testing the first suffices. A change to the root's own
    // data is not passed on, because the root is not an item of this model.
    if (!topLeft.isValid() || !mapParent(topLeft.parent(), proxyParent))
        return;
    Q_EMIT dataChanged(proxyFor(topLeft), proxyFor(bottomRight), roles);
}

void SubtreeProxyModel::onLayoutAboutToBeChanged(
    const QList<QPersistentModelIndex> &parents, QAbstractItemModel::LayoutChangeHint hint)
{
    QList<QPersistentModelIndex> proxyParents;
    // An empty list of parents means that the whole source may be rearranged, so it concerns the
    // subtree too.
    bool touches = parents.isEmpty();
    for (const QPersistentModelIndex &p : parents) {
        QModelIndex proxyParent;
        if (mapParent(p, proxyParent)) {
            touches = true;
            if (proxyParent.isValid())
                proxyParents.append(proxyParent);
        } else if (isAncestorOfRoot(p)) {
            // Some models re-sort a whole branch under one listed parent.
            touches = true;
        }
    }
    // A listed parent that maps to the proxy's own root stands for all.
    if (touches && !parents.isEmpty() && proxyParents.size() < parents.size())
        proxyParents.clear();
    // Remembered so that onLayoutChanged() answers exactly those announcements that were passed
    // on.
    m_layoutForwarded = touches && !m_orphaned && sourceModel();
    if (!m_layoutForwarded)
        return;
    // Emitted before the persistent indexes are collected, because views and selections may create
    // theirs in answer to this signal; those would otherwise be missed and left at old positions.
    Q_EMIT layoutAboutToBeChanged(proxyParents, hint);
    m_layoutProxy = persistentIndexList();
    m_layoutSource.clear();
    m_layoutSource.reserve(m_layoutProxy.size());
    // The source keeps its own persistent indexes up to date while it rearranges, so these pairs
    // lead from each old proxy position to the new one.
    for (const QModelIndex &proxy : std::as_const(m_layoutProxy))
        m_layoutSource.append(QPersistentModelIndex(mapToSource(proxy)));
}

void SubtreeProxyModel::onLayoutChanged(
    const QList<QPersistentModelIndex> &parents, QAbstractItemModel::LayoutChangeHint hint)
{
    if (!m_layoutForwarded)
        return;
    m_layoutForwarded = false;
    QModelIndexList updated;
    updated.reserve(m_layoutSource.size());
    // Must stay in step with m_layoutProxy, entry for entry. An item that is gone, or no longer
    // under the root, maps to an invalid index, and its persistent proxy index becomes invalid.
    for (const QPersistentModelIndex &source : std::as_const(m_layoutSource))
        updated.append(mapFromSource(source));
    // Done before layoutChanged goes out, since views look up their saved indexes as soon as they
    // receive it.
    changePersistentIndexList(m_layoutProxy, updated);
    m_layoutProxy.clear();
    m_layoutSource.clear();
    QList<QPersistentModelIndex> proxyParents;
    for (const QPersistentModelIndex &p : parents) {
        QModelIndex proxyParent;
        if (mapParent(p, proxyParent) && proxyParent.isValid())
            proxyParents.append(proxyParent);
    }
    // The same rule as before the change: an incomplete list is replaced by the empty one, which
    // stands for the whole model.
    if (proxyParents.size() < parents.size())
        proxyParents.clear();
    Q_EMIT layoutChanged(proxyParents, hint);
}

void SubtreeProxyModel::onAboutToBeReset()
{
    // Noted now, because the source invalidates its persistent indexes before it emits modelReset,
    // and onReset() could no longer tell a lost root from none.
    m_rootGoes = m_root.isValid();
    beginResetModel();
}

void SubtreeProxyModel::onReset()
{
    // A root does not survive a reset of its model.
    m_root = QPersistentModelIndex();
    // Without a root the proxy goes on showing the whole source after the reset. A proxy orphaned
    // earlier stays so, as the flag is not cleared here.
    if (m_rootGoes)
        m_orphaned = true;
    m_rootGoes = false;
    endResetModel();
    Q_EMIT rootIndexChanged();
}
