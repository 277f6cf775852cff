/*
 * Sets up process-wide state in one call, to be made before any QML is loaded.
 */
#include "screenshotapp.h"

#include "darkpalette.h"
#include "memorysecretstore.h"

#include "app/appservices.h"
#include "core/jsonsettingsformat.h"

#include <QGuiApplication>
#include <QQuickStyle>

namespace ScreenshotApp {

void prepare(QGuiApplication &app, bool dark)
{
    if (dark)
        applyDarkPalette(app);
    // Qt Quick Controls ignores a style set after its QML is loaded.
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    configureSettingsStore();
    MemorySecretStore::install();
    AppServices::registerQmlTypes();
}

} // namespace ScreenshotApp
