/*
 * Keeps, for each object that joined, the ids of papers whose work is still only in memory, and
 * turns them into sorted lines for the reader. An object must join before its reports count; a
 * report replaces its earlier one, and its destruction removes the entry. changed() goes out only
 * when a stored list differs or a non-empty one goes. Titles are looked up when the lines are
 * built, not when a report comes in.
 */
#include "core/unsavedwork.h"

#include <QSet>

#include <algorithm>
#include <utility>

UnsavedWork::UnsavedWork(QObject *parent)
    : QObject(parent)
{ }

void UnsavedWork::join(QObject *keeper, Kind kind, std::function<void()> retry)
{
    if (!keeper)
        return;
    // Joining again replaces kind and retry but keeps the reported papers, and must not connect a
    // second time. The handler uses the pointer only as a key, since the keeper is already being
    // destroyed.
    if (!m_keepers.contains(keeper))
        connect(keeper, &QObject::destroyed, this, [this, keeper] { leave(keeper); });
    Keeper &joined = m_keepers[keeper];
    joined.kind = kind;
    joined.retry = std::move(retry);
}

void UnsavedWork::report(QObject *keeper, QStringList leftPapers, const QString &openPaper)
{
    QStringList paperIds = std::move(leftPapers);
    if (!openPaper.isEmpty() && !paperIds.contains(openPaper))
        paperIds.append(openPaper);
    // Sorted, so that the same papers in another order compare equal and raise no signal.
    paperIds.sort();
    const auto it = m_keepers.find(keeper);
    if (it == m_keepers.end() || it->paperIds == paperIds)
        return;
    it->paperIds = paperIds;
    Q_EMIT changed();
}

void UnsavedWork::leave(QObject *keeper)
{
    const auto it = m_keepers.constFind(keeper);
    if (it == m_keepers.cend())
        return;
    const bool reported = !it->paperIds.isEmpty();
    m_keepers.erase(it);
    if (reported)
        Q_EMIT changed();
}

bool UnsavedWork::isEmpty() const
{
    return std::all_of(m_keepers.cbegin(), m_keepers.cend(), [](const Keeper &k) { return k.paperIds.isEmpty(); });
}

QStringList UnsavedWork::lines() const
{
    // Two keepers of one kind may hold the same paper; it gets one line. Papers of one kind that
    // share a title fall together too.
    QSet<std::pair<int, QString>> seen;
    QList<std::pair<int, QString>> entries;
    for (const Keeper &keeper : m_keepers) {
        for (const QString &paperId : keeper.paperIds) {
            QString title = m_titleOf ? m_titleOf(paperId) : QString();
            if (title.isEmpty())
                title = tr("paper %1").arg(paperId.left(8));
            const std::pair<int, QString> entry { int(keeper.kind), title };
            if (!seen.contains(entry)) {
                seen.insert(entry);
                entries.append(entry);
            }
        }
    }
    // The hash has no fixed order; sorting goes by the order of Kind, then by title.
    std::sort(entries.begin(), entries.end());
    QStringList said;
    for (const auto &[kind, title] : std::as_const(entries)) {
        switch (Kind(kind)) {
        case Kind::Translations:
            said << tr("Translations of %1").arg(title);
            break;
        case Kind::Outlines:
            said << tr("The outline of %1").arg(title);
            break;
        case Kind::Chat:
            said << tr("The chat about %1").arg(title);
            break;
        case Kind::Paragraphs:
            said << tr("The paragraphs of %1").arg(title);
            break;
        case Kind::PageReads:
            said << tr("Page reads of %1").arg(title);
            break;
        }
    }
    return said;
}

bool UnsavedWork::retry()
{
    // A copy: a retry may make a keeper go, or another join.
    const QList<QObject *> keepers = m_keepers.keys();
    for (QObject *keeper : keepers) {
        const auto it = m_keepers.constFind(keeper);
        if (it == m_keepers.cend() || !it->retry)
            continue;
        // Called through a copy, because a retry that makes its keeper go erases the entry and the
        // function in it.
        const std::function<void()> retry = it->retry;
        retry();
    }
    return !isEmpty();
}
