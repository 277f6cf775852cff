#pragma once

#include <QAbstractProxyModel>
#include <QList>
#include <QPersistentModelIndex>

// Shows the rows below one index of a tree model as the top level of its
// own tree, so that a tree view without a root index of its own (Qt Quick's
// TreeView) can show a single folder of a file-system model. Every other
// index keeps its row, column and internal id; signals from outside the
// subtree are dropped. With no root set the whole source model shows; when
// the root (or one of its ancestors) leaves the source model, the proxy
// turns empty until it gets a new root.
class SubtreeProxyModel : public QAbstractProxyModel
{
    Q_OBJECT
    Q_PROPERTY(QModelIndex rootIndex READ rootIndex WRITE setRootIndex NOTIFY rootIndexChanged)

public:
    explicit SubtreeProxyModel(QObject *parent = nullptr);

    void setSourceModel(QAbstractItemModel *model) override;

    QModelIndex rootIndex() const { return m_root; }
    // An index of the source model, or an invalid one for the whole model.
    void setRootIndex(const QModelIndex &sourceIndex);

    Q_INVOKABLE QModelIndex mapToSource(const QModelIndex &proxyIndex) const override;
    Q_INVOKABLE QModelIndex mapFromSource(const QModelIndex &sourceIndex) const override;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

Q_SIGNALS:
    void rootIndexChanged();

private:
    // The proxy index of a source index that stands in the subtree as a
    // parent: invalid for the root itself. False when it lies outside.
    bool mapParent(const QModelIndex &sourceParent, QModelIndex &proxyParent) const;
    bool isInSubtree(const QModelIndex &sourceIndex) const;
    bool isAncestorOfRoot(const QModelIndex &sourceIndex) const;
    // Whether rows first..last below `sourceParent` hold the root or one of
    // its ancestors.
    bool rangeHoldsRoot(const QModelIndex &sourceParent, int first, int last, Qt::Orientation orientation) const;
    QModelIndex proxyFor(const QModelIndex &sourceIndex) const;

    void onAboutToBeInserted(const QModelIndex &parent, int first, int last, Qt::Orientation orientation);
    void onInserted(Qt::Orientation orientation);
    void onAboutToBeRemoved(const QModelIndex &parent, int first, int last, Qt::Orientation orientation);
    void onRemoved(Qt::Orientation orientation);
    void onAboutToBeMoved(const QModelIndex &from, const QModelIndex &to, Qt::Orientation orientation);
    void onMoved();
    void onDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles);
    void onLayoutAboutToBeChanged(
        const QList<QPersistentModelIndex> &parents, QAbstractItemModel::LayoutChangeHint hint);
    void onLayoutChanged(const QList<QPersistentModelIndex> &parents, QAbstractItemModel::LayoutChangeHint hint);
    void onAboutToBeReset();
    void onReset();

    QPersistentModelIndex m_root;
    // The root left the source model: nothing shows until a new root is set.
    bool m_orphaned = false;
    // What the pending "about to" notice was forwarded as.
    enum class Pending { None, Forwarded, Reset };
    Pending m_pending = Pending::None;
    bool m_rootGoes = false;
    bool m_layoutForwarded = false;
    QModelIndexList m_layoutProxy;
    QList<QPersistentModelIndex> m_layoutSource;
    QList<QMetaObject::Connection> m_connections;
};
