#pragma once

class QQuickWindow;

// The main window's size, position and visibility live in the settings group
// "window". Only the windowed state stores a size and position, so that a
// window closed while maximised reopens maximised over its last windowed size.

// Interval of the save timer: a burst of changes is written once, this long
// after its last change.
inline constexpr int windowGeometrySaveDelayMs = 250;

// Restores the stored geometry, fitted with the window's frame into the
// usable area of one screen (the declared size too, when nothing is stored),
// shows the window (windowed unless maximised or full screen was stored) and
// only then starts saving its changes.
void restoreWindowGeometry(QQuickWindow *window);

// Writes the window's visibility, and for a windowed window its size and
// position, to the group "window".
void saveWindowGeometry(QQuickWindow *window);
