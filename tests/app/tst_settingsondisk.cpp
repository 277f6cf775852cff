#include "app/startup.h"
#include "bindmount.h"
#include "core/settings.h"
#include "core/settingsfilewrites.h"
#include "memorysecretstore.h"
#include "programtest.h"
#include "testsupport.h"
#include "testwaits.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSaveFile>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// The whole program runs while the reader's settings change on disk: the
// drive her settings folder is on is mounted after the start, or she saves
// the settings file in an editor (a new file renamed over the old one). Her
// next change in the program writes that change, and nothing of the run's
// memory over what the file holds; settings the run never read are read,
// and the window says so once.
namespace {

using namespace Qt::StringLiterals;

QString settingsPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u"/Orvane/Vellora.json"_s;
}

QJsonObject fileObject()
{
    return QJsonDocument::fromJson(TestSupport::bytesIn(settingsPath())).object();
}

QJsonValue fileValue(const QString &key)
{
    return fileObject().value(key.section(u'/', 0, 0)).toObject().value(key.section(u'/', 1));
}

// Her settings as she keeps them: the ones the program would otherwise
// replace with its defaults.
const QJsonObject hers {
    { "llm", QJsonObject { { "model", "her-model" } } },
    { "prompts", QJsonObject { { "translation", "Her own prompt" } } },
    { "ui", QJsonObject { { "language", "en" } } },
    { "updates", QJsonObject { { "autoCheck", false } } },
};

} // namespace

class TestSettingsOnDisk : public QObject
{
    Q_OBJECT

public:
    QQmlApplicationEngine *engine = nullptr;

private:
    QQuickItem *notice() const
    {
        return engine->rootObjects().constFirst()->findChild<QQuickItem *>(u"settingsNotice"_s);
    }
    Settings *settings() const
    {
        return qobject_cast<Settings *>(engine->rootContext()->contextProperty(u"settings"_s).value<QObject *>());
    }

    QTemporaryDir m_drive;
    std::unique_ptr<BindMount> m_mount;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(engine);
        QVERIFY(notice());
        QVERIFY(settings());
    }
    void cleanupTestCase() { m_mount.reset(); }
    // Each case's word is its own.
    void cleanup() { SettingsFileWrites::instance().recordRead(SettingsFileWrites::Read::Whole, QString(), QString()); }

    void aDriveMountedAfterTheStart()
    {
        QCOMPARE(settings()->model(), u"claude-opus-4-7"_s);
        QVERIFY(m_drive.isValid());
        QFile onDrive(m_drive.filePath(u"Vellora.json"_s));
        QVERIFY(onDrive.open(QIODevice::WriteOnly) && onDrive.write(QJsonDocument(hers).toJson()) > 0);
        onDrive.close();
        m_mount = std::make_unique<BindMount>(m_drive.path(), QFileInfo(settingsPath()).absolutePath());
        if (!m_mount->isActive())
            QSKIP(qPrintable(u"no drive can be mounted here: "_s + m_mount->problem()));

        settings()->setParagraphFontSize(15);

        QCOMPARE(fileValue(u"llm/model"_s).toString(), u"her-model"_s);
        QCOMPARE(fileValue(u"prompts/translation"_s).toString(), u"Her own prompt"_s);
        QCOMPARE(fileValue(u"ui/language"_s).toString(), u"en"_s);
        QCOMPARE(fileValue(u"updates/autoCheck"_s), QJsonValue(false));
        QCOMPARE(fileValue(u"fonts/paragraph"_s).toInt(), 15);
        QCOMPARE(settings()->model(), u"her-model"_s);
        QCOMPARE(settings()->translationPrompt(), u"Her own prompt"_s);
        QTRY_VERIFY(notice()->isVisible());
        QCOMPARE(notice()->property("text").toString(),
            u"Your settings in %1 could not be found when Vellora started (is that folder on a drive that was mounted "
            "later?), so it ran on its defaults until now. They are read now and in use, with the changes you made "
            "since the start."_s.arg(settingsPath()));
        shootProgramWindow(*engine, u"settings-read-late"_s);
        // Put away, it does not come back with the next change.
        QVERIFY(QMetaObject::invokeMethod(notice(), "dismissed"));
        QTRY_VERIFY(!notice()->isVisible());
        settings()->setChatFontSize(18);
        QVERIFY(!notice()->isVisible());
        QCOMPARE(fileValue(u"fonts/chat"_s).toInt(), 18);
        QCOMPARE(fileValue(u"llm/model"_s).toString(), u"her-model"_s);
    }

    void anEditorsSaveWhileTheProgramRuns()
    {
        // Where no drive could be mounted, this change is the run's first
        // of the chat font, and the file holds it from here on.
        if (settings()->chatFontSize() != 18)
            settings()->setChatFontSize(18);
        QCOMPARE(fileValue(u"fonts/chat"_s).toInt(), 18);
        QJsonObject edited = fileObject();
        QJsonObject llm = edited.value("llm"_L1).toObject();
        llm.insert("model"_L1, u"her-model-edited-in-an-editor"_s);
        edited.insert("llm"_L1, llm);
        QSaveFile editor(settingsPath());
        QVERIFY(editor.open(QIODevice::WriteOnly));
        editor.write(QJsonDocument(edited).toJson());
        QVERIFY(editor.commit());

        settings()->setParagraphFontSize(16);

        QCOMPARE(fileValue(u"llm/model"_s).toString(), u"her-model-edited-in-an-editor"_s);
        QCOMPARE(fileValue(u"fonts/paragraph"_s).toInt(), 16);
        QCOMPARE(fileValue(u"fonts/chat"_s).toInt(), 18);
    }

    // The file is spoilt while the program runs (an editor's trailing
    // comma, another program's write cut short or emptying it); then a
    // setting changes, or the window is resized. The file holds her settings
    // again with that change; what it held instead is kept beside it, and
    // the window says so once, naming both files.
    void aFileSpoiltWhileTheProgramRuns_data()
    {
        QTest::addColumn<QString>("spoilt");
        QTest::addColumn<bool>("resized");
        for (const char *spoilt : { "a trailing comma", "cut short", "emptied" }) {
            QTest::addRow("%s, then a setting", spoilt) << QString::fromLatin1(spoilt) << false;
            QTest::addRow("%s, then the window", spoilt) << QString::fromLatin1(spoilt) << true;
        }
    }

    void aFileSpoiltWhileTheProgramRuns()
    {
        QFETCH(QString, spoilt);
        QFETCH(bool, resized);
        // Hers, read by the program.
        {
            QSaveFile editor(settingsPath());
            QVERIFY(editor.open(QIODevice::WriteOnly));
            editor.write(QJsonDocument(hers).toJson());
            QVERIFY(editor.commit());
        }
        QCOMPARE(QSettings().value(u"llm/model"_s).toString(), u"her-model"_s);
        const QByteArray whole = QJsonDocument(hers).toJson();
        QByteArray bytes;
        if (spoilt == QLatin1String("a trailing comma"))
            bytes = QByteArray(whole).insert(whole.lastIndexOf('}', whole.size() - 3) + 1, ',');
        else if (spoilt == QLatin1String("cut short"))
            bytes = whole.left(whole.size() / 2);
        QFile file(settingsPath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(bytes), bytes.size());
        file.close();
        QSignalSpy told(settings(), &Settings::fileNoticeChanged);

        auto *window = qobject_cast<QQuickWindow *>(engine->rootObjects().constFirst());
        QVERIFY(window);
        const int width = window->width() - 10;
        if (resized)
            window->setWidth(width);
        else
            settings()->setParagraphFontSize(settings()->paragraphFontSize() == 13 ? 14 : 13);

        if (resized)
            QTRY_COMPARE_WITH_TIMEOUT(fileValue(u"window/width"_s).toInt(), width, TestWaits::SlowMs);
        else
            QCOMPARE(fileValue(u"fonts/paragraph"_s).toInt(), settings()->paragraphFontSize());
        QCOMPARE(fileValue(u"llm/model"_s).toString(), u"her-model"_s);
        QCOMPARE(fileValue(u"prompts/translation"_s).toString(), u"Her own prompt"_s);
        QCOMPARE(fileValue(u"ui/language"_s).toString(), u"en"_s);
        QCOMPARE(fileValue(u"updates/autoCheck"_s), QJsonValue(false));
        QString said;
        if (bytes.isEmpty()) {
            said = u"%1 was emptied outside Vellora. Vellora keeps your settings as they were and writes them back "
                   "into it with the next change it saves."_s.arg(settingsPath());
        } else {
            const QFileInfo info(settingsPath());
            QString copy;
            for (const QString &name : info.dir().entryList({ info.fileName() + u".*.corrupt"_s }, QDir::Files)) {
                if (TestSupport::bytesIn(info.dir().filePath(name)) == bytes)
                    copy = info.dir().filePath(name);
            }
            QVERIFY2(!copy.isEmpty(), "what the file held is kept beside it");
            said = u"%1 was changed outside Vellora and can no longer be read. Vellora keeps your settings as they "
                   "were and puts them in its place with the next change it saves; what the file held is kept in "
                   "%2."_s.arg(settingsPath(), copy);
        }
        QTRY_COMPARE_WITH_TIMEOUT(notice()->property("text").toString(), said, TestWaits::SlowMs);
        QVERIFY(notice()->isVisible());
        if (QTest::currentDataTag() == QLatin1String("a trailing comma, then a setting"))
            shootProgramWindow(*engine, u"settings-spoilt-while-running"_s);
        // Once: the next write says nothing more.
        settings()->setChatFontSize(settings()->chatFontSize() == 18 ? 19 : 18);
        QCoreApplication::processEvents();
        QCOMPARE(told.size(), 1);
        QCOMPARE(fileValue(u"llm/model"_s).toString(), u"her-model"_s);
        QVERIFY(QMetaObject::invokeMethod(notice(), "dismissed"));
        QTRY_VERIFY(!notice()->isVisible());
    }
};

int main(int argc, char **argv)
{
    if (!TestSupport::isIsolated()) {
        fprintf(stderr, "FAIL: not run in isolated folders\n");
        return 1;
    }
    // The folder a drive is mounted on: there, and empty, at the start.
    if (!QDir().mkpath(QFileInfo(settingsPath()).absolutePath()) || QFile::exists(settingsPath())) {
        fprintf(stderr, "FAIL: cannot lay out an empty settings folder\n");
        return 1;
    }
    TestSettingsOnDisk test;
    StartupHooks hooks;
    const auto vault = std::make_shared<MemorySecretStore::Vault>();
    hooks.secretStoreFactory = [vault](QObject *parent) { return new MemorySecretStore(vault, parent); };
    hooks.proxyLookup = [](const QNetworkProxyQuery &) { return QList<QNetworkProxy>(); };
    return execInProgram(test, argc, argv, hooks, [&](QQmlApplicationEngine &engine) { test.engine = &engine; });
}

#include "tst_settingsondisk.moc"
