#pragma once

#include "paper/block.h"

#include <QAbstractListModel>

// The paragraphs of the open paper, as the paragraph pane shows them. The
// reader edits the structure (split, merge, delete) and the per-paragraph
// visibility switches; translation writes into the rows while replies stream.
class BlockListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role {
        TextRole = Qt::UserRole + 1,
        KindRole,
        KindNameRole,
        PageRole,
        OrdRole,
        BlockIdRole,
        TranslationRole,
        TranslationStatusRole,
        TranslationStatusNameRole,
        TranslationErrorRole,
        TranslationOriginRole,
        SourceVisibleRole,
        TranslationVisibleRole,
        TranslationUnattributedRole,
    };
    Q_ENUM(Role)

    explicit BlockListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE int firstRowOnPage(int page) const;
    Q_INVOKABLE int pageOfRow(int row) const;
    Q_INVOKABLE int rowForBlockId(int id) const;
    // The row of the paragraph with this id while it still reads text; -1
    // once the list no longer holds it. A new split numbers its paragraphs
    // afresh, so an id alone may name another paragraph there.
    Q_INVOKABLE int rowOfParagraph(int id, const QString &text) const;
    // Where the paragraph stands on its page, in page points; empty when
    // the row does not exist or its place is not known.
    Q_INVOKABLE QRectF bboxOfRow(int row) const;
    Q_INVOKABLE bool splitBlock(int row, int textOffset);
    Q_INVOKABLE bool mergeWithNext(int row);
    Q_INVOKABLE bool removeBlock(int row);

    void setBlocks(const BlockList &blocks);
    void clear();
    BlockList blocks() const { return m_blocks; }
    // Valid until the list next changes; null for a row outside the list.
    const Block *blockAt(int row) const;

    void appendTranslation(int row, const QString &chunk);
    void setTranslation(int row, const QString &text);
    void setTranslationStatus(int row, int status, const QString &error);
    void restoreTranslations(const QList<RestoredTranslation> &entries);

Q_SIGNALS:
    // The reader split, merged or deleted a paragraph.
    void blocksMutated();
    // The reader switched the source or translation of one paragraph on or off.
    void blockMetaChanged();

private:
    bool isRow(int row) const { return row >= 0 && row < m_blocks.size(); }
    static void resetTranslation(Block &block);
    void announceTextAndTranslation(int row);

    BlockList m_blocks;
};
