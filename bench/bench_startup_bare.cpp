// The yardstick of bench_startup: a bare Qt Quick Controls window in the
// program's style, a toolbar, a split view with a list and a few controls,
// linked against Qt alone. Prints the CLOCK_MONOTONIC time of its first
// frameSwapped and the process's CPU time then as "first-frame <ns> -1 <ms>"
// and quits; with --frame-only it ends there without tearing down, for a
// profiler's count of the work before the frame.
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

const char BareWindow[] = R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

ApplicationWindow {
    width: 1280
    height: 800
    visible: true
    title: "Bare"

    header: ToolBar {
        RowLayout {
            anchors.fill: parent
            ToolButton { text: "Open" }
            ToolButton { text: "Export" }
            ComboBox { model: ["First", "Second", "Third"] }
            Item { Layout.fillWidth: true }
            TextField { placeholderText: "Search" }
            ToolButton { text: "Settings" }
        }
    }

    SplitView {
        anchors.fill: parent
        ListView {
            SplitView.preferredWidth: 300
            model: 30
            clip: true
            delegate: ItemDelegate {
                width: ListView.view.width
                text: "Item " + index
            }
        }
        ColumnLayout {
            SplitView.fillWidth: true
            Label { text: "A bare window"; font.bold: true }
            CheckBox { text: "An option" }
            Slider { value: 0.5 }
            Button { text: "Apply" }
            TextArea { Layout.fillWidth: true; Layout.fillHeight: true; text: "Some text" }
        }
    }
}
)";

} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    QQmlApplicationEngine engine;
    engine.loadData(QByteArray(BareWindow));
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
    if (!window)
        return 1;
    const bool frameOnly = QCoreApplication::arguments().contains(QStringLiteral("--frame-only"));
    bool framed = false;
    QObject::connect(
        window, &QQuickWindow::frameSwapped, &app,
        [&framed, frameOnly] {
            if (framed)
                return;
            framed = true;
            timespec now {};
            clock_gettime(CLOCK_MONOTONIC, &now);
            timespec used {};
            clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
            std::printf("first-frame %lld -1 %.1f\n", qint64(now.tv_sec) * 1000000000 + now.tv_nsec,
                used.tv_sec * 1000.0 + used.tv_nsec / 1e6);
            if (frameOnly) {
                std::fflush(stdout);
                std::_Exit(0);
            }
            QMetaObject::invokeMethod(
                qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
        },
        Qt::DirectConnection);
    QTimer::singleShot(30000, &app, [] { QCoreApplication::exit(3); });
    return app.exec();
}
