#pragma once

class QGuiApplication;

namespace ScreenshotApp {

// What the screenshot tools set up before their services: the Fusion style,
// the settings store, an in-memory secret store and the QML types. With dark,
// the window palette is dark and the theme follows it.
void prepare(QGuiApplication &app, bool dark);

} // namespace ScreenshotApp
