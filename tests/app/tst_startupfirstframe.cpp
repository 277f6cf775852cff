#include "app/startup.h"
#include "app/tabs.h"
#include "paper/papercontroller.h"
#include "programtest.h"
#include "testsupport.h"
#include "testwaits.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QMutex>
#include <QPointer>
#include <QQmlAbstractUrlInterceptor>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>

// The names of the QML files the engine reads, in the order it reads them.
// The engine may read on its loader thread.
class ReadQmlFiles : public QQmlAbstractUrlInterceptor
{
public:
    QUrl intercept(const QUrl &url, DataType type) override
    {
        if (type == QmlFile) {
            const QMutexLocker lock(&m_mutex);
            m_names.append(QFileInfo(url.path()).completeBaseName());
        }
        return url;
    }

    QStringList names() const
    {
        const QMutexLocker lock(&m_mutex);
        return m_names;
    }

private:
    mutable QMutex m_mutex;
    QStringList m_names;
};

// The whole program starts once, offscreen, with a paper restored in a tab.
// Loading a paper holds the window's thread, so start-up shows the window,
// its tab row and a busy face first and opens the paper after the first
// frame.
class TestStartupFirstFrame : public QObject
{
    Q_OBJECT

    // The item of a shown file or folder chooser of Qt Quick Dialogs, found
    // among the window's items; its parent object is the chooser.
    static QQuickItem *shownChooser(QQuickItem *item)
    {
        if (!item)
            return nullptr;
        QObject *owner = item->parent();
        if (item->isVisible() && owner
            && (owner->inherits("QQuickFileDialogImpl") || owner->inherits("QQuickFolderDialogImpl")))
            return item;
        const QList<QQuickItem *> children = item->childItems();
        for (QQuickItem *child : children) {
            if (QQuickItem *found = shownChooser(child))
                return found;
        }
        return nullptr;
    }

public:
    QQmlApplicationEngine *engine = nullptr;
    QUrl restored;
    ReadQmlFiles readFiles;
    // The QML files read by the time the event loop was about to run.
    QStringList readBeforeLoop;

    // As they stood when the event loop was about to run, before any frame.
    int tabsBeforeLoop = -1;
    QUrl sourceBeforeLoop;
    bool openingShownBeforeLoop = false;
    // The paragraph pane's slot, and whether its content existed then.
    QPointer<QObject> blocksSlot;
    bool blocksBuiltBeforeLoop = true;
    // The pictures the toolbar's images showed then, and how many images.
    QStringList toolbarPicturesBeforeLoop;
    // The widths of the toolbar's buttons, by name.
    QMap<QString, qreal> toolButtonWidthsBeforeLoop;
    // As they stood when the first frame had been swapped.
    bool framed = false;
    QUrl sourceAtFirstFrame;

    static QQuickItem *openingFace(QQmlApplicationEngine &engine)
    {
        QObject *root = engine.rootObjects().value(0);
        return root ? root->findChild<QQuickItem *>(QStringLiteral("openingState")) : nullptr;
    }

    static QObject *paneSlot(QQmlApplicationEngine &engine, const QString &id)
    {
        QObject *root = engine.rootObjects().value(0);
        if (!root)
            return nullptr;
        for (QObject *candidate : root->findChildren<QObject *>(id)) {
            if (candidate->property("componentPath").isValid())
                return candidate;
        }
        return nullptr;
    }

    // The pictures of the toolbar's buttons.
    static QList<QQuickItem *> toolbarImages(QQmlApplicationEngine &engine)
    {
        QList<QQuickItem *> images;
        QObject *root = engine.rootObjects().value(0);
        auto *bar = root ? root->findChild<QQuickItem *>(QStringLiteral("toolBar")) : nullptr;
        if (!bar)
            return images;
        for (QQuickItem *item : bar->findChildren<QQuickItem *>()) {
            if (item->inherits("QQuickIconImage"))
                images.append(item);
        }
        return images;
    }

    static QMap<QString, qreal> toolButtonWidths(QQmlApplicationEngine &engine)
    {
        QMap<QString, qreal> widths;
        QObject *root = engine.rootObjects().value(0);
        auto *bar = root ? root->findChild<QQuickItem *>(QStringLiteral("toolBar")) : nullptr;
        if (!bar)
            return widths;
        for (QQuickItem *item : bar->findChildren<QQuickItem *>()) {
            if (item->property("shownIconSource").isValid() && !item->objectName().isEmpty())
                widths.insert(item->objectName(), item->width());
        }
        return widths;
    }

    static PaperController *paper(QQmlApplicationEngine &engine)
    {
        return qobject_cast<PaperController *>(
            engine.rootContext()->contextProperty(QStringLiteral("paperController")).value<QObject *>());
    }

private Q_SLOTS:
    void restoredTabOpensAfterTheFirstFrame()
    {
        QVERIFY(engine);
        QCOMPARE(tabsBeforeLoop, 1);
        QVERIFY2(sourceBeforeLoop.isEmpty(), qPrintable(sourceBeforeLoop.toString()));
        QVERIFY(openingShownBeforeLoop);

        QTRY_VERIFY_WITH_TIMEOUT(framed, TestWaits::SlowMs);
        QVERIFY2(sourceAtFirstFrame.isEmpty(), qPrintable(sourceAtFirstFrame.toString()));

        PaperController *controller = paper(*engine);
        QVERIFY(controller);
        QTRY_COMPARE_WITH_TIMEOUT(controller->status(), PaperController::Ready, TestWaits::SlowMs);
        QCOMPARE(controller->pdfSource(), restored);
        auto *tabs
            = qobject_cast<Tabs *>(engine->rootContext()->contextProperty(QStringLiteral("tabs")).value<QObject *>());
        QVERIFY(tabs);
        QCOMPARE(tabs->count(), 1);
        QCOMPARE(tabs->activeIndex(), 0);
        QQuickItem *face = openingFace(*engine);
        QVERIFY(face);
        QVERIFY(!face->isVisible());
    }

    // The panes of the start come in the frames after the window's first;
    // none is lost.
    void panesAreBuiltAfterTheFirstFrame()
    {
        QVERIFY(blocksSlot);
        QVERIFY(!blocksBuiltBeforeLoop);
        QTRY_VERIFY_WITH_TIMEOUT(blocksSlot->property("item").value<QObject *>(), TestWaits::SlowMs);
        QObject *toc = paneSlot(*engine, QStringLiteral("toc"));
        QVERIFY(toc);
        QTRY_VERIFY_WITH_TIMEOUT(toc->property("item").value<QObject *>(), TestWaits::SlowMs);
        // A pane the reader opens later is there at once.
        QObject *chat = paneSlot(*engine, QStringLiteral("chat"));
        QVERIFY(chat);
        QVERIFY(!chat->property("item").value<QObject *>());
        QVERIFY(chat->setProperty("visible", true));
        QVERIFY(chat->property("item").value<QObject *>());
    }

    // The toolbar's SVG pictures are decoded after the first frame; a blank
    // picture of the same size holds their place, so the buttons do not
    // move when the pictures come.
    void toolbarPicturesComeAfterTheFirstFrame()
    {
        QVERIFY(toolButtonWidthsBeforeLoop.size() >= 25);
        QVERIFY2(toolbarPicturesBeforeLoop.size() >= 25, qPrintable(toolbarPicturesBeforeLoop.join(QLatin1Char(' '))));
        for (const QString &picture : std::as_const(toolbarPicturesBeforeLoop))
            QVERIFY2(!picture.endsWith(QLatin1String(".svg")), qPrintable(picture));

        QObject *root = engine->rootObjects().value(0);
        auto *openButton = root->findChild<QQuickItem *>(QStringLiteral("openBtn"));
        QVERIFY(openButton);
        const QRectF placeBefore(openButton->position(), openButton->size());
        QTRY_VERIFY_WITH_TIMEOUT(framed, TestWaits::SlowMs);
        const auto svgShown = [this] {
            const QList<QQuickItem *> images = toolbarImages(*engine);
            return std::all_of(images.begin(), images.end(), [](QQuickItem *image) {
                return image->property("source").toUrl().path().endsWith(QLatin1String(".svg"))
                    && image->property("status").toInt() == 1;
            });
        };
        QTRY_VERIFY_WITH_TIMEOUT(svgShown(), TestWaits::SlowMs);
        QCOMPARE(QRectF(openButton->position(), openButton->size()), placeBefore);
        QCOMPARE(toolButtonWidths(*engine), toolButtonWidthsBeforeLoop);
    }

    // The program's own files are read as they are, with no file selector
    // looking through the resources for variants of them; Qt's files still
    // get the style's variants.
    void fileSelectorOnlyForQtsFiles()
    {
        const QUrl own(QStringLiteral("qrc:/qt/qml/Vellora/qml/window/Main.qml"));
        QCOMPARE(engine->interceptUrl(own, QQmlAbstractUrlInterceptor::QmlFile), own);
        const QUrl chooser(QStringLiteral("qrc:/qt-project.org/imports/QtQuick/Dialogs/quickimpl/qml/FileDialog.qml"));
        QCOMPARE(engine->interceptUrl(chooser, QQmlAbstractUrlInterceptor::QmlFile).path(),
            QStringLiteral("/qt-project.org/imports/QtQuick/Dialogs/quickimpl/qml/+Fusion/FileDialog.qml"));
    }

    // Where the system offers no chooser of its own, the window's file and
    // folder choosers are Qt Quick Dialogs' own, in the program's style.
    void fileChoosersComeInTheStyle_data()
    {
        QTest::addColumn<QString>("open");
        QTest::addColumn<QString>("chooser");
        QTest::addColumn<QString>("impl");
        QTest::newRow("Open PDF") << "showOpenPdfDialog"
                                  << "openPdfDialog"
                                  << "QQuickFileDialogImpl";
        QTest::newRow("Open folder") << "showOpenFolderDialog"
                                     << "openFolderDialog"
                                     << "QQuickFolderDialogImpl";
        QTest::newRow("the save dialog's folder") << "openExportText"
                                                  << "folderDialog"
                                                  << "QQuickFolderDialogImpl";
    }

    void fileChoosersComeInTheStyle()
    {
        QFETCH(QString, open);
        QFETCH(QString, chooser);
        QFETCH(QString, impl);
        auto *window = qobject_cast<QQuickWindow *>(engine->rootObjects().value(0));
        QVERIFY(window);
        QVERIFY(QMetaObject::invokeMethod(window, open.toLatin1().constData()));
        QObject *dialog = window->findChild<QObject *>(chooser);
        QVERIFY(dialog);
        if (!dialog->property("visible").toBool())
            QVERIFY(QMetaObject::invokeMethod(dialog, "open"));
        QQuickItem *shown = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((shown = shownChooser(window->contentItem())), TestWaits::SlowMs);
        QObject *popup = shown->parent();
        QVERIFY2(popup->inherits(impl.toLatin1().constData()), popup->metaObject()->className());
        // The style's variant heads the chooser with a layout of its own
        // where the Basic one has a pane.
        const auto *header = popup->property("header").value<QObject *>();
        QVERIFY(header);
        QVERIFY2(header->inherits("QQuickLayout"), header->metaObject()->className());
        QVERIFY(QMetaObject::invokeMethod(popup, "close"));
        QTRY_VERIFY_WITH_TIMEOUT(!shownChooser(window->contentItem()), TestWaits::SlowMs);
        // The save dialog it was opened from.
        if (QObject *save = window->findChild<QObject *>(QStringLiteral("exportTextDialog"));
            save && save->property("visible").toBool()) {
            QVERIFY(QMetaObject::invokeMethod(save, "close"));
            QTRY_VERIFY_WITH_TIMEOUT(!save->property("visible").toBool(), TestWaits::SlowMs);
        }
    }

    // A dialog is read and built the first time it is opened, a pane of the
    // start once the first frame is out: neither is read for that frame.
    void notReadBeforeTheFirstFrame_data()
    {
        QTest::addColumn<QString>("file");
        for (const char *file : { "QuitTasksDialog", "ResumeTasksDialog", "WelcomeWizard", "ChangelogDialog",
                 "PasswordDialog", "SettingsDialog", "VisionDialog", "ProjectProfileDialog", "FileDialogs",
                 "LayoutMenu", "SaveLayoutDialog", "ManageLayoutsDialog", "ResegmentDialog", "TranslateChoiceDialog",
                 "CreateProjectDialog", "MembersDialog", "ProjectSettingsDialog", "TocSidebar", "BlockList",
                 "LibraryPane", "FolderPane" })
            QTest::newRow(file) << QString::fromLatin1(file);
    }

    void notReadBeforeTheFirstFrame()
    {
        QFETCH(QString, file);
        // What the first frame does need was seen being read.
        QVERIFY2(
            readBeforeLoop.contains(QStringLiteral("Main")) && readBeforeLoop.contains(QStringLiteral("MainToolBar")),
            qPrintable(readBeforeLoop.join(QLatin1Char(' '))));
        QVERIFY(!readBeforeLoop.contains(file));
    }
};

namespace {

// The settings of a reader who had one paper open and has seen every
// first-run prompt.
bool writeSettings(const QUrl &paper)
{
    const QString version = QStringLiteral(VELLORA_VERSION);
    const QJsonObject settings {
        { QStringLiteral("tabs"),
            QJsonObject {
                { QStringLiteral("urls"), QJsonArray { paper.toString() } }, { QStringLiteral("active"), 0 } } },
        { QStringLiteral("wizard"),
            QJsonObject { { QStringLiteral("seen"), true }, { QStringLiteral("seenVersion"), version } } },
        { QStringLiteral("changelog"), QJsonObject { { QStringLiteral("lastSeenVersion"), version } } },
        { QStringLiteral("updates"), QJsonObject { { QStringLiteral("autoCheck"), false } } },
        { QStringLiteral("grobid"), QJsonObject { { QStringLiteral("enabled"), false } } },
        // Panes the stored layout shows, unlike those shown by default, the
        // folder pane on the folder of the last run.
        { QStringLiteral("panes"),
            QJsonObject { { QStringLiteral("library"), QJsonObject { { QStringLiteral("visible"), true } } },
                { QStringLiteral("folder"), QJsonObject { { QStringLiteral("visible"), true } } } } },
        { QStringLiteral("library"),
            QJsonObject { { QStringLiteral("lastFolder"), QFileInfo(paper.toLocalFile()).absolutePath() } } },
    };
    const QString dir
        = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Orvane");
    QFile file(dir + QStringLiteral("/Vellora.json"));
    return QDir().mkpath(dir) && file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(settings).toJson()) > 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (!TestSupport::isIsolated()) {
        fprintf(stderr, "FAIL: not run in isolated folders\n");
        return 1;
    }
    // A copy of a shipped paper: writing one needs the application object,
    // which the run makes.
    QTemporaryDir papers;
    const QString path = papers.filePath(QStringLiteral("restored.pdf"));
    if (!QFile::copy(TestSupport::dataDir() + QStringLiteral("/papers/article-twocolumn.pdf"), path)
        || !writeSettings(QUrl::fromLocalFile(path))) {
        fprintf(stderr, "FAIL: cannot write the paper or the settings\n");
        return 1;
    }

    TestStartupFirstFrame test;
    test.restored = QUrl::fromLocalFile(path);
    StartupHooks hooks;
    hooks.proxyLookup = [](const QNetworkProxyQuery &) { return QList<QNetworkProxy>(); };
    hooks.beforeLoad = [&](QQmlApplicationEngine &engine) { engine.addUrlInterceptor(&test.readFiles); };
    return execInProgram(test, argc, argv, hooks, [&](QQmlApplicationEngine &engine) {
        test.engine = &engine;
        test.readBeforeLoop = test.readFiles.names();
        auto *tabs
            = qobject_cast<Tabs *>(engine.rootContext()->contextProperty(QStringLiteral("tabs")).value<QObject *>());
        test.tabsBeforeLoop = tabs ? tabs->count() : -1;
        if (PaperController *controller = TestStartupFirstFrame::paper(engine))
            test.sourceBeforeLoop = controller->pdfSource();
        QQuickItem *face = TestStartupFirstFrame::openingFace(engine);
        test.openingShownBeforeLoop = face && face->isVisible();
        test.blocksSlot = TestStartupFirstFrame::paneSlot(engine, QStringLiteral("blocks"));
        test.blocksBuiltBeforeLoop = test.blocksSlot && test.blocksSlot->property("item").value<QObject *>();
        test.toolButtonWidthsBeforeLoop = TestStartupFirstFrame::toolButtonWidths(engine);
        for (QQuickItem *image : TestStartupFirstFrame::toolbarImages(engine))
            test.toolbarPicturesBeforeLoop.append(image->property("source").toUrl().toString());
        // Connected after start-up's own wait for the frame, so this runs
        // before anything that wait sets off.
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
        if (window) {
            QObject::connect(
                window, &QQuickWindow::frameSwapped, &engine,
                [&] {
                    if (test.framed)
                        return;
                    test.framed = true;
                    if (PaperController *controller = TestStartupFirstFrame::paper(engine))
                        test.sourceAtFirstFrame = controller->pdfSource();
                },
                Qt::QueuedConnection);
        }
    });
}

#include "tst_startupfirstframe.moc"
