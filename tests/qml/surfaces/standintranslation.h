/*
 * Declares a snippet list model and two service objects that QML reads through properties and
 * drives through invokable methods. The setters store plain values and emit the notify signal of
 * what they touch, which is what makes bindings read again. The snippet model is a member of the
 * translation object, so it lives as long as its owner and reports row changes through its own
 * model signals.
 */
#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QObject>
#include <QString>

// The snippet rows of selection translations, with the roles the translation
// service gives them.
class StandInSnippetModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role {
        // Starts above the roles Qt keeps for itself, and the rest count up from here. A new role
        // also needs a case in data() and a name in roleNames() before QML can read it.
        SnippetIdRole = Qt::UserRole + 1,
        SourceRole,
        TextRole,
        StatusRole,
        ErrorRole,
        ParagraphRole,
        BlockRowRole,
    };

    struct Row
    {
        // StandInTranslation counts its ids from 1, so this default does not clash with a row it
        // has added.
        int snippetId = 0;
        QString source;
        QString text;
        QString status;
        QString error;
        // translateSelection sets neither this nor blockRow, so its rows report false and -1 for
        // these two roles.
        bool paragraph = false;
        int blockRow = -1;
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Returns the id found in the row, not its position. Ids are not checked for duplicates: with
    // two equal ids, remove() and update() reach the earlier row.
    int append(const Row &row);
    bool remove(int snippetId);
    // Replaces status, text and error together, so an empty argument clears the old value. An
    // unknown id returns false and emits nothing.
    bool update(int snippetId, const QString &status, const QString &text, const QString &error);
    void clear();

private:
    int indexOf(int snippetId) const;

    QList<Row> m_rows;
};

// The translation service as the reading surfaces see it: progress counters
// and a notice the tests set, a snippet model, and a record of what was asked
// for.
class StandInTranslation : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool busy READ isBusy NOTIFY busyChanged)
    Q_PROPERTY(int doneCount READ doneCount NOTIFY progressChanged)
    Q_PROPERTY(int totalCount READ totalCount NOTIFY progressChanged)
    Q_PROPERTY(int failedCount READ failedCount NOTIFY progressChanged)
    Q_PROPERTY(int backgroundPapers READ backgroundPapers NOTIFY progressChanged)
    Q_PROPERTY(QString lastError READ lastError NOTIFY lastErrorChanged)
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)
    Q_PROPERTY(QAbstractListModel *snippets READ snippets CONSTANT)
    Q_PROPERTY(QList<int> translatedRows READ translatedRows NOTIFY requestsChanged)
    Q_PROPERTY(QStringList selectionRequests READ selectionRequests NOTIFY requestsChanged)
    Q_PROPERTY(QString defaultSystemPrompt READ defaultSystemPrompt CONSTANT)

public:
    QString defaultSystemPrompt() const { return QStringLiteral("Translate into {{lang}}."); }
    using QObject::QObject;

    bool isBusy() const { return m_busy; }
    int doneCount() const { return m_done; }
    int totalCount() const { return m_total; }
    int failedCount() const { return m_failed; }
    int backgroundPapers() const { return m_background; }
    QString lastError() const { return QString(); }
    QString notice() const { return m_notice; }
    // The pointer stays the same for the life of this object, which is why the property is
    // CONSTANT. This object keeps ownership.
    QAbstractListModel *snippets() { return &m_snippets; }
    QList<int> translatedRows() const { return m_translatedRows; }
    QStringList selectionRequests() const { return m_selectionRequests; }

    // The counters are stored as given, with no check that done and failed fit within total.
    Q_INVOKABLE void setProgress(bool busy, int done, int total, int failed, int background);
    Q_INVOKABLE void translateBlock(int row);
    // Returns the id to pass to updateSnippet and closeSnippet, or -1 when the text is blank.
    Q_INVOKABLE int translateSelection(const QString &text, int page);
    Q_INVOKABLE void closeSnippet(int snippetId);
    Q_INVOKABLE void updateSnippet(int snippetId, const QString &status, const QString &text, const QString &error);
    Q_INVOKABLE void setNotice(const QString &notice);
    // Goes through setNotice, so dismissing a notice that is already empty emits nothing.
    Q_INVOKABLE void dismissNotice() { setNotice(QString()); }
    Q_INVOKABLE void reset();

Q_SIGNALS:
    void busyChanged();
    void progressChanged();
    void lastErrorChanged();
    void noticeChanged();
    void requestsChanged();

private:
    StandInSnippetModel m_snippets;
    bool m_busy = false;
    int m_done = 0;
    int m_total = 0;
    int m_failed = 0;
    int m_background = 0;
    int m_nextId = 1;
    QString m_notice;
    QList<int> m_translatedRows;
    QStringList m_selectionRequests;
};

// The sharing service's labels for the paragraph pane, set by the tests.
class StandInPaperSync : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString blocksOriginLabel READ blocksOriginLabel NOTIFY stateChanged)
    Q_PROPERTY(bool blocksOriginNamed READ isBlocksOriginNamed NOTIFY stateChanged)
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)

public:
    using QObject::QObject;

    QString blocksOriginLabel() const { return m_label; }
    bool isBlocksOriginNamed() const { return m_named; }
    QString notice() const { return m_notice; }

    // The default for named lets QML call this with two arguments.
    Q_INVOKABLE void setLabels(const QString &originLabel, const QString &notice, bool named = true);
    Q_INVOKABLE void dismissNotice();

Q_SIGNALS:
    void stateChanged();
    void noticeChanged();

private:
    QString m_label;
    bool m_named = true;
    QString m_notice;
};
