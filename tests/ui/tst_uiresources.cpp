/*
 * Reads the application's embedded resources through their ":/" paths and checks that they are
 * present, well formed and usable. Text resources are compared by content, images are decoded with
 * Qt's image readers, and the catalogue is loaded into a QTranslator and queried directly. The
 * tests share no state apart from the read() helper, and the glyph and window icon tests run once
 * for each row of their data.
 */
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QLocale>
#include <QTest>
#include <QTranslator>

// The resources the QML module and start-up rely on: the module definition,
// the icon set with the window icons, and the Simplified Chinese catalogue.
class TestUiResources : public QObject
{
    Q_OBJECT

private:
    static QByteArray read(const QString &path)
    {
        QFile file(path);
        // A file that cannot be opened looks the same as an empty one, so callers notice a missing
        // resource by the content that is not there.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return file.readAll();
    }

private slots:
    void moduleDefinition()
    {
        // The entries are compared as whole lines, so extra spaces or a carriage return at the end
        // would make a lookup fail.
        const QList<QByteArray> lines = read(QStringLiteral(":/qt/qml/Vellora/qmldir")).split('\n');
        QVERIFY(!lines.isEmpty());
        QCOMPARE(lines.first(), QByteArrayLiteral("module Vellora"));
        QVERIFY(lines.contains("typeinfo vellora.qmltypes"));
        QVERIFY(lines.contains("prefer :/qt/qml/Vellora/"));
        QVERIFY(lines.contains("depends QtQuick"));
        // Singletons come before the other types.
        const qsizetype theme = lines.indexOf("singleton Theme 1.0 qml/kit/Theme.qml");
        const qsizetype scrollKeys = lines.indexOf("singleton ScrollKeys 1.0 qml/kit/ScrollKeys.qml");
        const qsizetype dialog = lines.indexOf("AppDialog 1.0 qml/kit/AppDialog.qml");
        // indexOf() gives -1 for an absent line. With the first position at 0 or more and each
        // later one greater than the last, the three checks prove presence as well as order.
        QVERIFY(theme >= 0);
        QVERIFY(scrollKeys > theme);
        QVERIFY(dialog > scrollKeys);
        QVERIFY(lines.contains("Main 1.0 qml/window/Main.qml"));
        // The entry above names a path relative to the folder of the qmldir; this confirms that
        // there is a file behind it.
        QVERIFY(QFile::exists(QStringLiteral(":/qt/qml/Vellora/qml/window/Main.qml")));

        // Every feature folder leads its implicit import to the module.
        for (const char *name :
            { "window", "kit", "reading", "workspace", "settings", "chat", "library", "interpretation", "research" }) {
            const QByteArray folder = read(QStringLiteral(":/qt/qml/Vellora/qml/%1/qmldir").arg(QLatin1String(name)));
            // The line break is part of the prefix, so the preference must be the complete first
            // line. An absent file reads as empty and fails too, with the folder's name in the
            // message.
            QVERIFY2(folder.startsWith("prefer :/qt/qml/Vellora/\n"), name);
        }
    }

    void glyphs_data()
    {
        QTest::addColumn<QString>("name");
        for (const char *name : { "open", "open-folder", "export", "zoom-out", "zoom-in", "fit-width", "pan", "segment",
                 "translate", "retry", "vision", "quote", "pane-folder", "pane-library", "pane-paragraphs", "pane-toc",
                 "pane-interpret", "pane-chat", "pane-research", "pane-tasks", "project-new", "project-edit", "members",
                 "profile", "account", "chevron-left", "chevron-right", "settings", "help" })
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    // Outline glyphs on a 24 x 24 box that the toolbar recolours: one black
    // 1.7 px stroke with round ends, no fill.
    void glyphs()
    {
        QFETCH(QString, name);
        const QString path = QStringLiteral(":/icons/%1.svg").arg(name);
        const QByteArray svg = read(path);
        QVERIFY2(!svg.isEmpty(), qPrintable(path));
        // These are searches for exact text: the order of the attributes does not matter, but
        // single quotes or a width written as "1.70" would fail.
        QVERIFY(svg.contains("viewBox=\"0 0 24 24\""));
        QVERIFY(svg.contains("fill=\"none\""));
        QVERIFY(svg.contains("stroke=\"#000000\""));
        QVERIFY(svg.contains("stroke-width=\"1.7\""));
        QVERIFY(svg.contains("stroke-linecap=\"round\""));
        QVERIFY(svg.contains("stroke-linejoin=\"round\""));

        QImageReader reader(path);
        // Has to be set before read(). The drawing is then rendered at 18 x 18, not at its own
        // size, and a null image means that it could not be decoded.
        reader.setScaledSize(QSize(18, 18));
        const QImage image = reader.read();
        QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
        QCOMPARE(image.size(), QSize(18, 18));
    }

    void pointersAndLogo()
    {
        for (const char *name : { "cursor-hand-open.svg", "cursor-hand-grab.svg", "app.svg" }) {
            QImageReader reader(QStringLiteral(":/icons/%1").arg(QLatin1String(name)));
            // Only decoding is checked here; no size is requested or compared.
            QVERIFY2(!reader.read().isNull(), name);
        }
    }

    void windowIcons_data()
    {
        QTest::addColumn<int>("size");
        for (int size : { 16, 32, 48, 64, 128, 256 })
            QTest::newRow(qPrintable(QString::number(size))) << size;
    }

    void windowIcons()
    {
        QFETCH(int, size);
        const QImage image(QStringLiteral(":/icons/app-%1.png").arg(size));
        QVERIFY(!image.isNull());
        QCOMPARE(image.size(), QSize(size, size));
        // Without an alpha channel pixel() reports every pixel as opaque, so the corner check
        // below depends on this one.
        QVERIFY(image.hasAlphaChannel());
        // Rounded tile: the corner is transparent, the centre is not.
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        QVERIFY(qAlpha(image.pixel(size / 2, size / 2)) > 0);
    }

    void catalogue()
    {
        QTranslator translator;
        // The name, the prefix and the locale combine into a file name such as vellora_zh_CN.qm
        // below :/i18n. The translator is not installed on the application, so each lookup names
        // its context and source text itself.
        QVERIFY(translator.load(QLocale(QStringLiteral("zh_CN")), QStringLiteral("vellora"), QStringLiteral("_"),
            QStringLiteral(":/i18n")));
        QCOMPARE(translator.language(), QStringLiteral("zh_CN"));
        QCOMPARE(translator.translate("UpdateBanner", "Update now"), QStringLiteral("立即更新"));
        // The placeholders must survive translation, or arg() would have nowhere to put the
        // values; only the colon changes to its full-width form.
        QCOMPARE(translator.translate("ErrorBanner", "%1: %2"), QStringLiteral("%1：%2"));
        QCOMPARE(translator.translate("Tasks", "Waiting"), QStringLiteral("等待中"));
        // The translator answers an unknown text with an empty string; falling back to the source
        // text is left to tr() and QCoreApplication::translate().
        QVERIFY(translator.translate("Main", "No such text").isEmpty());
    }
};

QTEST_MAIN(TestUiResources)
#include "tst_uiresources.moc"
