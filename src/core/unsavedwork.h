#pragma once

#include <QHash>
#include <QObject>
#include <QStringList>

#include <functional>

// The work of this run that no file can take now: translations, outlines,
// chats, paragraph splits and page reads held only in memory, by
// paper. Each cache keeps its report current; closing the window first has every cache try its
// writes again, then names what is still unsaved, so that the reader can
// free the folder and try again, or quit knowing what is lost.
class UnsavedWork : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList lines READ lines NOTIFY changed)

public:
    enum class Kind { Translations, Outlines, Chat, Paragraphs, PageReads };
    // A paper's title for the reader; empty for none known.
    using TitleOf = std::function<QString(const QString &paperId)>;

    explicit UnsavedWork(QObject *parent = nullptr);

    // A cache that reports: retry writes what it holds now, as far as it can.
    // It withdraws when it goes.
    void join(QObject *keeper, Kind kind, std::function<void()> retry);
    // The papers whose work the keeper holds only in memory now: those it
    // left with work no file took, and the open one (empty for none); no
    // paper withdraws its report.
    void report(QObject *keeper, QStringList leftPapers, const QString &openPaper);
    void setTitles(TitleOf titleOf) { m_titleOf = std::move(titleOf); }

    bool isEmpty() const;
    // One line per kind and paper, as "Translations of <title>", in a fixed order.
    QStringList lines() const;

    // Every cache tries its writes again now; answers whether work is still unsaved.
    Q_INVOKABLE bool retry();

Q_SIGNALS:
    void changed();

private:
    struct Keeper
    {
        Kind kind = Kind::Translations;
        std::function<void()> retry;
        QStringList paperIds;
    };

    void leave(QObject *keeper);

    QHash<QObject *, Keeper> m_keepers;
    TitleOf m_titleOf;
};
