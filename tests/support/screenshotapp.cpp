#include "screenshotapp.h"

#include "memorysecretstore.h"

#include "app/appservices.h"
#include "core/jsonsettingsformat.h"

#include <QColor>
#include <QGuiApplication>
#include <QPalette>
#include <QQuickStyle>

namespace ScreenshotApp {

void prepare(QGuiApplication &app, bool dark)
{
    if (dark) {
        QPalette palette = app.palette();
        palette.setColor(QPalette::Window, QColor(0x1e, 0x1f, 0x22));
        palette.setColor(QPalette::WindowText, QColor(0xe6, 0xe6, 0xe6));
        app.setPalette(palette);
    }
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    configureSettingsStore();
    MemorySecretStore::install();
    AppServices::registerQmlTypes();
}

} // namespace ScreenshotApp
