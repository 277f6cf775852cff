#pragma once

#include <QString>

namespace TestSupport {

// The folder of fixture files that ship with the tests.
QString dataDir();

// True when HOME and the XDG folders point below a temporary folder made for
// this test run, so that a test may write settings and caches freely.
bool isIsolated();

// Empties the settings store and removes its file and any ".corrupt" copy,
// so that each case starts from defaults.
void resetSettingsFile();

} // namespace TestSupport
