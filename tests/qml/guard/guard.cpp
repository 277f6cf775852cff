#include "qmlwarningguard.h"

#include <QQmlEngine>
#include <QtQuickTest>

// The warning guard itself: runs the one QML file it is given, which raises
// a QML warning; the run must fail.
class Setup : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    void qmlEngineAvailable(QQmlEngine *engine) { QmlWarningGuard::install(engine); }
    void cleanupTestCase() { QmlWarningGuard::finish(); }
};

QUICK_TEST_MAIN_WITH_SETUP(vellora_qmlguard, Setup)

#include "guard.moc"
