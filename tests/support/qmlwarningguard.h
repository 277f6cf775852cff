#pragma once

#include <QStringList>

class QQmlEngine;
class QRegularExpression;

// Makes a Qt Quick test run fail on any warning or error the QML engine
// reports: a binding, reference or type error, a failed import, a
// console.warn(). One raised inside a test function fails that function; one
// raised while a test file loads or after its functions ran is kept and fails
// the run when it ends (finish()).
namespace QmlWarningGuard {

// Puts the guard in front of the message handler in use (QtTest's, which
// still prints every message). Safe to call once per engine.
void install(QQmlEngine *engine);

// A warning Qt itself raises on its own schedule, not the code under test:
// matching ones are printed but fail nothing. Keep the pattern narrow.
void tolerate(const QRegularExpression &pattern);

// The QML warnings raised outside any test function so far.
QStringList strayWarnings();

// Call from the set-up's cleanupTestCase(): with stray warnings it prints
// them and ends the process with a failing exit status.
void finish();

} // namespace QmlWarningGuard
