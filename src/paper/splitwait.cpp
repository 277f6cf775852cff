#include "paper/splitwait.h"

#include "paper/papercontroller.h"

#include <utility>

SplitWait::SplitWait(PaperController *paper, int boundMs, QObject *parent)
    : QObject(parent)
    , m_paper(paper)
{
    m_bound.setSingleShot(true);
    setBound(boundMs);
    connect(&m_bound, &QTimer::timeout, this, [this] { release(false); });
    // Queued: the split has landed in the list, and those who follow it (the
    // outline finding its sections) have seen it, once the signal's emitter
    // is done.
    if (paper)
        connect(paper, &PaperController::extractingChanged, this, &SplitWait::onSplitChanged, Qt::QueuedConnection);
}

void SplitWait::setBound(int ms)
{
    m_bounded = ms != NoBound;
    if (m_bounded)
        m_bound.setInterval(ms);
}

bool SplitWait::isSplitting() const
{
    return m_paper && m_paper->isExtracting();
}

void SplitWait::hold(std::function<void(bool)> then)
{
    m_held.append(std::move(then));
    if (m_bounded && !m_bound.isActive())
        m_bound.start();
}

void SplitWait::clear()
{
    m_held.clear();
    m_bound.stop();
}

void SplitWait::onSplitChanged()
{
    if (m_held.isEmpty() || !m_paper || m_paper->isExtracting())
        return;
    release(true);
}

void SplitWait::release(bool ended)
{
    m_bound.stop();
    // The work let go may find the paper being split again and be held anew:
    // all of it is taken before any runs.
    const QList<std::function<void(bool)>> held = std::exchange(m_held, {});
    for (const std::function<void(bool)> &then : held)
        then(ended);
}
