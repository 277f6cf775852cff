#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

class PaperController;

// Holds work that reads the open paper's paragraphs while the paper is being
// split, when the list shows none of them, and lets it go once the split has
// ended (it landed, or the split before came back), with the list in place.
// Past its bound, a wait lets the work go as not ended.
class SplitWait : public QObject
{
    Q_OBJECT

public:
    // Work waits for as long as the split runs.
    static constexpr int NoBound = -1;

    SplitWait(PaperController *paper, int boundMs, QObject *parent = nullptr);

    bool isSplitting() const;
    bool isHolding() const { return !m_held.isEmpty(); }
    // then(true) runs once the split has ended, then(false) once the bound
    // has passed since the first work held; all held work goes together, in
    // the order it came.
    void hold(std::function<void(bool ended)> then);
    // Drops the held work without running it.
    void clear();
    void setBound(int ms);

private:
    void onSplitChanged();
    void release(bool ended);

    QPointer<PaperController> m_paper;
    QList<std::function<void(bool)>> m_held;
    QTimer m_bound;
    bool m_bounded = false;
};
