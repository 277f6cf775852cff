#pragma once

#include <functional>

class QObject;
class QQuickWindow;

// How long work held back for the window's first frame waits at most: a
// window that is never exposed (minimised at start, or on a platform that
// draws nothing) must not keep it back for good.
inline constexpr int firstFrameWaitMs = 3000;

// Runs the work once, from the event loop, after the window has put its first
// frame on screen, or after firstFrameWaitMs when no frame comes; not at all
// once the context object is gone. Without a window the work runs from the
// event loop at once.
void afterFirstFrame(QQuickWindow *window, QObject *context, std::function<void()> work);
