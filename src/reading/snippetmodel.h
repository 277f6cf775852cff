#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>

#include <optional>

// One translated text selection, as a selection card shows it.
struct Snippet
{
    int id = 0;
    QString source; // the selected text, trimmed
    QString text; // the translation as far as it has arrived
    QString status; // "translating", "done" or "failed"
    QString error;
    bool paragraph = false; // translated as the paragraph the selection lies in
    int blockRow = -1; // that paragraph's row while the snippet follows it

    static inline const QString Translating = QStringLiteral("translating");
    static inline const QString Done = QStringLiteral("done");
    static inline const QString Failed = QStringLiteral("failed");
};

// The open paper's selection translations, in the order they were made. Ids
// are given from 1 upwards and never reused while the program runs.
class SnippetModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role {
        SnippetIdRole = Qt::UserRole + 1,
        SourceRole,
        TextRole,
        StatusRole,
        ErrorRole,
        ParagraphRole,
        BlockRowRole,
    };
    Q_ENUM(Role)

    explicit SnippetModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Gives the snippet the next id, appends it and returns the id.
    int add(Snippet snippet);
    void appendText(int id, const QString &chunk);
    void setText(int id, const QString &text);
    void setStatus(int id, const QString &status, const QString &error);
    void remove(int id);
    void clear();

    std::optional<int> find(int id) const;
    const Snippet *snippet(int id) const;
    bool hasRowTie(int blockRow) const;
    QList<int> idsForRow(int blockRow) const;
    // Cuts every tie to a paragraph row: a snippet still translating ends
    // "done" with the text it has, or "failed" without any.
    void detachParagraphs();

private:
    void announce(int row, const QList<int> &roles);

    QList<Snippet> m_rows;
    int m_nextId = 1;
};
