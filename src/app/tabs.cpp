/*
 * Keeps the row of open papers, its active index and the stored session in step with the paper
 * controller. Opening only asks the controller; the row grows when its pdfSourceChanged arrives.
 * Switching and closing go the other way: they change the row first and then tell the controller,
 * so its answer finds the row settled. Tabs whose files were out of reach at start are kept beside
 * the row, and saving weaves them back into their places.
 */
#include "app/tabs.h"

#include "paper/papercontroller.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace {

enum class Reach { Present, OutOfReach, Gone };

// Whether a stored tab's file is there. Where its folder is missing, or may
// not be looked into, the file is on a drive or share that is not mounted
// now, and may well come back; where the folder is there without it, the
// file was deleted or moved.
Reach reach(const QString &path)
{
    const QFileInfo file(path);
    if (file.exists())
        return Reach::Present;
    const QFileInfo folder(file.absolutePath());
    // On Unix, looking up a file needs execute permission on its folder. Without it exists() is
    // false even for a file that is there, so that answer must not count as Gone.
    if (!folder.isDir() || !folder.isReadable() || !folder.isExecutable())
        return Reach::OutOfReach;
    return Reach::Gone;
}

} // namespace

Tabs::Tabs(PaperController *paper, QObject *parent)
    : QObject(parent)
    , m_paper(paper)
{
    connect(paper, &PaperController::pdfSourceChanged, this, &Tabs::onPdfSourceChanged);
}

QUrl Tabs::urlAt(int idx) const
{
    return idx >= 0 && idx < m_urls.size() ? m_urls.at(idx) : QUrl();
}

// The resolver's title wins, then the file name. Only a name that looks like a checksum is
// replaced by a general text.
QString Tabs::nameAt(int idx) const
{
    if (idx < 0 || idx >= m_urls.size())
        return {};
    const QUrl url = m_urls.at(idx);
    if (m_titleResolver) {
        const QString title = m_titleResolver(url).trimmed();
        if (!title.isEmpty())
            return title;
    }
    const QString name = url.isLocalFile() ? QFileInfo(url.toLocalFile()).fileName() : url.fileName(QUrl::FullyDecoded);
    QString base = QFileInfo(name).completeBaseName();
    if (base.isEmpty())
        base = name;
    // Files kept in the content-addressed store are named by their checksum.
    static const QRegularExpression checksumName(
        QStringLiteral("^[0-9a-f]{32,}(\\.[A-Za-z0-9]+)?$"), QRegularExpression::CaseInsensitiveOption);
    // The last suffix is already off: 64 hex digits plus ".pdf" match, while "deadbeef.pdf" has
    // only 8 digits and keeps its name.
    if (checksumName.match(base).hasMatch())
        return tr("Untitled paper");
    return name;
}

// Names are worked out at each call and not stored, so a changed title needs this signal although
// the row is the same.
void Tabs::refreshTitles()
{
    Q_EMIT tabsChanged();
}

void Tabs::openPaper(const QUrl &url)
{
    // Papers are files on this computer; a web address would become a tab
    // that fails at every start.
    if (!url.isLocalFile() || !m_paper)
        return;
    m_paper->openPdf(url);
}

void Tabs::setActive(int index)
{
    if (index == m_activeIndex)
        return;
    // Moving to another tab ends the held tab's claim to be the active one. Opening the restored
    // paper at start-up sets the index it already has, returns above and leaves that claim
    // standing.
    m_heldActive.clear();
    m_activeIndex = index;
    Q_EMIT activeIndexChanged();
}

void Tabs::onPdfSourceChanged()
{
    if (!m_paper)
        return;
    const QUrl source = m_paper->pdfSource();
    // With nothing loaded the tabs stay in the row, but none is active. After closeAll() the index
    // is already -1, so nothing is saved twice.
    if (source.isEmpty()) {
        if (m_activeIndex != -1) {
            setActive(-1);
            saveSession();
        }
        return;
    }
    qsizetype position = m_urls.indexOf(source);
    if (position < 0) {
        m_urls.append(source);
        Q_EMIT tabsChanged();
        position = m_urls.size() - 1;
    }
    setActive(int(position));
    // A tab held back at the start whose file the reader opened again is
    // shown now: it is no longer held, nor said to be out of reach.
    const qsizetype heldBefore = m_held.size();
    m_held.removeIf([&source](const HeldTab &tab) { return tab.url == source; });
    // Builds the notice again from the tabs still held; with none left it becomes empty.
    if (m_held.size() != heldBefore)
        holdBack(m_held);
    saveSession();
}

void Tabs::activatePaper(int idx)
{
    if (idx < 0 || idx >= m_urls.size() || idx == m_activeIndex)
        return;
    setActive(idx);
    saveSession();
    if (m_paper)
        m_paper->openPdf(m_urls.at(idx));
}

void Tabs::closePaper(int idx)
{
    if (idx < 0 || idx >= m_urls.size())
        return;
    const QUrl removed = m_urls.takeAt(idx);
    const int oldActive = m_activeIndex;
    const int remaining = int(m_urls.size());
    // With A, B, C and C active (2), closing A gives 1, still C; closing C gives min(2, 1) = 1,
    // now B. Closing an active B leaves 1, now C: the index is the same but the paper is not, so
    // the load below depends on idx == oldActive.
    int newActive = oldActive;
    if (remaining == 0)
        newActive = -1;
    else if (idx == oldActive)
        newActive = std::min(idx, remaining - 1);
    else if (idx < oldActive)
        newActive = oldActive - 1;

    Q_EMIT tabsChanged();
    setActive(newActive);
    saveSession();
    if (m_paper) {
        if (remaining == 0)
            m_paper->clear();
        else if (idx == oldActive)
            m_paper->openPdf(m_urls.at(newActive));
    }
    // Sent last, when the row is stored and the controller has been told to leave the removed
    // paper.
    Q_EMIT paperClosed(removed);
}

void Tabs::closeOthers(int idx)
{
    if (idx < 0 || idx >= m_urls.size() || m_urls.size() == 1)
        return;
    const QUrl kept = m_urls.at(idx);
    QList<QUrl> removed = m_urls;
    removed.removeAt(idx);
    const int oldActive = m_activeIndex;
    m_urls = { kept };
    // Set directly and not through setActive(), so that row and index agree before either signal
    // goes out.
    m_activeIndex = 0;
    // Held tabs count among the others: left here, they would be stored again and return at a
    // later start.
    m_held.clear();
    m_heldActive.clear();
    Q_EMIT tabsChanged();
    if (oldActive != 0)
        Q_EMIT activeIndexChanged();
    saveSession();
    if (idx != oldActive && m_paper)
        m_paper->openPdf(kept);
    for (const QUrl &url : std::as_const(removed))
        Q_EMIT paperClosed(url);
}

void Tabs::closeAll()
{
    if (m_urls.isEmpty())
        return;
    const QList<QUrl> removed = m_urls;
    const int oldActive = m_activeIndex;
    m_urls.clear();
    m_activeIndex = -1;
    m_held.clear();
    m_heldActive.clear();
    Q_EMIT tabsChanged();
    if (oldActive != -1)
        Q_EMIT activeIndexChanged();
    saveSession();
    if (m_paper)
        m_paper->clear();
    for (const QUrl &url : removed)
        Q_EMIT paperClosed(url);
}

// Writes shown and held tabs as one row. With A and B shown, B active and X held after A, the row
// is A, X, B and the stored index is 2, although m_activeIndex is 1.
void Tabs::saveSession()
{
    QStringList urls;
    int active = -1;
    QList<bool> placed(m_held.size(), false);
    // Held tabs with the same neighbour keep their order, and the placed marks keep the last call
    // from writing one twice.
    const auto placeHeldAfter = [&](const QUrl &after, bool any) {
        for (qsizetype i = 0; i < m_held.size(); ++i) {
            if (placed.at(i) || (!any && m_held.at(i).after != after))
                continue;
            placed[i] = true;
            if (m_held.at(i).url == m_heldActive)
                active = int(urls.size());
            urls.append(m_held.at(i).url.toString());
        }
    };
    placeHeldAfter(QUrl(), false);
    for (qsizetype i = 0; i < m_urls.size(); ++i) {
        if (i == m_activeIndex && m_heldActive.isEmpty())
            active = int(urls.size());
        urls.append(m_urls.at(i).toString());
        placeHeldAfter(m_urls.at(i), false);
    }
    // Those whose neighbour was closed meanwhile end the row.
    placeHeldAfter(QUrl(), true);
    m_settings.setValue(QStringLiteral("tabs/urls"), urls);
    m_settings.setValue(QStringLiteral("tabs/active"), active);
}

bool Tabs::restoreSession()
{
    if (!restoreRow())
        return false;
    openActive();
    return true;
}

bool Tabs::restoreRow()
{
    const QStringList stored = m_settings.value(QStringLiteral("tabs/urls")).toStringList();
    if (stored.isEmpty())
        return false;
    int active = m_settings.value(QStringLiteral("tabs/active"), 0).toInt();
    if (active < 0 || active >= stored.size())
        active = 0;
    // Dropped and held tabs shift the positions, so the active tab is recognised by its text.
    const QString activeText = stored.at(active);

    QList<QUrl> urls;
    QList<HeldTab> held;
    int activePosition = -1;
    QUrl heldActive;
    for (const QString &text : stored) {
        const QUrl url(text, QUrl::TolerantMode);
        // One tab a file, also in a row stored twice over.
        if (!url.isLocalFile() || urls.contains(url)
            || std::any_of(held.cbegin(), held.cend(), [&url](const HeldTab &tab) { return tab.url == url; }))
            continue;
        switch (reach(url.toLocalFile())) {
        case Reach::Gone:
            continue;
        case Reach::OutOfReach:
            if (text == activeText && activePosition < 0 && heldActive.isEmpty())
                heldActive = url;
            // Held tabs in a row get the same shown neighbour; the order of the list keeps them
            // apart.
            held.append({ url, urls.isEmpty() ? QUrl() : urls.constLast() });
            continue;
        case Reach::Present:
            break;
        }
        if (text == activeText && activePosition < 0 && heldActive.isEmpty())
            activePosition = int(urls.size());
        urls.append(url);
    }
    m_held = held;
    m_heldActive = heldActive;
    // Nothing is saved on this path, so the stored row stays as it was until a later change of the
    // tabs.
    if (urls.isEmpty()) {
        holdBack(held);
        return false;
    }

    m_urls = urls;
    // If the active tab is held or gone, the first shown tab stands in. For a held one,
    // m_heldActive makes saveSession() still store that tab as active.
    m_activeIndex = activePosition < 0 ? 0 : activePosition;
    Q_EMIT tabsChanged();
    Q_EMIT activeIndexChanged();
    saveSession();
    // Said once the row it speaks of is there.
    holdBack(held);
    return true;
}

// Only the notice is set here; m_held is the caller's business. An empty list clears the notice.
void Tabs::holdBack(const QList<HeldTab> &held)
{
    QStringList lines;
    for (const HeldTab &tab : held) {
        const QFileInfo file(tab.url.toLocalFile());
        lines.append(tr("“%1” cannot be reached in %2 (is its drive or network share connected?). Its tab is kept "
                        "and comes back at the next start once the file is there again.")
                         .arg(file.fileName(), QDir::toNativeSeparators(file.absolutePath())));
    }
    const QString notice = lines.join(QLatin1Char('\n'));
    if (notice == m_notice)
        return;
    m_notice = notice;
    Q_EMIT noticeChanged();
}

void Tabs::openActive()
{
    if (m_paper && m_activeIndex >= 0 && m_activeIndex < m_urls.size())
        m_paper->openPdf(m_urls.at(m_activeIndex));
}
