#pragma once

#include "chat/chatmodel.h"
#include "chat/codehighlighter.h"
#include "chat/markdownrenderer.h"
#include "chat/replyitempieces.h"

#include <QAbstractListModel>
#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <optional>

// A streaming reply cut into pieces (see replypieces.h) as a view shows it:
// only the pieces in or near the visible band are rows, each rendered when it
// becomes one and forgotten when it leaves. A piece is placed by the heights
// of the pieces before it, measured once laid out, else estimated from its
// length, so a reply of any length makes a bounded number of items and holds
// the HTML of those alone. The text after the last piece is the tail,
// rendered again at each refresh.
//
// A finished reply is shown the same way as its typed items (typed: true,
// see replyitempieces.h): its text, code and display math items are pieces,
// a long code block a run of parts, each rendered only when near the view.
//
// The text is read from its source (a row of a chat model, or a property of
// an object) at each refresh and let go, never held: a copy kept between
// chunks would make every append copy the whole reply.
class ReplyPieceModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(MarkdownRenderer *renderer READ renderer WRITE setRenderer NOTIFY rendererChanged)
    Q_PROPERTY(QColor ink READ ink WRITE setInk NOTIFY inkChanged)
    Q_PROPERTY(ChatModel *rows READ rows WRITE setRows NOTIFY sourceChanged)
    Q_PROPERTY(int row READ row WRITE setRow NOTIFY sourceChanged)
    Q_PROPERTY(QObject *source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(QString sourceProperty READ sourceProperty WRITE setSourceProperty NOTIFY sourceChanged)
    Q_PROPERTY(bool typed READ isTyped WRITE setTyped NOTIFY typedChanged)
    Q_PROPERTY(int pieceCount READ pieceCount NOTIFY piecesChanged)
    Q_PROPERTY(int settledLength READ settledLength NOTIFY piecesChanged)
    Q_PROPERTY(int textLength READ textLength NOTIFY tailChanged)
    Q_PROPERTY(QString tailHtml READ tailHtml NOTIFY tailChanged)
    Q_PROPERTY(qreal contentHeight READ contentHeight NOTIFY contentHeightChanged)

public:
    enum Role {
        HtmlRole = Qt::UserRole + 1,
        TopRole,
        PieceRole,
        // Typed pieces: "text", "code" or "math" (a streaming piece is text).
        TypeRole,
        LanguageRole,
        // Code: the whole block's source, in its first part only (what its
        // Copy button copies); math: the LaTeX.
        SourceRole,
        DataUrlRole,
        // Whether the piece starts and ends its item (a code part may not).
        FirstPartRole,
        LastPartRole,
    };
    Q_ENUM(Role)

    // The most text settled into pieces in one refresh; more asks for another.
    static constexpr qsizetype SettleBudget = 1024 * 1024;

    explicit ReplyPieceModel(QObject *parent = nullptr);
    ~ReplyPieceModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    MarkdownRenderer *renderer() const { return m_renderer; }
    void setRenderer(MarkdownRenderer *renderer);
    QColor ink() const { return m_ink; }
    void setInk(const QColor &ink);
    // The source: the content of a row of a chat model, or else the string
    // property of an object.
    ChatModel *rows() const { return m_rows; }
    void setRows(ChatModel *rows);
    int row() const { return m_row; }
    void setRow(int row);
    QObject *source() const { return m_source; }
    void setSource(QObject *source);
    QString sourceProperty() const { return m_sourceProperty; }
    void setSourceProperty(const QString &name);
    bool isTyped() const { return m_typed; }
    void setTyped(bool typed);

    int pieceCount() const { return int(m_pieces.size()); }
    int settledLength() const;
    int textLength() const { return int(m_textLength); }
    QString tailHtml() const { return m_tailHtml; }
    qreal contentHeight() const;

    // Reads the text, settles what has grown long enough into pieces and
    // renders the tail. A text that does not go on from the pieces starts
    // them again.
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void reset();
    // The band of the pieces' own coordinates to have as rows.
    Q_INVOKABLE void setView(qreal top, qreal bottom);
    // The width the pieces are laid out at: heights measured at another width
    // become estimates. No piece is a row before there is one.
    Q_INVOKABLE void setLayoutWidth(qreal width);
    Q_INVOKABLE void setPieceHeight(int piece, qreal height);
    // The Markdown of one piece, as rendered.
    Q_INVOKABLE QString pieceSource(int piece) const;

Q_SIGNALS:
    void rendererChanged();
    void inkChanged();
    void sourceChanged();
    void typedChanged();
    // The source's text changed: a refresh would show it. Emitted at most
    // once a frame however fast the source changes.
    void textChanged();
    void piecesChanged();
    void tailChanged();
    void contentHeightChanged();
    // There is more to settle than one refresh takes.
    void moreToSettle();

private Q_SLOTS:
    void sourceNotified();

private:
    struct Piece
    {
        ReplyItemPiece item;
        qreal height = 0;
        bool measured = false;
        // A code part: where the highlighter's scan stands at its start, once
        // the parts before it were scanned.
        mutable std::optional<CodeHighlighter::ScanState> scan;
    };

    QString currentText() const;
    void connectSource();
    qreal estimatedHeight(qsizetype length) const;
    void updateTops() const;
    // The rows shown from this piece on take their new tops at once: the
    // frame drawn next may come before the window is updated, and would show
    // them over the piece above or apart from it.
    void moveShownRows(int fromPiece);
    void scheduleWindow();
    void updateWindow();
    void setTail(const QString &html, qsizetype textLength);
    void cutTyped();
    void appendPieces(const QString &text, QList<Piece> pieces);
    QString rendered(int row) const;
    QString renderPiece(int piece, const QString &text) const;
    QString highlightPart(int piece, const QString &text) const;
    QString codeSource(int piece, const QString &text) const;

    QPointer<MarkdownRenderer> m_renderer;
    QColor m_ink;
    QPointer<ChatModel> m_rows;
    int m_row = -1;
    QPointer<QObject> m_source;
    QString m_sourceProperty;
    bool m_typed = false;
    QList<QMetaObject::Connection> m_sourceConnections;

    QList<Piece> m_pieces;
    QString m_settledTail; // the last characters of the pieces' text
    QString m_tailHtml;
    qsizetype m_textLength = 0;
    mutable QList<qreal> m_tops; // where each piece starts; one more: the end
    mutable bool m_topsDirty = false;
    qreal m_layoutWidth = 0;
    qreal m_measuredHeight = 0;
    qsizetype m_measuredLength = 0;

    qreal m_viewTop = 0;
    qreal m_viewBottom = 0;
    // The pieces shown as rows: [m_first, m_first + m_html.size()).
    int m_first = 0;
    // What each row shows, rendered when first asked for: the HTML of a text
    // piece or code part, the image of a formula.
    mutable QList<QString> m_html;
    QTimer m_windowTimer;
    QTimer m_notifyTimer;
};
