#include "library/librarydb.h"
#include "qmlservicessetup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtQuickTest>

// The run's library file holds text, not a database: the store refuses it
// and leaves it as it is, and the window has to say why the library is empty.
class Setup : public QmlServicesSetup
{
    Q_OBJECT

public Q_SLOTS:
    void applicationAvailable()
    {
        QmlServicesSetup::applicationAvailable();
        const QString path = LibraryDb::defaultFilePath();
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArrayLiteral("These are notes, not a library.\n")) < 0)
            qFatal("the unusable library file could not be written");
    }

protected:
    void addHelpers(QQmlEngine *, Settings *, AppServices *) override { }
};

QUICK_TEST_MAIN_WITH_SETUP(vellora_unusablestore, Setup)

#include "setup.moc"
