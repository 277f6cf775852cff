#pragma once

#include "core/deferredsettings.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>

class PaperController;

// The row of papers the reader has open. Exactly one of them, the active
// one, is loaded in the paper controller; the others are only remembered.
// The row is kept across runs. A tab whose file cannot be reached at the
// start (its folder is missing or may not be read: a drive or share not
// mounted) is held in the stored row without being shown, and comes back in
// its place, active if it was, at a start that finds the file again; a file
// whose folder is there without it is gone, and its tab is dropped.
class Tabs : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY tabsChanged)
    Q_PROPERTY(int activeIndex READ activeIndex NOTIFY activeIndexChanged)
    // What the start could not open, and where it is; empty for nothing.
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)

public:
    using TitleResolver = std::function<QString(const QUrl &)>;

    explicit Tabs(PaperController *paper, QObject *parent = nullptr);

    int count() const { return int(m_urls.size()); }
    int activeIndex() const { return m_activeIndex; }
    QString notice() const { return m_notice; }
    void setTitleResolver(TitleResolver resolver) { m_titleResolver = std::move(resolver); }

    Q_INVOKABLE QUrl urlAt(int idx) const;
    Q_INVOKABLE QString nameAt(int idx) const;
    Q_INVOKABLE void refreshTitles();
    Q_INVOKABLE void openPaper(const QUrl &url);
    Q_INVOKABLE void closePaper(int idx);
    Q_INVOKABLE void closeOthers(int idx);
    Q_INVOKABLE void closeAll();
    Q_INVOKABLE void activatePaper(int idx);
    // The row of the last run with its active paper opened: restoreRow()
    // then openActive(). False when no stored tab names a file that exists.
    Q_INVOKABLE bool restoreSession();
    // The row of the last run without opening anything, so that start-up can
    // show the window before the active paper loads.
    bool restoreRow();
    // Opens the active tab's paper in the paper controller.
    void openActive();

Q_SIGNALS:
    void tabsChanged();
    void activeIndexChanged();
    void paperClosed(const QUrl &url);
    void noticeChanged();

private:
    // A stored tab whose file is out of reach this run: it keeps its place
    // after the shown tab it followed (none: the row's start).
    struct HeldTab
    {
        QUrl url;
        QUrl after;
    };

    void onPdfSourceChanged();
    void saveSession();
    void setActive(int index);
    void holdBack(const QList<HeldTab> &held);

    QList<QUrl> m_urls;
    QList<HeldTab> m_held;
    // The held tab that was active, while the reader has chosen no other:
    // the tab opened in its place at the start does not take its role.
    QUrl m_heldActive;
    QString m_notice;
    int m_activeIndex = -1;
    QPointer<PaperController> m_paper;
    TitleResolver m_titleResolver;
    DeferredSettings m_settings;
};
