#pragma once

#include <QString>

// Remote desktop sessions render badly with the hardware scene graph, so the
// program can fall back to the software renderer. The choice is taken before
// the application object exists, so that Qt Quick sees the environment.

// True when the platform reports a remote desktop session. Only Windows can
// tell; elsewhere the answer is "not remote".
bool platformReportsRemoteSession();

// "on" forces remote, "off" forces local, anything else (including "auto"
// and other letter cases) follows the platform's answer.
bool isRemoteSessionMode(const QString &mode, bool platformRemote);

// Reads "ui/remoteMode" (default "auto") through a default QSettings; when
// remote, sets the remote-rendering flag and QT_QUICK_BACKEND=software and
// QSG_RENDER_LOOP=basic, each unless already present.
void applyRemoteSessionMode();

// The process-wide remote-rendering flag, false until applyRemoteSessionMode
// decides.
bool remoteRenderingActive();
