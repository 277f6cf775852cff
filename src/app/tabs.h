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
// The row is kept across runs.
class Tabs : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY tabsChanged)
    Q_PROPERTY(int activeIndex READ activeIndex NOTIFY activeIndexChanged)

public:
    using TitleResolver = std::function<QString(const QUrl &)>;

    explicit Tabs(PaperController *paper, QObject *parent = nullptr);

    int count() const { return int(m_urls.size()); }
    int activeIndex() const { return m_activeIndex; }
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

private:
    void onPdfSourceChanged();
    void saveSession();
    void setActive(int index);

    QList<QUrl> m_urls;
    int m_activeIndex = -1;
    QPointer<PaperController> m_paper;
    TitleResolver m_titleResolver;
    DeferredSettings m_settings;
};
