#pragma once

#include <QFileInfo>
#include <QObject>
#include <QUrl>

#include <functional>

class ApiClient;
class LibraryDb;
class ProjectController;
class SyncEngine;

// Content-addressed PDF files of library items. Not built yet: no item has
// a file, so opening one reports that its PDF is not available.
class FileSyncService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)

public:
    FileSyncService(
        ApiClient *api, LibraryDb *db, ProjectController *projects, SyncEngine *sync, QObject *parent = nullptr)
        : QObject(parent)
    {
        Q_UNUSED(api);
        Q_UNUSED(db);
        Q_UNUSED(projects);
        Q_UNUSED(sync);
    }

    QString status() const { return m_status; }

    Q_INVOKABLE QString titleForFile(const QString &localPath) const
    {
        Q_UNUSED(localPath);
        return {};
    }
    Q_INVOKABLE void openItem(const QString &itemId, const QString &localPath)
    {
        Q_UNUSED(itemId);
        Q_UNUSED(localPath);
        m_status = tr("This paper's PDF isn't available yet.");
        Q_EMIT statusChanged();
    }

    using FileCallback = std::function<void(bool ok, const QString &path, const QString &error)>;
    // Answers at once with the item's local file when its path (plain or a
    // "file:" URL) names one; no item has a stored copy yet.
    void ensureLocalFile(const QString &itemId, const QString &localPath, const FileCallback &callback)
    {
        Q_UNUSED(itemId);
        const QString path = localPath.startsWith(QLatin1String("file:")) ? QUrl(localPath).toLocalFile() : localPath;
        if (!path.isEmpty() && QFileInfo(path).isFile())
            callback(true, path, QString());
        else
            callback(false, QString(), tr("This paper's PDF isn't available yet."));
    }

Q_SIGNALS:
    void openReady(const QString &url);
    void statusChanged();

private:
    QString m_status;
};
