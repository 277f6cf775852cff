// Saves a picture of the settings dialog on one page, over the real services
// with an in-memory credential store:
//   settingsdialog_screenshot <out.png> [page index] [delay ms] [state] [language]
// state "key-elsewhere": her key is bound to her gateway and another
// provider is picked, not saved; "translation-key-elsewhere": the same for
// the translation key and another address. language: "zh_CN" or "en".
// Run it under Xvfb with a temporary HOME and XDG folders.
#include "app/appservices.h"
#include "app/translators.h"
#include "core/jsonsettingsformat.h"
#include "core/settings.h"
#include "memorysecretstore.h"
#include "ui/localonlynetworkaccess.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        fprintf(stderr, "usage: %s <out.png> [page index] [delay ms]\n", argv[0]);
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    const int page = argc > 2 ? atoi(argv[2]) : 0;
    const int delay = argc > 3 ? atoi(argv[3]) : 800;
    const QString state = argc > 4 ? QString::fromLocal8Bit(argv[4]) : QString();
    const QString language = argc > 5 ? QString::fromLocal8Bit(argv[5]) : QString();

    configureSettingsStore();
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    AppServices::registerQmlTypes();
    MemorySecretStore::install();
    Settings settings;
    Translators translators;
    if (!language.isEmpty())
        translators.install(language);
    if (state.endsWith(QLatin1String("key-elsewhere"))) {
        settings.setProvider(QStringLiteral("openai-compatible"));
        settings.setModel(QStringLiteral("her-model"));
        settings.setBaseUrl(QStringLiteral("http://127.0.0.1:8080/v1"));
        settings.setApiKey(QStringLiteral("sk-demo-gateway"));
        settings.setTranslationProvider(QStringLiteral("openai-compatible"));
        settings.setTranslationBaseUrl(QStringLiteral("http://127.0.0.1:8090/v1"));
        settings.setTranslationApiKey(QStringLiteral("tr-demo"));
    }
    AppServices services(&settings);
    LocalOnlyNetworkAccess networkAccess;
    QQmlApplicationEngine engine;
    engine.setNetworkAccessManagerFactory(&networkAccess);
    services.attach(engine.rootContext());
    engine.addImportPath(QStringLiteral(":/qt/qml"));
    engine.loadData(QByteArrayLiteral(R"(
import QtQuick
import QtQuick.Controls
import Vellora
ApplicationWindow {
    width: 1000
    height: 720
    visible: true
    color: Theme.paneBg
    property alias dialog: dialog
    SettingsDialog { id: dialog }
}
)"));
    if (engine.rootObjects().isEmpty())
        return 1;
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    QObject *dialog = window->property("dialog").value<QObject *>();
    QMetaObject::invokeMethod(dialog, "open");
    auto *content = dialog->property("contentItem").value<QObject *>();
    if (auto *list = content ? content->findChild<QObject *>(QStringLiteral("pageList")) : nullptr)
        list->setProperty("currentIndex", page);
    if (state == QLatin1String("key-elsewhere")) {
        if (auto *box = content->findChild<QObject *>(QStringLiteral("providerBox")))
            box->setProperty("currentIndex", 1);
    } else if (state == QLatin1String("translation-key-elsewhere")) {
        if (auto *field = content->findChild<QObject *>(QStringLiteral("translationBaseUrlField")))
            field->setProperty("text", QStringLiteral("http://localhost:8090/v1"));
    }

    QTimer::singleShot(delay, &app, [&] {
        const bool saved = window->grabWindow().save(out);
        QCoreApplication::exit(saved ? 0 : 1);
    });
    return app.exec();
}
