#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSettings>
#include <QTimer>
#include <QUrl>

// Small pieces of window state that the screens remember between runs:
// pane visibility, widths and order, reading positions per paper, and the
// versions under which the tour and the changelog were last seen. Widths and
// positions arrive on every pixel of a drag or scroll, so they are written
// after the movement stops.
class LayoutSettings : public QObject
{
    Q_OBJECT

public:
    static constexpr int WidthDebounceMs = 300;
    static constexpr int PositionDebounceMs = 400;

    explicit LayoutSettings(QObject *parent = nullptr);
    // Writes what is still waiting in the debounce, so nothing set just
    // before quitting is lost.
    ~LayoutSettings() override;

    Q_INVOKABLE QString paneOrder() const;
    Q_INVOKABLE void setPaneOrder(const QString &csv);
    Q_INVOKABLE bool wizardSeen() const;
    Q_INVOKABLE QString wizardSeenVersion() const;
    Q_INVOKABLE void setWizardSeenVersion(const QString &version);
    Q_INVOKABLE void setWizardSeen(bool seen);
    Q_INVOKABLE QByteArray splitterState() const;
    Q_INVOKABLE void setSplitterState(const QByteArray &state);
    Q_INVOKABLE QString lastSeenVersion() const;
    Q_INVOKABLE void setLastSeenVersion(const QString &version);
    Q_INVOKABLE QString readChangelog(const QString &localeCode) const;
    Q_INVOKABLE QString readChangelog() const { return readChangelog(QString()); }
    Q_INVOKABLE bool paneVisible(const QString &name, bool defaultValue) const;
    Q_INVOKABLE void setPaneVisible(const QString &name, bool visible);
    Q_INVOKABLE double readingPosition(const QString &paperId) const;
    Q_INVOKABLE void setReadingPosition(const QString &paperId, double y);
    Q_INVOKABLE int paneWidth(const QString &name, int defaultWidth) const;
    Q_INVOKABLE void setPaneWidth(const QString &name, int width);
    // Where a file chooser starts: the folder the reader last opened or saved
    // a file in, while it exists; else the open paper's own folder, unless
    // the paper is the program's own copy (a project paper in its data
    // folder); else the home folder.
    Q_INVOKABLE QUrl chooserFolder(const QUrl &paperSource) const;
    // Remembers the folder of a file the reader chose (or the folder itself).
    Q_INVOKABLE void rememberChooserFolder(const QUrl &fileOrFolder);

    void flushPaneWidths();
    void flushReadingPositions();

private:
    void writeStringIfChanged(const QString &key, const QString &value);

    mutable QSettings m_store;
    QHash<QString, int> m_pendingWidths;
    QHash<QString, double> m_pendingPositions;
    QTimer m_widthTimer;
    QTimer m_positionTimer;
};
