#include "app/secondstart.h"
#include "app/startup.h"
#include "memorysecretstore.h"
#include "testsupport.h"

#include <QDir>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include "testwaits.h"

Q_DECLARE_METATYPE(StartRefusal)

// The whole program on the most common laptop screen, 1366 x 768, with the
// window frames the offscreen platform draws: the first window, declared
// larger than that, and its pane row must fit it.
namespace {

constexpr int screenWidth = 1366;
constexpr int screenHeight = 768;

QString rectText(const QRectF &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

const QStringList sidePanes { "folder", "library", "toc", "analysis", "research", "tasks", "chat" };

// The title of each pane but the reading pane, by the label's object name.
const QHash<QString, QString> paneTitles { { "folder", "folderTitle" }, { "library", "libraryTitle" },
    { "toc", "tocTitle" }, { "blocks", "blocksTitle" }, { "analysis", "analysisTitle" },
    { "research", "researchTitle" }, { "tasks", "title" }, { "chat", "chatTitle" } };

} // namespace

class TestSmallScreen : public QObject
{
    Q_OBJECT

public:
    QQmlApplicationEngine *engine = nullptr;

private:
    // What each small window of a start that does not run said so far.
    QSet<QString> refusalMessages;

    QQuickWindow *window() const { return qobject_cast<QQuickWindow *>(engine->rootObjects().value(0)); }

    QObject *paneRow() const { return window()->property("paneRow").value<QObject *>(); }

    QQuickItem *pane(const QString &id) const
    {
        QVariant item;
        QMetaObject::invokeMethod(paneRow(), "pane", Q_RETURN_ARG(QVariant, item), Q_ARG(QVariant, id));
        return qvariant_cast<QQuickItem *>(item);
    }

    qreal minimumWidthOf(QQuickItem *item) const
    {
        QVariant width;
        QMetaObject::invokeMethod(
            paneRow(), "minimumWidthOf", Q_RETURN_ARG(QVariant, width), Q_ARG(QVariant, QVariant::fromValue(item)));
        return width.toReal();
    }

    QObject *settings() const { return engine->rootContext()->contextProperty("settings").value<QObject *>(); }

    void showOnly(const QStringList &show)
    {
        for (const QString &id : sidePanes)
            pane(id)->setVisible(id == QLatin1String("toc"));
        for (const QString &id : show)
            pane(id)->setVisible(true);
    }

    // The strip a folded pane shows. A strip is made while its pane is
    // folded; one from an earlier fold may wait for deletion, out of the
    // scene.
    static QQuickItem *foldedStrip(QQuickItem *pane)
    {
        for (QQuickItem *strip : pane->findChildren<QQuickItem *>(QStringLiteral("foldedStrip"))) {
            if (strip->parentItem())
                return strip;
        }
        return nullptr;
    }

    QStringList foldedPanes() const
    {
        QStringList folded;
        for (const QString &id : sidePanes) {
            if (pane(id)->property("folded").toBool())
                folded << id;
        }
        return folded;
    }

    // A shown pane is either folded to its strip or at least as wide as its
    // minimum, with its title whole and its header's buttons unclipped.
    void verifyPanesUsable(const QStringList &shown)
    {
        for (const QString &id : shown) {
            QQuickItem *item = pane(id);
            if (id == QLatin1String("pdf")) {
                QTRY_VERIFY2(item->width() >= 280 - 0.5, qPrintable(QString::number(item->width())));
                continue;
            }
            if (item->property("folded").toBool()) {
                QQuickItem *strip = foldedStrip(item);
                QVERIFY2(strip && strip->isVisible(), qPrintable(id));
                QTRY_COMPARE_WITH_TIMEOUT(item->width(), item->property("foldedWidth").toReal(), TestWaits::SlowMs);
                continue;
            }
            // The panes of the start are built in the frames after the first.
            QTRY_VERIFY2(qvariant_cast<QQuickItem *>(item->property("item")), qPrintable(id));
            const qreal minimum = minimumWidthOf(item);
            QVERIFY2(minimum >= 150, qPrintable(id + QStringLiteral(" minimum %1").arg(minimum)));
            QTRY_VERIFY2(item->width() >= minimum - 0.5,
                qPrintable(id + QStringLiteral(" %1 < %2").arg(item->width()).arg(minimum)));
            verifyHeaderWhole(id);
        }
    }

    // The pane's title and the buttons beside it show their whole text.
    void verifyHeaderWhole(const QString &id)
    {
        auto *content = qvariant_cast<QQuickItem *>(pane(id)->property("item"));
        QVERIFY2(content, qPrintable(id));
        auto *title = content->findChild<QQuickItem *>(paneTitles.value(id));
        QVERIFY2(title && title->parentItem(), qPrintable(id));
        QList<QQuickItem *> texts { title };
        for (QQuickItem *child : title->parentItem()->childItems()) {
            if (auto *label = qvariant_cast<QQuickItem *>(child->property("contentItem")); label && child->isVisible())
                texts << label;
        }
        // A text that may not elide would rather run past the pane's edge,
        // where the pane clips it.
        QQuickItem *item = pane(id);
        const auto whole = [item](QQuickItem *text) {
            const QRectF r = text->mapRectToItem(item, QRectF(0, 0, text->width(), text->height()));
            return !text->property("truncated").toBool() && r.left() >= -0.5 && r.right() <= item->width() + 0.5;
        };
        for (QQuickItem *text : texts) {
            QTRY_VERIFY2(whole(text),
                qPrintable(id + QStringLiteral(" %1 wide: ").arg(item->width()) + text->property("text").toString()));
        }
    }

    void setPreferredWidth(QQuickItem *item, int width)
    {
        QQmlExpression expression(qmlContext(item), item, QStringLiteral("SplitView.preferredWidth = %1").arg(width));
        expression.evaluate();
        QVERIFY2(!expression.hasError(), qPrintable(expression.error().toString()));
    }

    // Every shown pane lies inside the window, none is pushed off its edge.
    void verifyPanesInside(const QStringList &expectShown)
    {
        QQuickWindow *w = window();
        auto *split = qvariant_cast<QQuickItem *>(paneRow()->property("split"));
        QVERIFY(split);
        QTRY_VERIFY_WITH_TIMEOUT(split->width() > 0, TestWaits::SlowMs);
        QTRY_VERIFY2(split->mapToScene(QPointF(split->width(), 0)).x() <= w->width() + 0.5,
            qPrintable(rectText(split->mapRectToScene(split->boundingRect()))));
        for (const QString &id : expectShown) {
            QQuickItem *item = pane(id);
            QVERIFY2(item, qPrintable(id));
            QVERIFY2(item->isVisible(), qPrintable(id));
            // The split view lays out on its next polish. A pane that gave
            // way may be 0 px wide, but it starts and ends inside the window.
            const auto inside = [&] {
                const QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
                return r.left() >= -0.5 && r.right() <= w->width() + 0.5 && item->width() >= 0;
            };
            QTRY_VERIFY2(inside(),
                qPrintable(id + QLatin1Char(' ') + rectText(item->mapRectToScene(item->boundingRect()))
                    + QStringLiteral(" in a window %1 wide").arg(w->width())));
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(TestSupport::isIsolated());
        QVERIFY(engine);
        QVERIFY(window());
        QCOMPARE(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, screenWidth, screenHeight));
    }

    void firstWindowFitsTheScreenWithItsFrame()
    {
        QQuickWindow *w = window();
        QVERIFY(w->isVisible());
        const QRect area = w->screen()->availableGeometry();
        QVERIFY2(!w->frameMargins().isNull(), "the offscreen platform draws a frame");
        QTRY_VERIFY2(area.contains(w->frameGeometry()),
            qPrintable(rectText(w->frameGeometry()) + QStringLiteral(" in ") + rectText(area)));
        // It is not shrunk further than the screen asks for.
        QVERIFY(w->frameGeometry().width() >= area.width() - 1);
    }

    void panesFitTheWindow_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("show");
        QTest::addColumn<QString>("shownLast");
        QTest::addColumn<int>("minimumWidth");
        const QStringList every { "folder", "library", "toc", "analysis", "research", "tasks", "chat" };
        const QStringList researchLast { "folder", "library", "toc", "analysis", "tasks", "chat", "research" };
        for (const QString &language : { QStringLiteral("en"), QStringLiteral("zh_CN") }) {
            const QByteArray tag = language.toLatin1() + ", ";
            QTest::newRow(tag + "default layout") << language << QStringList() << QString() << 0;
            QTest::newRow(tag + "library, outline, interpretation, research")
                << language << QStringList { "library", "toc", "analysis", "research" } << QStringLiteral("research")
                << 300;
            // Their minimum widths together are wider than the screen: the
            // pane shown last keeps its own, the others fold.
            QTest::newRow(tag + "every pane") << language << every << QStringLiteral("chat") << 240;
            QTest::newRow(tag + "every pane, the research pane shown last")
                << language << researchLast << QStringLiteral("research") << 300;
            QTest::newRow(tag + "every pane, the tasks pane shown last")
                << language << QStringList { "folder", "library", "toc", "analysis", "research", "chat", "tasks" }
                << QStringLiteral("tasks") << 300;
        }
    }

    void panesFitTheWindow()
    {
        QFETCH(QString, language);
        QFETCH(QStringList, show);
        QFETCH(QString, shownLast);
        QFETCH(int, minimumWidth);
        settings()->setProperty("uiLanguage", language);
        showOnly(show);
        QStringList shown = show.isEmpty() ? QStringList { "toc" } : show;
        shown << QStringLiteral("pdf") << QStringLiteral("blocks");
        verifyPanesInside(shown);
        verifyPanesUsable(shown);
        if (!shownLast.isEmpty()) {
            QQuickItem *last = pane(shownLast);
            QVERIFY(!last->property("folded").toBool());
            QTRY_VERIFY2(last->width() >= minimumWidth - 0.5, qPrintable(QString::number(last->width())));
        }
    }

    // Each pane dragged down to its minimum width still shows its title and
    // its header's buttons whole, in either language.
    void headersWholeAtMinimumWidth_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << QStringLiteral("en");
        QTest::newRow("zh_CN") << QStringLiteral("zh_CN");
    }

    void headersWholeAtMinimumWidth()
    {
        QFETCH(QString, language);
        settings()->setProperty("uiLanguage", language);
        for (const QString &id : sidePanes) {
            showOnly({ id });
            QQuickItem *item = pane(id);
            setPreferredWidth(item, 1);
            QTRY_VERIFY2(qAbs(item->width() - minimumWidthOf(item)) < 0.5,
                qPrintable(id + QStringLiteral(" %1, minimum %2").arg(item->width()).arg(minimumWidthOf(item))));
            verifyHeaderWhole(id);
            setPreferredWidth(item, 360);
        }
    }

    // A click on a folded pane's strip opens it; the pane shown longest ago
    // folds instead, and the row still fits.
    void foldedPaneOpensOnClick()
    {
        showOnly(sidePanes);
        QTRY_VERIFY_WITH_TIMEOUT(!foldedPanes().isEmpty(), TestWaits::SlowMs);
        const QStringList before = foldedPanes();
        const QString id = before.first();
        QQuickItem *item = pane(id);
        QVERIFY(foldedStrip(item));
        // Wait for the row to lay the strip out where it will stay.
        QStringList shown = sidePanes;
        shown << QStringLiteral("pdf") << QStringLiteral("blocks");
        verifyPanesInside(shown);
        verifyPanesUsable(shown);
        QQuickItem *strip = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((strip = foldedStrip(item)) && strip->isVisible()
            && qAbs(strip->width() - item->property("foldedWidth").toReal()) < 0.5, TestWaits::SlowMs);
        const QPointF centre = strip->mapToScene(QPointF(strip->width() / 2, strip->height() / 2));
        // The first start opens the welcome tour, which holds every click.
        QTRY_VERIFY_WITH_TIMEOUT(window()->property("welcomeWizard").value<QObject *>(), TestWaits::SlowMs);
        QObject *tour = window()->property("welcomeWizard").value<QObject *>();
        if (tour->property("visible").toBool())
            QVERIFY(QMetaObject::invokeMethod(tour, "finish"));
        QTRY_VERIFY_WITH_TIMEOUT(!tour->property("visible").toBool(), TestWaits::SlowMs);
        // Hovering the strip says what it is; the tip is made only then.
        QVERIFY(!strip->findChild<QObject *>(QStringLiteral("foldedTip")));
        QTest::mouseMove(window(), centre.toPoint());
        QObject *tip = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            (tip = strip->findChild<QObject *>(QStringLiteral("foldedTip"))) && tip->property("visible").toBool(), TestWaits::SlowMs);
        // In the language the rows above left the program in.
        const QString translated = QCoreApplication::translate("PaneSlot",
            "%1 is folded: the window is too narrow for every pane. Click to open it; another pane folds instead.");
        QVERIFY(!translated.startsWith(QLatin1String("%1 is folded")));
        QCOMPARE(tip->property("text").toString(), translated.arg(item->property("label").toString()));
        QTest::mouseClick(window(), Qt::LeftButton, {}, centre.toPoint());
        QTRY_VERIFY2(!item->property("folded").toBool(), qPrintable(foldedPanes().join(',')));
        QVERIFY2(foldedPanes() != before, qPrintable(foldedPanes().join(',')));
        verifyPanesInside(shown);
        verifyPanesUsable(shown);
        QTRY_VERIFY_WITH_TIMEOUT(item->width() >= minimumWidthOf(item) - 0.5, TestWaits::SlowMs);
    }

    // The small window of a start that does not run, loaded as such a start
    // loads it, shows its text and its button whole on this screen, in
    // either language.
    void startRefusalShowsWhole_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<StartRefusal>("refusal");
        const QString lockFile
            = QStringLiteral("/home/a-reader-with-a-long-name/.local/share/Orvane/Vellora/vellora.lock");
        const struct
        {
            const char *name;
            StartRefusal refusal;
        } rows[] = {
            { "does not answer", { StartRefusal::Problem::NotAnswering } },
            { "still quitting", { StartRefusal::Problem::StillQuitting } },
            { "another user's lock file",
                { StartRefusal::Problem::LockFileInTheWay, lockFile, LockObstacle::OtherUser } },
            { "a folder in place of the lock file",
                { StartRefusal::Problem::LockFileInTheWay, lockFile, LockObstacle::Folder } },
            { "an unreadable lock file",
                { StartRefusal::Problem::LockFileInTheWay, lockFile, LockObstacle::Unreadable } },
            { "a lock file that may not be removed",
                { StartRefusal::Problem::LockFileInTheWay, lockFile, LockObstacle::Unremovable } },
            { "a lock file copied from a running profile",
                { StartRefusal::Problem::LockFileInTheWay, lockFile, LockObstacle::CopiedFromRun } },
            { "waiting for a quit", { StartRefusal::Problem::Waiting } },
            { "a run on another machine",
                { StartRefusal::Problem::OtherMachine, {}, {}, 4194304, QStringLiteral("workstation-of-the-lab") } },
            { "a run of another user",
                { StartRefusal::Problem::OtherUser, {}, {}, 4194304, {}, QStringLiteral("root") } },
            { "a run out of reach", { StartRefusal::Problem::OutOfReach, {}, {}, 4194304 } },
            { "another profile's run in the settings folder",
                { StartRefusal::Problem::SettingsFolderInUse, {}, {}, 4194304, {}, {}, {},
                    QStringLiteral("/home/a-reader-with-a-long-name/.config/Orvane") } },
        };
        for (const QString &language : { QStringLiteral("en"), QStringLiteral("zh_CN") }) {
            for (const auto &row : rows)
                QTest::newRow(qPrintable(language + QStringLiteral(", ") + QLatin1String(row.name)))
                    << language << row.refusal;
        }
    }

    void startRefusalShowsWhole()
    {
        QFETCH(QString, language);
        QFETCH(StartRefusal, refusal);
        settings()->setProperty("uiLanguage", language);
        QQmlApplicationEngine refusalEngine;
        // The size it has as it shows is the one a window manager keeps a
        // window of a fixed size at.
        QSize shownAt;
        connect(&refusalEngine, &QQmlApplicationEngine::objectCreated, this, [&](QObject *object) {
            if (auto *created = qobject_cast<QWindow *>(object); created && created->isVisible())
                shownAt = created->size();
        });
        loadStartRefusal(refusalEngine, refusal);
        auto *w = qobject_cast<QQuickWindow *>(refusalEngine.rootObjects().value(0));
        QVERIFY(w);
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QCOMPARE(shownAt, w->size());
        const QString message = w->property("message").toString();
        QVERIFY(!message.isEmpty());
        // Each problem says something of its own, in the language chosen.
        QVERIFY2(!refusalMessages.contains(message), qPrintable(message));
        refusalMessages.insert(message);
        if (language == QLatin1String("zh_CN"))
            QVERIFY2(message.contains(QChar(0x3002)), qPrintable(message));
        if (refusal.problem == StartRefusal::Problem::LockFileInTheWay)
            QVERIFY2(message.contains(refusal.lockFile), qPrintable(message));
        if (!refusal.settingsFolder.isEmpty())
            QVERIFY2(message.contains(refusal.settingsFolder), qPrintable(message));
        if (refusal.holderPid > 0)
            QVERIFY2(message.contains(QString::number(refusal.holderPid)) && message.contains(refusal.holderMachine)
                    && message.contains(refusal.holderUser),
                qPrintable(message));

        const QRect area = w->screen()->availableGeometry();
        QTRY_VERIFY2(area.contains(w->frameGeometry()),
            qPrintable(rectText(w->frameGeometry()) + QStringLiteral(" in ") + rectText(area)));
        const QRectF inside(0, 0, w->width(), w->height());
        QList<QQuickItem *> items = w->contentItem()->childItems();
        int controls = 0;
        while (!items.isEmpty()) {
            QQuickItem *item = items.takeFirst();
            if (!item->isVisible())
                continue;
            // A control's own parts are its business.
            if (!item->inherits("QQuickControl") && !item->inherits("QQuickText")) {
                items += item->childItems();
                continue;
            }
            ++controls;
            const QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
            QVERIFY2(inside.contains(rect),
                qPrintable(item->objectName() + QLatin1Char(' ') + rectText(rect) + QStringLiteral(" in ")
                    + rectText(inside)));
            // A label's text is not cut at its own edge either.
            if (const QVariant height = item->property("contentHeight"); height.isValid())
                QVERIFY2(height.toReal() <= item->height() + 0.5,
                    qPrintable(item->objectName()
                        + QStringLiteral(" text %1 high in %2").arg(height.toReal()).arg(item->height())));
        }
        QCOMPARE(controls, 2);
    }

    void cleanupTestCase()
    {
        settings()->setProperty("uiLanguage", QStringLiteral("en"));
        showOnly({});
    }
};

int main(int argc, char **argv)
{
    // The offscreen platform takes its screens from a file.
    const QString config = QDir::temp().filePath(QStringLiteral("vellora-smallscreen-%1.json").arg(getpid()));
    {
        QJsonObject screen { { "name", "laptop" }, { "x", 0 }, { "y", 0 }, { "width", screenWidth },
            { "height", screenHeight }, { "logicalDpi", 96 }, { "logicalBaseDpi", 96 }, { "dpr", 1 } };
        QJsonObject root { { "windowFrameMargins", true }, { "screens", QJsonArray { screen } } };
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(root).toJson()) < 0)
            return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.toLocal8Bit());

    TestSmallScreen test;
    int testResult = 1;
    StartupHooks hooks;
    const auto vault = std::make_shared<MemorySecretStore::Vault>();
    hooks.secretStoreFactory = [vault](QObject *parent) { return new MemorySecretStore(vault, parent); };
    hooks.proxyLookup = [](const QNetworkProxyQuery &) { return QList<QNetworkProxy> {}; };
    hooks.beforeEventLoop = [&](QQmlApplicationEngine &engine) {
        test.engine = &engine;
        QTimer::singleShot(0, &engine, [&] {
            testResult = QTest::qExec(&test, argc, argv);
            QCoreApplication::exit(0);
        });
    };
    const int exitCode = runVellora(argc, argv, hooks);
    QFile::remove(config);
    if (exitCode != 0) {
        fprintf(stderr, "FAIL: the program ended with exit code %d\n", exitCode);
        return 1;
    }
    return testResult;
}

#include "tst_smallscreen.moc"
