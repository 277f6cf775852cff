/*
 * Imitates a paper controller and a row of tabs with in-memory fields and no real document behind
 * them. A test calls the invokable setters, which store the value and then emit the signal of the
 * properties concerned, so bindings see the new state. Some actions are only counted or listed,
 * for a test to read afterwards.
 */
#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>

// Stand-ins for the paper controller and the tab row, which the window reads
// but which are not part of this test's tree. They carry only what the
// window touches, with setters the tests drive.
class StandInPaperController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QUrl pdfSource READ pdfSource NOTIFY pdfSourceChanged)
    Q_PROPERTY(QString pdfPassword READ pdfPassword NOTIFY pdfPasswordChanged)
    Q_PROPERTY(QString fileName READ fileName NOTIFY pdfSourceChanged)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString errorString READ errorString NOTIFY statusChanged)
    Q_PROPERTY(QString lastPassword READ lastPassword CONSTANT)
    Q_PROPERTY(int clearCount READ clearCount CONSTANT)
    // No paper of a library is ever open here.
    Q_PROPERTY(QString paperId READ paperId CONSTANT)

public:
    // setStatus() takes these as plain numbers, so a test may pass 2 for Ready.
    enum Status { Empty = 0, Loading = 1, Ready = 2, Error = 3 };
    Q_ENUM(Status)

    using QObject::QObject;

    QUrl pdfSource() const { return m_source; }
    QString pdfPassword() const { return m_password; }
    QString fileName() const { return m_fileName; }
    Status status() const { return m_status; }
    QString errorString() const { return m_error; }
    // Same value as pdfPassword, but declared CONSTANT: meant for a direct read in a test, since a
    // binding would not follow it.
    QString lastPassword() const { return m_password; }
    int clearCount() const { return m_clears; }
    QString paperId() const { return {}; }
    Q_INVOKABLE bool isCurrentFile(const QString &path) const
    {
        // No method here assigns m_source, so its local path is empty; without the first check an
        // empty path would match it.
        return !path.isEmpty() && path == m_source.toLocalFile();
    }

    Q_INVOKABLE void setFileName(const QString &name)
    {
        // fileName is announced by pdfSourceChanged, so that signal goes out although the URL is
        // unchanged.
        m_fileName = name;
        Q_EMIT pdfSourceChanged();
    }
    Q_INVOKABLE void setStatus(int status, const QString &error = QString())
    {
        // The number is cast without a range check. Leaving out the error clears the earlier one:
        // after setStatus(3, "x"), setStatus(2) leaves errorString empty.
        m_status = Status(status);
        m_error = error;
        Q_EMIT statusChanged();
    }
    Q_INVOKABLE void requirePassword() { Q_EMIT passwordRequired(); }
    Q_INVOKABLE void setPassword(const QString &password)
    {
        m_password = password;
        Q_EMIT pdfPasswordChanged();
    }
    Q_INVOKABLE void clear()
    {
        // Counts the call and drops the file name; status, error and password stay as they were.
        ++m_clears;
        m_fileName.clear();
        Q_EMIT pdfSourceChanged();
    }
    Q_INVOKABLE bool exportExtractedText(const QUrl &dest)
    {
        Q_UNUSED(dest);
        // Reports that no export was started, and extractedTextExported is not emitted.
        return false;
    }

Q_SIGNALS:
    void extractedTextExported(bool ok, const QString &error);
    void pdfSourceChanged();
    void pdfPasswordChanged();
    void statusChanged();
    void passwordRequired();

private:
    QUrl m_source;
    QString m_password;
    QString m_fileName;
    Status m_status = Empty;
    QString m_error;
    int m_clears = 0;
};

class StandInTabs : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY tabsChanged)
    Q_PROPERTY(int activeIndex READ activeIndex NOTIFY activeIndexChanged)
    Q_PROPERTY(QStringList closed READ closed CONSTANT)
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)

public:
    using QObject::QObject;

    int count() const { return int(m_names.size()); }
    QString notice() const { return {}; }
    int activeIndex() const { return m_active; }
    QStringList closed() const { return m_closed; }

    // An index out of range gives an empty string.
    Q_INVOKABLE QString nameAt(int index) const { return m_names.value(index); }

    // Replaces the names; the count may stay the same, as after a sync.
    Q_INVOKABLE void setTabs(const QStringList &names, int active)
    {
        m_names = names;
        Q_EMIT tabsChanged();
        if (active != m_active) {
            m_active = active;
            Q_EMIT activeIndexChanged();
        }
    }
    Q_INVOKABLE void closePaper(int index)
    {
        // An index out of range changes nothing and emits nothing.
        if (index < 0 || index >= m_names.size())
            return;
        m_closed.append(m_names.takeAt(index));
        // The tab that takes the closed one's place becomes active, or the new last one: of three
        // tabs, closing 2 gives min(2, 1) = 1 and closing 0 gives 0. Closing the only tab gives
        // -1.
        m_active = m_names.isEmpty() ? -1 : qMin(index, int(m_names.size()) - 1);
        // Emitted after names and index are both updated, so a handler never sees an index past
        // the end.
        Q_EMIT tabsChanged();
        Q_EMIT activeIndexChanged();
    }
    Q_INVOKABLE void openPaper(const QUrl &url) { Q_UNUSED(url); }

Q_SIGNALS:
    void tabsChanged();
    void activeIndexChanged();
    void noticeChanged();

private:
    QStringList m_names;
    int m_active = -1;
    QStringList m_closed;
};
