#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class QAbstractItemModel;

// Every program linked with the test support starts isolated, before main():
// QStandardPaths runs in test mode, and HOME and the XDG folders point into a
// temporary folder of the run (the one tests/support/isolated-run.sh made, or,
// for a test started by hand, one made here and removed at exit). A program
// whose writable locations are not inside that folder stops at once, so no
// test can read or delete the user's settings, caches or pending tasks.
namespace TestSupport {

// The folder of fixture files that ship with the tests.
QString dataDir();

// True when HOME and the XDG folders point below a temporary folder made for
// this test run, so that a test may write settings and caches freely.
bool isIsolated();

// Empties the settings store and removes its file and any ".corrupt" copy,
// so that each case starts from defaults.
void resetSettingsFile();

// Every row of a list model with the value of each of its roles, in row
// order: two models that show the same thing compare equal.
QStringList shownRows(const QAbstractItemModel &model);

// What the file at path holds; empty when it cannot be read, so that a
// file that is gone or shut off compares unequal to what it held.
QByteArray bytesIn(const QString &path);

} // namespace TestSupport
