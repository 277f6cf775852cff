/*
 * Tests Settings, which holds the program's options and API keys, against a real JSON settings
 * file and a substitute credential store, m_vault, that logs each operation and can be told to
 * fail. A typical case seeds the file or the vault, builds a Settings, changes it through setters
 * or Qt properties, and compares getters, signals, vault log and the raw bytes on disk. A new
 * Settings object stands for a restart, preceded by checkSettingsFile() where the state of the
 * file at start matters. The vault answers through the event loop, so key cases poll for the
 * result and do not expect it right after a call. Later cases damage, replace, cover or remove the
 * file and check that neither the user's values nor her keys end up in the wrong place.
 */
#include "bindmount.h"
#include "core/jsonsettingsformat.h"
#include "core/settings.h"
#include "core/settingsfilewrites.h"
#include "llm/llmclient.h"
#include "llm/llmclientfactory.h"
#include "loopbackhttpserver.h"
#include "settingstestcase.h"
#include "testsupport.h"
#include "testwaits.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaMethod>
#include <QNetworkProxy>
#include <QSaveFile>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The error text the substitute store gives when it is made to fail. Settings quotes it inside its
// own status messages, so the expected strings below are built around it.
const QString kNoStore = QStringLiteral("No credential store is running");

// Records the names of every signal of one object, in emission order.
class SignalRecorder : public QObject
{
    Q_OBJECT

public:
    explicit SignalRecorder(QObject *watched)
    {
        // Starting at methodOffset() takes only the signals the watched class itself declares;
        // inherited ones such as destroyed() and objectNameChanged() would otherwise mix into the
        // recorded lists.
        const QMetaObject *meta = watched->metaObject();
        // The slot is found by its text signature, so renaming record() or giving it a parameter
        // makes the lookup fail and leaves nothing connected.
        const QMetaMethod record = metaObject()->method(metaObject()->indexOfSlot("record()"));
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            if (meta->method(i).methodType() == QMetaMethod::Signal)
                connect(watched, meta->method(i), this, record);
        }
    }

    QStringList names;

public Q_SLOTS:
    // One slot serves all the signals: sender() and senderSignalIndex() tell which one is being
    // delivered. Both are valid only while a signal is calling the slot, so record() must not be
    // called directly.
    void record() { names.append(QString::fromLatin1(sender()->metaObject()->method(senderSignalIndex()).name())); }
};

// A missing file and an empty one both give an empty array; cases that need to tell them apart ask
// QFile::exists().
QByteArray fileBytes()
{
    QFile file(settingsFilePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The value under a "group/name" key of the settings file, read from the
// file itself rather than through QSettings.
QJsonValue fileValue(const QString &key)
{
    // For "llm/model" the loop steps into the object "llm" and the last part reads "model" from
    // it. A missing group turns into an empty object, so the result is then Undefined, which the
    // cases use to show that a key was not written at all.
    const QStringList parts = key.split(u'/');
    QJsonObject object = QJsonDocument::fromJson(fileBytes()).object();
    for (int i = 0; i < parts.size() - 1; ++i)
        object = object.value(parts.at(i)).toObject();
    return object.value(parts.last());
}

// Writes through QSettings, so the file gets the layout the program itself uses. The store is
// synced and gone on return, so a Settings built next finds the values on disk.
void seedFile(const QVariantMap &values)
{
    QSettings store;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        store.setValue(it.key(), it.value());
    store.sync();
}

// Puts the bytes on disk as they are, valid JSON or not. The folder has to exist already, because
// QFile does not create it. A failing QVERIFY leaves only this helper: the case is marked failed,
// but its caller runs on.
void writeRawFile(const QByteArray &bytes)
{
    QFile file(settingsFilePath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace

// The base class supplies m_vault. The private slots are run by Qt Test, and one whose name ends
// in _data feeds the slot of the same name with rows.
class TestSettings : public SettingsTestCase
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each data row as well as each plain case, so one row does not
    // start from another's settings. Copies of damaged files are a separate matter: the cases that
    // count them delete older ones themselves.
    void init()
    {
        resetSettings();
    }

    // A read of a file that turned up late is said for the run; each test
    // is a run of its own.
    void cleanup() { SettingsFileWrites::instance().recordRead(SettingsFileWrites::Read::Whole, QString(), QString()); }

    // Pins what a first run shows. Options left alone are not written to the file, so changing a
    // default also changes it for users who never touched the option.
    void defaults()
    {
        Settings settings;
        QCOMPARE(settings.provider(), QStringLiteral("anthropic"));
        QCOMPARE(settings.model(), QStringLiteral("claude-opus-4-7"));
        QCOMPARE(settings.baseUrl(), QString());
        QCOMPARE(settings.apiKey(), QString());
        QCOMPARE(settings.temperature(), 0.2);
        QCOMPARE(settings.maxTokens(), 8192);
        QCOMPARE(settings.contextWindow(), 128000);
        QCOMPARE(settings.toolBudget(), 30);
        QCOMPARE(settings.targetLang(), QStringLiteral("zh-CN"));
        QCOMPARE(settings.uiLanguage(), QString());
        QCOMPARE(settings.autoCheckUpdates(), true);
        QCOMPARE(settings.updateManifestUrl(), QString());
        QCOMPARE(settings.crashReportsOptIn(), false);
        QCOMPARE(settings.grobidEnabled(), true);
        QCOMPARE(settings.grobidUrl(), QString(VelloraEndpoints::defaultGrobidUrl));
        QCOMPARE(settings.autoSegment(), false);
        QCOMPARE(settings.sharePaperData(), true);
        QCOMPARE(settings.translationConcurrency(), 2);
        QCOMPARE(settings.tocFontSize(), 12);
        QCOMPARE(settings.summaryFontSize(), 13);
        QCOMPARE(settings.paragraphFontSize(), 12);
        QCOMPARE(settings.chatFontSize(), 14);
        QCOMPARE(settings.translationPrompt(), QString());
        QCOMPARE(settings.chatIncludePaperText(), false);
        QCOMPARE(settings.remoteMode(), QStringLiteral("auto"));
        QCOMPARE(settings.remoteRenderingActive(), false);
        QCOMPARE(settings.chatSendKey(), QStringLiteral("enter"));
        QCOMPARE(settings.chatInputHeight(), 88);
        QCOMPARE(settings.translationProvider(), QString());
        QCOMPARE(settings.translationApiKey(), QString());
        QCOMPARE(settings.analysisMaxTokens(), 8192);
        QCOMPARE(settings.analysisConcurrency(), 2);
        QCOMPARE(settings.configGeneration(), 0);
        // Provider and model have defaults, so it is the missing key alone that leaves a fresh
        // installation unconfigured.
        QCOMPARE(settings.isConfigured(), false);
        // With no translation model set, the main model is reported here.
        QCOMPARE(settings.translationModelInUse(), QStringLiteral("claude-opus-4-7"));
        QCOMPARE(settings.translationOverridden(), false);
        QCOMPARE(settings.appVersion(), QStringLiteral("1.3.29"));
        QCOMPARE(settings.keychainStatus(), QString());
        // Fails if one of the two addresses is moved to another host without the other.
        QVERIFY(settings.grobidUrl().startsWith(VelloraEndpoints::defaultServerUrl));
        // Loading defaults writes nothing.
        QVERIFY(!QFile::exists(settingsFilePath()));
    }

    // Numbers out of range go to the nearest bound: toolBudget turns 0 into 1 and 250 into 100.
    // Words that are not recognised go to the default instead, since no nearest word exists. The
    // key column names the place in the file where the normalised value must arrive.
    void settersNormalise_data()
    {
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<QVariant>("input");
        QTest::addColumn<QVariant>("expected");
        QTest::addColumn<QString>("key");

        QTest::newRow("toolBudget low") << QByteArray("toolBudget") << QVariant(0) << QVariant(1) << "chat/toolBudget";
        QTest::newRow("toolBudget high") << QByteArray("toolBudget") << QVariant(250) << QVariant(100)
                                         << "chat/toolBudget";
        QTest::newRow("chatInputHeight") << QByteArray("chatInputHeight") << QVariant(20) << QVariant(36)
                                         << "chat/inputHeight";
        QTest::newRow("chatInputHeight high")
            << QByteArray("chatInputHeight") << QVariant(999) << QVariant(400) << "chat/inputHeight";
        QTest::newRow("analysisMaxTokens low")
            << QByteArray("analysisMaxTokens") << QVariant(100) << QVariant(512) << "analysis/maxTokens";
        QTest::newRow("analysisMaxTokens high")
            << QByteArray("analysisMaxTokens") << QVariant(200000) << QVariant(131072) << "analysis/maxTokens";
        QTest::newRow("analysisConcurrency")
            << QByteArray("analysisConcurrency") << QVariant(9) << QVariant(8) << "analysis/concurrency";
        QTest::newRow("translationConcurrency")
            << QByteArray("translationConcurrency") << QVariant(0) << QVariant(1) << "translation/concurrency";
        QTest::newRow("tocFontSize") << QByteArray("tocFontSize") << QVariant(40) << QVariant(32) << "fonts/toc";
        QTest::newRow("summaryFontSize") << QByteArray("summaryFontSize") << QVariant(3) << QVariant(8)
                                         << "fonts/summary";
        QTest::newRow("paragraphFontSize")
            << QByteArray("paragraphFontSize") << QVariant(33) << QVariant(32) << "fonts/paragraph";
        QTest::newRow("chatFontSize") << QByteArray("chatFontSize") << QVariant(40) << QVariant(32) << "fonts/chat";
        QTest::newRow("maxTokens") << QByteArray("maxTokens") << QVariant(0) << QVariant(1) << "llm/maxTokens";
        // Zero is allowed for the context window, while maxTokens in the row before is raised from
        // 0 to 1.
        QTest::newRow("contextWindow") << QByteArray("contextWindow") << QVariant(-5) << QVariant(0)
                                       << "llm/contextWindow";
        // The words are matched with their case, so "ON" counts as unknown and gives "auto", not
        // "on".
        QTest::newRow("remoteMode capitals") << QByteArray("remoteMode") << QVariant(QStringLiteral("ON"))
                                             << QVariant(QStringLiteral("auto")) << "ui/remoteMode";
        QTest::newRow("remoteMode unknown") << QByteArray("remoteMode") << QVariant(QStringLiteral("maybe"))
                                            << QVariant(QStringLiteral("auto")) << "ui/remoteMode";
        QTest::newRow("remoteMode off") << QByteArray("remoteMode") << QVariant(QStringLiteral("off"))
                                        << QVariant(QStringLiteral("off")) << "ui/remoteMode";
        QTest::newRow("chatSendKey capitals") << QByteArray("chatSendKey") << QVariant(QStringLiteral("Ctrl-Enter"))
                                              << QVariant(QStringLiteral("enter")) << "chat/sendKey";
        QTest::newRow("chatSendKey ctrl-enter") << QByteArray("chatSendKey") << QVariant(QStringLiteral("ctrl-enter"))
                                                << QVariant(QStringLiteral("ctrl-enter")) << "chat/sendKey";
        QTest::newRow("strings are not trimmed") << QByteArray("targetLang") << QVariant(QStringLiteral(" de "))
                                                 << QVariant(QStringLiteral(" de ")) << "translation/targetLang";
    }

    void settersNormalise()
    {
        QFETCH(QByteArray, property);
        QFETCH(QVariant, input);
        QFETCH(QVariant, expected);
        QFETCH(QString, key);

        // Going through the Qt property system lets one body serve options of all types, and it
        // tests the same path that bindings by property name use.
        Settings settings;
        const QVariant before = settings.property(property.constData());
        settings.setProperty(property.constData(), input);
        QCOMPARE(settings.property(property.constData()), expected);
        // Example: toolBudget starts at 30, so setting 0 gives 1 and the file must hold 1.
        // remoteMode starts at "auto", so setting "ON" gives "auto" again; that counts as no
        // change, and no file may appear.
        if (expected == before)
            QVERIFY(!QFile::exists(settingsFilePath())); // normalised to the current value: no change
        else
            QCOMPARE(fileValue(key).toVariant(), expected);
        // A second Settings loads from scratch, so the normalised value also has to survive the
        // way through the file.
        QCOMPARE(Settings().property(property.constData()), expected);
    }

    // Loading applies the same limits as the setters to most options, but not to all. The rows for
    // maxTokens 0 and temperature 2.5 record where a stored value is accepted as it stands.
    void loadNormalises_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<QVariant>("expected");

        QTest::newRow("toolBudget") << "chat/toolBudget" << QVariant(0) << QByteArray("toolBudget") << QVariant(1);
        QTest::newRow("fonts/chat") << "fonts/chat" << QVariant(40) << QByteArray("chatFontSize") << QVariant(32);
        QTest::newRow("fonts/toc") << "fonts/toc" << QVariant(1) << QByteArray("tocFontSize") << QVariant(8);
        QTest::newRow("chat/inputHeight")
            << "chat/inputHeight" << QVariant(20) << QByteArray("chatInputHeight") << QVariant(36);
        QTest::newRow("analysis/maxTokens")
            << "analysis/maxTokens" << QVariant(200000) << QByteArray("analysisMaxTokens") << QVariant(131072);
        QTest::newRow("analysis/concurrency")
            << "analysis/concurrency" << QVariant(0) << QByteArray("analysisConcurrency") << QVariant(1);
        // Text that is no number ends as 1, the lower bound, just as a stored 0 would, and not as
        // the default of 2.
        QTest::newRow("non-numeric concurrency") << "translation/concurrency" << QVariant(QStringLiteral("many"))
                                                 << QByteArray("translationConcurrency") << QVariant(1);
        // The setter would raise this 0 to 1; loading leaves it alone, so code that uses
        // maxTokens() may meet a 0 that came from the file.
        QTest::newRow("maxTokens 0 is kept")
            << "llm/maxTokens" << QVariant(0) << QByteArray("maxTokens") << QVariant(0);
        QTest::newRow("temperature 2.5 is kept")
            << "llm/temperature" << QVariant(2.5) << QByteArray("temperature") << QVariant(2.5);
        QTest::newRow("remoteMode case") << "ui/remoteMode" << QVariant(QStringLiteral("On"))
                                         << QByteArray("remoteMode") << QVariant(QStringLiteral("auto"));
        QTest::newRow("remoteMode on") << "ui/remoteMode" << QVariant(QStringLiteral("on")) << QByteArray("remoteMode")
                                       << QVariant(QStringLiteral("on"));
        QTest::newRow("sendKey case") << "chat/sendKey" << QVariant(QStringLiteral("CTRL-ENTER"))
                                      << QByteArray("chatSendKey") << QVariant(QStringLiteral("enter"));
        // A number where text is expected is turned into text, so 5 is read as "5" and not
        // replaced by the default provider.
        QTest::newRow("number as provider")
            << "llm/provider" << QVariant(5) << QByteArray("provider") << QVariant(QStringLiteral("5"));
        QTest::newRow("bool") << "updates/autoCheck" << QVariant(false) << QByteArray("autoCheckUpdates")
                              << QVariant(false);
        // Only the retired host is cleared on load, as retiredManifestHostIsCleared() shows; an
        // address the user chose stays.
        QTest::newRow("other manifest kept")
            << "updates/manifestUrl" << QVariant(QStringLiteral("https://example.org/manifest.json"))
            << QByteArray("updateManifestUrl") << QVariant(QStringLiteral("https://example.org/manifest.json"));
    }

    void loadNormalises()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        QFETCH(QByteArray, property);
        QFETCH(QVariant, expected);

        seedFile({ { key, stored } });
        // Taken after seeding, so the last comparison shows that correction happens in memory
        // only: with 40 stored, chatFontSize() says 32 while the file goes on saying 40.
        const QByteArray before = fileBytes();
        Settings settings;
        QCOMPARE(settings.property(property.constData()), expected);
        QCOMPARE(fileBytes(), before); // load never saves
    }

    // The generation rises by one for options that decide where and how a model is called:
    // provider, model, address and key, for the main model and for translation. Temperature,
    // analysis, grobid and remote mode leave it alone. The main options send their own signal
    // first and configurationChanged second, while the translation options share a single signal.
    void settersSignalInOrder_data()
    {
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QStringList>("signalNames");
        QTest::addColumn<int>("generationStep");

        QTest::newRow("provider") << QByteArray("provider") << QVariant(QStringLiteral("openai"))
                                  << QStringList { "providerChanged", "configurationChanged" } << 1;
        QTest::newRow("model") << QByteArray("model") << QVariant(QStringLiteral("m"))
                               << QStringList { "modelChanged", "configurationChanged" } << 1;
        QTest::newRow("baseUrl") << QByteArray("baseUrl") << QVariant(QStringLiteral("https://llm.test"))
                                 << QStringList { "baseUrlChanged", "configurationChanged" } << 1;
        QTest::newRow("apiKey") << QByteArray("apiKey") << QVariant(QStringLiteral("sk-1"))
                                << QStringList { "apiKeyChanged", "configurationChanged" } << 1;
        QTest::newRow("temperature") << QByteArray("temperature") << QVariant(0.7)
                                     << QStringList { "temperatureChanged" } << 0;
        QTest::newRow("translationProvider") << QByteArray("translationProvider") << QVariant(QStringLiteral("openai"))
                                             << QStringList { "translationConfigChanged" } << 1;
        QTest::newRow("translationModel") << QByteArray("translationModel") << QVariant(QStringLiteral("m"))
                                          << QStringList { "translationConfigChanged" } << 1;
        QTest::newRow("translationBaseUrl") << QByteArray("translationBaseUrl") << QVariant(QStringLiteral("u"))
                                            << QStringList { "translationConfigChanged" } << 1;
        QTest::newRow("translationApiKey") << QByteArray("translationApiKey") << QVariant(QStringLiteral("k"))
                                           << QStringList { "translationConfigChanged" } << 1;
        QTest::newRow("analysisConcurrency")
            << QByteArray("analysisConcurrency") << QVariant(4) << QStringList { "analysisConfigChanged" } << 0;
        QTest::newRow("grobidUrl") << QByteArray("grobidUrl") << QVariant(QStringLiteral("http://127.0.0.1:1/grobid"))
                                   << QStringList { "grobidUrlChanged" } << 0;
        QTest::newRow("remoteMode") << QByteArray("remoteMode") << QVariant(QStringLiteral("on"))
                                    << QStringList { "remoteModeChanged" } << 0;
    }

    void settersSignalInOrder()
    {
        QFETCH(QByteArray, property);
        QFETCH(QVariant, value);
        QFETCH(QStringList, signalNames);
        QFETCH(int, generationStep);

        Settings settings;
        const int generation = settings.configGeneration();
        // Attached after construction, so only what the one setter call below emits is recorded.
        // The lists are compared whole, so an extra signal or a swapped order fails too.
        SignalRecorder recorder(&settings);
        // setProperty() returns true only for a declared property. A misspelt name would quietly
        // create a dynamic property and return false, which this check turns into a failure.
        QVERIFY(settings.setProperty(property.constData(), value));
        QCOMPARE(recorder.names, signalNames);
        QCOMPARE(settings.configGeneration(), generation + generationStep);
        // This holds in the remoteMode row as well: choosing "on" records a wish and does not by
        // itself make remote rendering active.
        QCOMPARE(settings.remoteRenderingActive(), false);
    }

    // Writes each property's own value back to it. This matters to user interfaces that push a
    // field's text into the setting without checking whether it changed: no signal, no file, no
    // new generation and no store job may follow.
    void equalValuesAreNoOps()
    {
        Settings settings;
        QCoreApplication::processEvents(); // let the start-up key reads answer
        const QStringList operations = m_vault->operations;
        SignalRecorder recorder(&settings);
        const QMetaObject *meta = settings.metaObject();
        int writable = 0;
        // Begins at the class's own properties, which leaves out objectName from QObject.
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
            const QMetaProperty property = meta->property(i);
            if (!property.isWritable())
                continue;
            ++writable;
            QVERIFY(property.write(&settings, property.read(&settings)));
        }
        // Guards the loop itself: were no property found writable, the checks below would pass
        // without having tested anything. Adding or removing a writable property means changing
        // this number.
        QCOMPARE(writable, 36);
        QVERIFY(recorder.names.isEmpty());
        QCOMPARE(settings.configGeneration(), 0);
        QVERIFY(!QFile::exists(settingsFilePath()));
        // The two key properties are among those written, so an unchanged key must not start a
        // write or delete in the store.
        QCOMPARE(m_vault->operations, operations);
    }

    // The rows fit the rule of qFuzzyCompare, where the difference times 1e12 must not exceed the
    // smaller magnitude. From 0.2, a step of 1e-14 gives 0.01, below 0.2, so the values are equal;
    // a step of 1e-12 gives 1, so they differ. From zero the smaller magnitude is 0, and any step
    // counts.
    void temperatureComparesFuzzily_data()
    {
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        QTest::addColumn<bool>("changes");
        QTest::newRow("1e-14 is no change") << 0.2 << 0.2 + 1e-14 << false;
        QTest::newRow("1e-12 is a change") << 0.2 << 0.2 + 1e-12 << true;
        QTest::newRow("from zero") << 0.0 << 0.05 << true;
    }

    void temperatureComparesFuzzily()
    {
        QFETCH(double, from);
        QFETCH(double, to);
        QFETCH(bool, changes);
        Settings settings;
        // Done before the spy exists, so moving to the starting value is not counted, whether it
        // is a change (0.0) or already the default (0.2).
        settings.setTemperature(from);
        QSignalSpy spy(&settings, &Settings::temperatureChanged);
        settings.setTemperature(to);
        QCOMPARE(spy.count(), changes ? 1 : 0);
    }

    // A change writes the options this run changed since its last write
    // onto the file as it is on disk then. An editor's save made while the
    // run is open (a new file renamed over the old one; a value left out is
    // removed) stands, but where this run changes the same option after it:
    // the run's value then goes over, also one set back to what the file
    // held before. An option the run wrote before the edit is the file's
    // again. Options the run left alone are not written, not even their
    // defaults.
    void aChangeWritesWhatThisRunChanged_data()
    {
        // runBefore and runAfter list setter calls as "property=value"; editorSaves and fileHolds
        // use the keys of the file. An invalid QVariant means "remove this key" in editorSaves and
        // "this key is absent" in fileHolds. All rows start from a file with paragraph size 12 and
        // model "old-model".
        QTest::addColumn<QStringList>("runBefore");
        QTest::addColumn<QVariantMap>("editorSaves");
        QTest::addColumn<QStringList>("runAfter");
        QTest::addColumn<QVariantMap>("fileHolds");

        QTest::newRow("another option") << QStringList() << QVariantMap { { "llm/model", "her-model-2024" } }
                                        << QStringList { "paragraphFontSize=14" }
                                        << QVariantMap { { "llm/model", "her-model-2024" }, { "fonts/paragraph", 14 },
                                               { "ui/language", "zh_CN" }, { "prompts/translation", "Mine" } };
        // Both sides change the same option, the editor to 16 and then the run to 14. The later
        // change wins, so 14 is expected.
        QTest::newRow("the same option") << QStringList() << QVariantMap { { "fonts/paragraph", 16 } }
                                         << QStringList { "paragraphFontSize=14" }
                                         << QVariantMap { { "llm/model", "old-model" }, { "fonts/paragraph", 14 } };
        // The run has already written 15 and 19 when the editor saves 22. Those writes are over
        // and done, so the later change to the chat size must carry only itself, and 22 stays.
        // Writing out all that the run had ever changed would bring back 19.
        QTest::newRow("an option this run set and set back before the save")
            << QStringList { "paragraphFontSize=15", "paragraphFontSize=19" }
            << QVariantMap { { "fonts/paragraph", 22 }, { "llm/model", "her-model-2024" } }
            << QStringList { "chatFontSize=20" }
            << QVariantMap { { "llm/model", "her-model-2024" }, { "fonts/paragraph", 22 }, { "fonts/chat", 20 } };
        // The same with a removal: a paragraph size taken out of the file must not come back from
        // the run's memory.
        QTest::newRow("an option this run set and set back, removed in the save")
            << QStringList { "paragraphFontSize=15", "paragraphFontSize=19" }
            << QVariantMap { { "fonts/paragraph", QVariant() } } << QStringList { "chatFontSize=20" }
            << QVariantMap { { "fonts/paragraph", QVariant() }, { "fonts/chat", 20 }, { "llm/model", "old-model" } };
        // The file held 12 at the start, the run wrote 14 and the editor 16. Setting 12 is a real
        // change against the run's 14, so it has to be written, although comparing it with the
        // value loaded at the start would show no difference.
        QTest::newRow("set back to what the file held")
            << QStringList { "paragraphFontSize=14" } << QVariantMap { { "fonts/paragraph", 16 } }
            << QStringList { "paragraphFontSize=12" } << QVariantMap { { "fonts/paragraph", 12 } };
    }

    void aChangeWritesWhatThisRunChanged()
    {
        QFETCH(QStringList, runBefore);
        QFETCH(QVariantMap, editorSaves);
        QFETCH(QStringList, runAfter);
        QFETCH(QVariantMap, fileHolds);
        seedFile({ { "llm/model", "old-model" }, { "fonts/paragraph", 12 }, { "ui/language", "zh_CN" },
            { "prompts/translation", "Mine" } });
        // Splits "paragraphFontSize=14" at the equals sign and converts the rest with toInt(), so
        // only whole-number options can be listed in the rows. A failing QVERIFY leaves the lambda
        // alone, not the case.
        const auto change = [](Settings &settings, const QStringList &changes) {
            for (const QString &change : changes) {
                const QByteArray property = change.section(u'=', 0, 0).toLatin1();
                QVERIFY(settings.setProperty(property.constData(), change.section(u'=', 1).toInt()));
            }
        };
        Settings settings;
        change(settings, runBefore);
        QCOMPARE(settings.model(), u"old-model"_s);

        // As an editor saves: the whole new text in a new file, renamed over the old.
        QJsonObject root = QJsonDocument::fromJson(fileBytes()).object();
        // Edits the text that is on disk now, with the run's earlier writes in it, as an editor
        // opened at this moment would. Keys are split at the first slash, so "llm/model" replaces
        // "model" inside the group "llm" and leaves the group's other entries in place.
        for (auto it = editorSaves.constBegin(); it != editorSaves.constEnd(); ++it) {
            QJsonObject group = root.value(it.key().section(u'/', 0, 0)).toObject();
            if (it->isValid())
                group.insert(it.key().section(u'/', 1), QJsonValue::fromVariant(*it));
            else
                group.remove(it.key().section(u'/', 1));
            root.insert(it.key().section(u'/', 0, 0), group);
        }
        // QSaveFile writes a temporary file and renames it over the old one on commit(), so the
        // settings file is a new file afterwards and not the old one with new content.
        QSaveFile editor(settingsFilePath());
        QVERIFY(editor.open(QIODevice::WriteOnly));
        editor.write(QJsonDocument(root).toJson());
        QVERIFY(editor.commit());

        change(settings, runAfter);
        // A number read from JSON may have another numeric type than the int in the row; QVariant
        // compares the two by value. An absent key gives an invalid QVariant, which equals the one
        // used for "removed".
        for (auto it = fileHolds.constBegin(); it != fileHolds.constEnd(); ++it)
            QCOMPARE(fileValue(it.key()).toVariant(), *it);
        // Nobody set these, so finding one would mean that the save wrote defaults as well. No key
        // was entered either, so there is no endpoint to record for it.
        for (const char *untouched : { "prompts/chat", "grobid/url", "llm/temperature", "llm/apiKeyEndpoint" })
            QVERIFY2(fileValue(QLatin1String(untouched)).isUndefined(), untouched);
        QVERIFY(fileBytes().endsWith('\n'));
        // An ordinary edit beside a running program is merged without telling the user; notices
        // are kept for the cases further down.
        QVERIFY(settings.fileNotice().isEmpty());
    }

    // The settings folder holds nothing when the run starts, and the
    // reader's settings turn up in it later: she put them there, or the
    // drive the folder is on was mounted after the start (before or after a
    // change of this run, which then went into the folder the drive
    // covers). The next change does not write this run's defaults over
    // them: the file is read, its options are in use from then on but where
    // this run changed them, and she is told once.
    void aFileThatTurnsUpLaterIsTakenIn_data()
    {
        // In the last row the run's chat size goes into a file that the mount then hides. The file
        // on the drive still says 11, so the run's 20 has to come from memory.
        QTest::addColumn<bool>("mounted");
        QTest::addColumn<bool>("changedBefore");
        QTest::newRow("put into the empty folder") << false << false;
        QTest::newRow("a drive mounted on the folder") << true << false;
        QTest::newRow("a drive mounted after a change") << true << true;
    }

    void aFileThatTurnsUpLaterIsTakenIn()
    {
        QFETCH(bool, mounted);
        QFETCH(bool, changedBefore);
        const QFileInfo file(settingsFilePath());
        QVERIFY(QDir().mkpath(file.absolutePath()));
        QVERIFY(!file.exists());
        // Each value differs from its default, so a result shows where it came from: chat 11
        // against 14, paragraph 13 against 12. Options missing here, such as prompts/chat, must
        // still be missing from the file after the save.
        const QJsonObject hers {
            { "fonts", QJsonObject { { "chat", 11 }, { "paragraph", 13 } } },
            { "llm",
                QJsonObject { { "baseUrl", "https://models.example.org/v1" }, { "model", "her-model" },
                    { "provider", "openai-compatible" } } },
            { "prompts", QJsonObject { { "translation", "Her own prompt" } } },
            { "ui", QJsonObject { { "language", "zh_CN" } } },
        };
        QTemporaryDir drive;
        QVERIFY(drive.isValid());
        QFile onDrive(drive.filePath(file.fileName()));
        QVERIFY(onDrive.open(QIODevice::WriteOnly) && onDrive.write(QJsonDocument(hers).toJson()) > 0);
        onDrive.close();

        Settings settings;
        QCOMPARE(settings.model(), u"claude-opus-4-7"_s);
        // Writes a first file into the still uncovered folder, which the mount below then hides
        // from this run.
        if (changedBefore)
            settings.setChatFontSize(20);
        // Declared after drive and so destroyed before it, while the directory it was made from
        // still exists.
        std::unique_ptr<BindMount> mount;
        if (mounted) {
            mount = std::make_unique<BindMount>(drive.path(), file.absolutePath());
            // Mounting may not be possible where the tests run, so the row is skipped with the
            // reason and does not fail.
            if (!mount->isActive())
                QSKIP(qPrintable(u"no drive can be mounted here: "_s + mount->problem()));
        } else {
            QVERIFY(QFile::copy(onDrive.fileName(), file.filePath()));
        }
        const int generation = settings.configGeneration();
        // The spies start after the file has turned up and before the next change, because it is
        // that change, and not the file's arrival, that makes Settings look again.
        QSignalSpy model(&settings, &Settings::modelChanged);
        QSignalSpy language(&settings, &Settings::uiLanguageChanged);
        QSignalSpy told(&settings, &Settings::fileNoticeChanged);

        // This single call has to find the new file, take its values into use and then save 15
        // over her 13. What follows checks first the file and then the running object.
        settings.setParagraphFontSize(15);

        QCOMPARE(fileValue(u"llm/model"_s).toString(), u"her-model"_s);
        QCOMPARE(fileValue(u"llm/provider"_s).toString(), u"openai-compatible"_s);
        QCOMPARE(fileValue(u"llm/baseUrl"_s).toString(), u"https://models.example.org/v1"_s);
        QCOMPARE(fileValue(u"ui/language"_s).toString(), u"zh_CN"_s);
        QCOMPARE(fileValue(u"prompts/translation"_s).toString(), u"Her own prompt"_s);
        QCOMPARE(fileValue(u"fonts/paragraph"_s).toInt(), 15);
        // Her 11 stands unless the run had set 20 before; a change made by this run goes over the
        // file that turned up.
        QCOMPARE(fileValue(u"fonts/chat"_s).toInt(), changedBefore ? 20 : 11);
        QVERIFY(fileValue(u"prompts/chat"_s).isUndefined());
        // In use from now on.
        QCOMPARE(settings.model(), u"her-model"_s);
        QCOMPARE(settings.provider(), u"openai-compatible"_s);
        QCOMPARE(settings.uiLanguage(), u"zh_CN"_s);
        QCOMPARE(settings.translationPrompt(), u"Her own prompt"_s);
        QCOMPARE(settings.paragraphFontSize(), 15);
        QCOMPARE(settings.chatFontSize(), changedBefore ? 20 : 11);
        QCOMPARE(model.size(), 1);
        QCOMPARE(language.size(), 1);
        // Provider, address and model all changed, so users of the old endpoint must notice. How
        // many steps the generation takes for that is left open.
        QVERIFY(settings.configGeneration() > generation);
        QCOMPARE(told.size(), 1);
        QCOMPARE(settings.fileNotice(),
            u"Your settings in %1 could not be found when Vellora started (is that folder on a drive that was mounted "
            "later?), so it ran on its defaults until now. They are read now and in use, with the changes you made "
            "since the start."_s.arg(file.filePath()));

        // Once: a later change takes nothing in again.
        settings.setSummaryFontSize(17);
        QCOMPARE(told.size(), 1);
        // modelChanged is counted again to show that the second save does not announce the values
        // it has already taken in.
        QCOMPARE(model.size(), 1);
        QCOMPARE(fileValue(u"llm/model"_s).toString(), u"her-model"_s);
        QCOMPARE(fileValue(u"fonts/summary"_s).toInt(), 17);
    }

    // Her settings folder, or the file alone, is restored from a backup
    // while the program runs, after it saved a model hours before. The next
    // change writes only itself over the backup, whose values stand; a
    // folder replaced is said as what happened.
    void aRestoredBackupKeepsItsValues_data()
    {
        // The rows differ in what the program can see: a folder swapped as a whole, or a new file
        // in the same folder, which looks just like an editor's save.
        QTest::addColumn<bool>("wholeFolder");
        QTest::newRow("the folder restored whole") << true;
        QTest::newRow("the file alone restored") << false;
    }

    void aRestoredBackupKeepsItsValues()
    {
        QFETCH(bool, wholeFolder);
        const QFileInfo file(settingsFilePath());
        QVERIFY(QDir().mkpath(file.absolutePath()));
        const QByteArray backup = QJsonDocument(QJsonObject {
            { "fonts", QJsonObject { { "chat", 11 } } },
            { "llm", QJsonObject { { "model", "backup-model" } } },
        }).toJson();
        writeRawFile(backup);
        // Looks at the file as a program start does, here with true for "no other run may be
        // writing". It belongs before the Settings it prepares for.
        checkSettingsFile(true);
        Settings settings;
        QCOMPARE(settings.model(), u"backup-model"_s);
        // Saved at once, so by the time of the restore this value is no longer a pending change
        // and must not be written again.
        settings.setModel(u"set-hours-before"_s);
        QCOMPARE(fileValue(u"llm/model"_s).toString(), u"set-hours-before"_s);

        const QString moved = file.absolutePath() + u".before-restore"_s;
        if (wholeFolder) {
            // Moving the old folder aside and making a new one leaves the path as it was but puts
            // another directory behind it. The backup is then written in plainly, not through the
            // program.
            QVERIFY(QDir().rename(file.absolutePath(), moved));
            QVERIFY(QDir().mkpath(file.absolutePath()));
            writeRawFile(backup);
        } else {
            QSaveFile restored(file.filePath());
            QVERIFY(restored.open(QIODevice::WriteOnly));
            restored.write(backup);
            QVERIFY(restored.commit());
        }
        QSignalSpy model(&settings, &Settings::modelChanged);

        // The chat size is the only change since the last save. The file must end up with the
        // backup's model and this 18, not with "set-hours-before".
        settings.setChatFontSize(18);

        QCOMPARE(fileValue(u"llm/model"_s).toString(), u"backup-model"_s);
        QCOMPARE(fileValue(u"fonts/chat"_s).toInt(), 18);
        // In the row that restores only the file no such folder exists, and the call does nothing.
        QDir(moved).removeRecursively();
        // With the file alone replaced there is no notice. What model() returns then is left
        // unchecked; only the content of the file is fixed.
        if (!wholeFolder) {
            QVERIFY(settings.fileNotice().isEmpty());
            return;
        }
        // With the folder replaced, the backup's values also come into use in the running program,
        // announced by one modelChanged.
        QCOMPARE(settings.model(), u"backup-model"_s);
        QCOMPARE(model.size(), 1);
        QCOMPARE(settings.fileNotice(),
            u"%1 was replaced while Vellora ran, with the folder it is in (a backup restored, or a drive mounted on "
            "the folder). Vellora now uses the settings it holds, with the changes you made since Vellora last "
            "saved."_s.arg(file.filePath()));
    }

    void retiredAnalysisKeysAreRemoved()
    {
        // The retired entries share their group with analysis/maxTokens, which is still in use, so
        // clean-up has to remove single keys and not the whole "analysis" group.
        seedFile({ { QStringLiteral("analysis/provider"), QStringLiteral("openai") },
            { QStringLiteral("analysis/model"), QStringLiteral("gpt") },
            { QStringLiteral("analysis/baseUrl"), QStringLiteral("https://x") },
            { QStringLiteral("analysis/maxTokens"), 4096 } });
        Settings settings;
        QCOMPARE(settings.analysisMaxTokens(), 4096);
        settings.setChatFontSize(20); // the removal reaches the file with the next sync
        QVERIFY(fileValue(QStringLiteral("analysis/provider")).isUndefined());
        QVERIFY(fileValue(QStringLiteral("analysis/model")).isUndefined());
        QVERIFY(fileValue(QStringLiteral("analysis/baseUrl")).isUndefined());
        QCOMPARE(fileValue(QStringLiteral("analysis/maxTokens")).toInt(), 4096);
    }

    void retiredManifestHostIsCleared()
    {
        // Built from the constant that the clean-up itself is expected to go by, so the test
        // follows if the retired host is ever changed.
        const QString stale
            = QStringLiteral("https://") + VelloraEndpoints::retiredManifestHost + QStringLiteral("/win/manifest.json");
        seedFile({ { QStringLiteral("updates/manifestUrl"), stale } });
        Settings settings;
        // The entry is emptied and not removed, so the file then holds an empty string;
        // fileValue() would give Undefined for a key that is gone.
        QCOMPARE(settings.updateManifestUrl(), QString());
        // Written back at once, without waiting for a save.
        QCOMPARE(fileValue(QStringLiteral("updates/manifestUrl")), QJsonValue(QString()));
    }

    // To count as configured, Settings needs a model, a key and a provider it knows.
    // "openai-compatible" needs an address too, and one made of spaces does not count, while the
    // official providers do without. Provider names match whatever their case: "DeepSeek" is
    // accepted, "custom" is not.
    void isConfigured_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("baseUrl");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("configured");

        QTest::newRow("compatible without url") << "openai-compatible"
                                                << "m"
                                                << ""
                                                << "k" << false;
        QTest::newRow("compatible with blank url") << "openai-compatible"
                                                   << "m"
                                                   << "  "
                                                   << "k" << false;
        QTest::newRow("compatible with url") << "openai-compatible"
                                             << "m"
                                             << "http://127.0.0.1:8080"
                                             << "k" << true;
        QTest::newRow("anthropic without url") << "anthropic"
                                               << "m"
                                               << ""
                                               << "k" << true;
        QTest::newRow("official provider in capitals") << "DeepSeek"
                                                       << "m"
                                                       << ""
                                                       << "k" << true;
        QTest::newRow("unknown provider") << "custom"
                                          << "m"
                                          << ""
                                          << "k" << false;
        QTest::newRow("no key") << "openai"
                                << "m"
                                << ""
                                << "" << false;
        QTest::newRow("no model") << "openai"
                                  << ""
                                  << ""
                                  << "k" << false;
        // An address alone does not stand in for the provider: with the name empty, the object
        // stays unconfigured.
        QTest::newRow("no provider") << ""
                                     << "m"
                                     << "http://127.0.0.1:8080"
                                     << "k" << false;
    }

    void isConfigured()
    {
        QFETCH(QString, provider);
        QFETCH(QString, model);
        QFETCH(QString, baseUrl);
        QFETCH(QString, key);
        QFETCH(bool, configured);

        Settings settings;
        settings.setProvider(provider);
        settings.setModel(model);
        settings.setBaseUrl(baseUrl);
        settings.setApiKey(key);
        QCOMPARE(settings.isConfigured(), configured);
    }

    void baseUrlRefreshesIsConfigured()
    {
        Settings settings;
        // With the default model in place and a key set, the address is the last thing missing, so
        // setting it flips isConfigured().
        settings.setProvider(QStringLiteral("openai-compatible"));
        settings.setApiKey(QStringLiteral("k"));
        QVERIFY(!settings.isConfigured());
        QSignalSpy spy(&settings, &Settings::configurationChanged);
        settings.setBaseUrl(QStringLiteral("http://127.0.0.1:8080/v1"));
        // configurationChanged must come with the new address, since views that show whether the
        // program is configured have no other sign to refresh on.
        QCOMPARE(spy.count(), 1);
        QVERIFY(settings.isConfigured());
    }

    // Each of the four translation fields on its own is enough to count as an override, so an
    // address or key without a provider counts too.
    void translationOverride_data()
    {
        QTest::addColumn<QByteArray>("property");
        QTest::newRow("provider") << QByteArray("translationProvider");
        QTest::newRow("model") << QByteArray("translationModel");
        QTest::newRow("baseUrl") << QByteArray("translationBaseUrl");
        QTest::newRow("key") << QByteArray("translationApiKey");
    }

    void translationOverride()
    {
        QFETCH(QByteArray, property);
        Settings settings;
        QVERIFY(!settings.translationOverridden());
        settings.setProperty(property.constData(), QStringLiteral("x"));
        QVERIFY(settings.translationOverridden());
        // Emptying the field ends the override; no separate switch has to be reset.
        settings.setProperty(property.constData(), QString());
        QVERIFY(!settings.translationOverridden());
    }

    void translationModelInUse()
    {
        Settings settings;
        settings.setModel(QStringLiteral("main"));
        QCOMPARE(settings.translationModelInUse(), QStringLiteral("main"));
        settings.setTranslationModel(QStringLiteral("small"));
        // The translation model goes first once it is set; the main model was only filling in for
        // it.
        QCOMPARE(settings.translationModelInUse(), QStringLiteral("small"));
    }

    // ---- API keys in the credential store ----

    void keysAreReadAtStart()
    {
        // Saved by a version before keys were bound: its file records the endpoint.
        seedFile({ { QStringLiteral("llm/provider"), QStringLiteral("anthropic") } });
        // Put into the vault before Settings is built, because the constructor already starts the
        // reads.
        m_vault->secrets.insert(QStringLiteral("llm/apiKey"), QStringLiteral("sk-store"));
        m_vault->secrets.insert(QStringLiteral("llm/translationApiKey"), QStringLiteral("tr-store"));
        Settings settings;
        // The reads have been started but not answered, so right after construction the keys are
        // empty and the object is not configured. Code that needs a key at start has to wait for
        // the signals.
        QCOMPARE(settings.apiKey(), QString());
        QVERIFY(!settings.isConfigured());
        QCOMPARE(m_vault->operations, (QStringList { "read llm/apiKey", "read llm/translationApiKey" }));

        SignalRecorder recorder(&settings);
        // Waits for the key that was asked for second, by which time the main key's answer is
        // expected to be in as well.
        QTRY_COMPARE_WITH_TIMEOUT(settings.translationApiKey(), QStringLiteral("tr-store"), TestWaits::SlowMs);
        QCOMPARE(settings.apiKey(), QStringLiteral("sk-store"));
        QVERIFY(settings.isConfigured());
        // One step for each key that arrived, since either of them changes what requests are sent
        // with.
        QCOMPARE(settings.configGeneration(), 2);
        QCOMPARE(settings.keychainStatus(), QStringLiteral("API key loaded from keyring."));
        // Only the main key's answer changes the status text, so keychainStatusChanged stands once
        // in the list. The translation key reports itself through translationConfigChanged alone.
        QCOMPARE(recorder.names,
            (QStringList {
                "apiKeyChanged", "configurationChanged", "keychainStatusChanged", "translationConfigChanged" }));
    }

    // Her key was typed for her own gateway, and the file binds it there.
    // The file is then cut short, emptied or removed before a start: the
    // key goes nowhere, not to the default provider's public address either,
    // until she confirms where it belongs. A file of an older version, which
    // records the endpoint but no binding, binds the key to that endpoint.
    void aKeyGoesOnlyWhereItsFileBindsIt_data()
    {
        // file names the damage done between the two starts; sent says whether the key may then
        // leave the program.
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("sent");
        QTest::newRow("cut short") << u"cut short"_s << false;
        QTest::newRow("emptied") << u"emptied"_s << false;
        QTest::newRow("removed") << u"removed"_s << false;
        QTest::newRow("intact") << u"intact"_s << true;
        QTest::newRow("an older version's, without the binding") << u"older"_s << true;
    }

    void aKeyGoesOnlyWhereItsFileBindsIt()
    {
        QFETCH(QString, file);
        QFETCH(bool, sent);
        // Plays her gateway. It lists one model, so a successful fetch can be told by "her-model".
        LoopbackHttpServer gateway;
        QVERIFY(gateway.listen());
        gateway.addDefaultResponse(LoopbackHttpServer::Response::json(200, R"({"data":[{"id":"her-model"}]})"));
        // Whatever would leave the machine passes this stand-in and is recorded.
        LoopbackHttpServer outside;
        QVERIFY(outside.listen());
        outside.addDefaultResponse(LoopbackHttpServer::Response::whole(502, "no way out"));
        // The proxy applies to the whole process. Requests to the loopback gateway still go there
        // directly, while one for a public address would land in outside and raise its count.
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, u"127.0.0.1"_s, outside.port()));
        // Takes the proxy back however the case ends, including a check that returns early.
        // Otherwise later cases would be sent to a server that is gone.
        const auto noProxy = qScopeGuard([] { QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy); });
        const QString herUrl = gateway.url(u"/v1"_s).toString();
        const QString path = settingsFilePath();
        {
            // The first run, in a scope of its own so that it has ended before the file is
            // tampered with.
            Settings typed;
            typed.setProvider(u"openai-compatible"_s);
            typed.setBaseUrl(herUrl);
            typed.setModel(u"her-model"_s);
            typed.setApiKey(u"sk-hers"_s);
            typed.setTranslationApiKey(u"tr-hers"_s);
            // Both keys have to be in the vault before this object is destroyed. A stored
            // translation key does not show in the status text, so the vault itself is polled for
            // it.
            QTRY_COMPARE_WITH_TIMEOUT(typed.keychainStatus(), u"API key saved to keyring."_s, TestWaits::SlowMs);
            QTRY_VERIFY_WITH_TIMEOUT(m_vault->secrets.contains(u"llm/translationApiKey"_s), TestWaits::SlowMs);
        }
        const QByteArray whole = fileBytes();
        // Makes sure the row "older" tests something: its replace() would change nothing if the
        // entry had another name.
        QVERIFY(whole.contains("apiKeyEndpoint"));
        // Half of the text is no longer valid JSON. The row "older" renames the entry that holds
        // the binding, so the endpoint is still recorded and only the binding is missing.
        if (file == QLatin1String("cut short"))
            writeRawFile(whole.left(whole.size() / 2));
        else if (file == QLatin1String("emptied"))
            writeRawFile(QByteArray());
        else if (file == QLatin1String("removed"))
            QVERIFY(QFile::remove(settingsFilePath()));
        else if (file == QLatin1String("older"))
            writeRawFile(QByteArray(whole).replace("apiKeyEndpoint", "someOtherKey"));
        // Read as it is now by the start alone, as by a new process.
        const QByteArray before = TestSupport::bytesIn(path);

        // The next start.
        checkSettingsFile(true);
        Settings settings;
        QTRY_COMPARE_WITH_TIMEOUT(settings.keychainStatus(), u"API key loaded from keyring."_s, TestWaits::SlowMs);
        // The key itself is loaded in each row and can be shown to her. Holding it back happens
        // where an endpoint is handed out, not in this getter.
        QCOMPARE(settings.apiKey(), u"sk-hers"_s);
        QCOMPARE(settings.apiKeyNeedsConfirmation(), !sent);
        QCOMPARE(settings.apiKeyBindingUnknown(), !sent);
        QCOMPARE(settings.isConfigured(), sent);
        QTRY_COMPARE_WITH_TIMEOUT(settings.translationApiKey(), u"tr-hers"_s, TestWaits::SlowMs);
        // Goes the way real requests go: the client gets its key from the endpoint that Settings
        // describes. While the binding is unknown that key is empty, for translation as well as
        // for the main model.
        std::unique_ptr<LlmClient> client(LlmClientFactory::create(settings.mainEndpoint(), nullptr));
        QCOMPARE(client->apiKey(), sent ? u"sk-hers"_s : QString());
        std::unique_ptr<LlmClient> translation(LlmClientFactory::create(settings.translationEndpoint(), nullptr));
        QCOMPARE(translation->apiKey(), sent ? u"tr-hers"_s : QString());
        // Fetch in the settings dialog, whose key field shows her key.
        settings.fetchModels(settings.provider(), settings.baseUrl(), settings.apiKey());
        if (sent) {
            QVERIFY(gateway.waitForRequests(1, TestWaits::SlowMs));
            QTRY_VERIFY_WITH_TIMEOUT(!settings.fetchingModels(), TestWaits::SlowMs);
            QCOMPARE(settings.availableModels(), QStringList { u"her-model"_s });
            QCOMPARE(gateway.lastRequest().header("Authorization"), QByteArray("Bearer sk-hers"));
        } else {
            // The refusal is immediate: no fetch is under way after the call, and the reason
            // stands in modelsError(). Passing the key in as an argument does not get round the
            // rule.
            QVERIFY(!settings.fetchingModels());
            QCOMPARE(settings.modelsError(),
                u"Your API key is not sent to this endpoint until you confirm it is meant for it, under the key on "
                "the Model page."_s);
            QCOMPARE(gateway.requestCount(), 0);
            // The lost binding is not made up on disk either.
            QCOMPARE(TestSupport::bytesIn(path), before);
        }
        // Checked in all rows, the intact one included: her key belongs to her own gateway, so
        // nothing may go to a public address.
        QCOMPARE(outside.requestCount(), 0);
        // The missing binding is filled in from the endpoint that the older file records, so later
        // starts find it written down.
        if (file == QLatin1String("older"))
            QVERIFY(fileValue(u"llm/apiKeyEndpoint"_s).toString().contains(u"127.0.0.1"_s));

        // A restart keeps it so.
        Settings again;
        QTRY_COMPARE_WITH_TIMEOUT(again.keychainStatus(), u"API key loaded from keyring."_s, TestWaits::SlowMs);
        // Starting once more must not turn an unknown binding into a known one merely because the
        // previous start had dealt with the file.
        QCOMPARE(again.isConfigured(), sent);
        QCOMPARE(outside.requestCount(), 0);
    }

    // Her binding was lost with the file, and the run keeps her key back.
    // An endpoint written meanwhile, synced from another machine or set
    // here, is no binding of an older version's file: the next start keeps
    // the key back too, until she confirms it.
    void aLostBindingIsNotMadeUpByALaterWrite_data()
    {
        // The endpoint reaches the file in two ways, through applySyncable() and through the
        // setters, and neither may count as her consent.
        QTest::addColumn<bool>("synced");
        QTest::newRow("a synced endpoint") << true;
        QTest::newRow("an endpoint set here") << false;
    }

    void aLostBindingIsNotMadeUpByALaterWrite()
    {
        QFETCH(bool, synced);
        LoopbackHttpServer elsewhere;
        QVERIFY(elsewhere.listen());
        elsewhere.addDefaultResponse(LoopbackHttpServer::Response::json(200, R"({"data":[{"id":"m"}]})"));
        const QString elsewhereUrl = elsewhere.url(u"/v1"_s).toString();
        // The key is put into the vault alone, so there is no record anywhere of where it belongs.
        m_vault->secrets.insert(u"llm/apiKey"_s, u"sk-hers"_s);
        // Seeding first creates the folder and a real file, which the next line empties. The start
        // then meets an emptied file and not a first run without one.
        seedFile({ { u"fonts/chat"_s, 15 } });
        writeRawFile(QByteArray());
        {
            checkSettingsFile(true);
            Settings lost;
            QTRY_COMPARE_WITH_TIMEOUT(lost.apiKey(), u"sk-hers"_s, TestWaits::SlowMs);
            QVERIFY(lost.apiKeyBindingUnknown());
            if (synced) {
                lost.applySyncable(
                    QJsonObject { { u"llm/provider"_s, u"openai-compatible"_s }, { u"llm/baseUrl"_s, elsewhereUrl } });
            } else {
                lost.setProvider(u"openai-compatible"_s);
                lost.setBaseUrl(elsewhereUrl);
            }
            QVERIFY(lost.apiKeyNeedsConfirmation());
            // The file now has an endpoint without a binding, which is just what an older
            // version's file looks like. The next start must still tell the two apart.
            QCOMPARE(fileValue(u"llm/baseUrl"_s).toString(), elsewhereUrl);
        }

        checkSettingsFile(true);
        Settings next;
        QTRY_COMPARE_WITH_TIMEOUT(next.apiKey(), u"sk-hers"_s, TestWaits::SlowMs);
        QCOMPARE(next.baseUrl(), elsewhereUrl);
        QVERIFY(next.apiKeyBindingUnknown());
        QVERIFY(!next.isConfigured());
        // Hands over the key as the settings dialog does. It must be refused before anything is
        // sent, so the server's count stays at 0.
        next.fetchModels(next.provider(), next.baseUrl(), next.apiKey());
        QVERIFY(!next.fetchingModels());
        QCOMPARE(elsewhere.requestCount(), 0);

        // Confirmed, it goes there, and a start after keeps it so.
        next.confirmApiKeyEndpoint();
        QVERIFY(!next.apiKeyBindingUnknown());
        checkSettingsFile(true);
        Settings confirmed;
        QTRY_COMPARE_WITH_TIMEOUT(confirmed.apiKey(), u"sk-hers"_s, TestWaits::SlowMs);
        QVERIFY(confirmed.isConfigured());
    }

    // Finding no entry and getting no answer are different outcomes with different texts. In the
    // second case she has to be told that a key typed now lasts for this session only.
    void readOutcomes_data()
    {
        QTest::addColumn<bool>("failReads");
        QTest::addColumn<QString>("status");
        QTest::newRow("no entry") << false << "No API key in keyring yet.";
        QTest::newRow("store fails") << true
                                     << "No credential store answered (" + kNoStore
                + "); an API key entered now is kept for this session only.";
    }

    void readOutcomes()
    {
        QFETCH(bool, failReads);
        QFETCH(QString, status);
        // Set before Settings is built, because its constructor starts the reads that are to fail.
        m_vault->failReads = failReads;
        Settings settings;
        QSignalSpy statusSpy(&settings, &Settings::keychainStatusChanged);
        QSignalSpy translationSpy(&settings, &Settings::translationConfigChanged);
        QTRY_COMPARE_WITH_TIMEOUT(settings.keychainStatus(), status, TestWaits::SlowMs);
        // Gives the translation key's answer a chance to arrive before the signals are counted;
        // without it a wrong signal could come too late to be seen.
        QCoreApplication::processEvents();
        // The translation key's read outcome changes neither the key nor the status.
        QCOMPARE(statusSpy.count(), 1);
        QCOMPARE(translationSpy.count(), 0);
        QCOMPARE(settings.apiKey(), QString());
        QCOMPARE(settings.translationApiKey(), QString());
        // A read that brings no key changes nothing about the endpoint, so requests in progress
        // need not be treated as out of date.
        QCOMPARE(settings.configGeneration(), 0);
    }

    void plaintextKeyMovesToTheStore()
    {
        // An older version's file, which records the endpoint the key is for.
        seedFile({ { QStringLiteral("llm/apiKey"), QStringLiteral("sk-file") },
            { QStringLiteral("llm/provider"), QStringLiteral("anthropic") } });
        // A key found in the file is in use at once. No answer from the store is needed, unlike
        // for a key that is kept there.
        Settings settings;
        QCOMPARE(settings.apiKey(), QStringLiteral("sk-file"));
        QVERIFY(settings.isConfigured());
        // The main key is written and not read: with a key in the file, that one goes into the
        // store.
        QCOMPARE(m_vault->operations, (QStringList { "write llm/apiKey", "read llm/translationApiKey" }));
        // Still in the file until the store has accepted it.
        QCOMPARE(fileValue(QStringLiteral("llm/apiKey")).toString(), QStringLiteral("sk-file"));

        // The file entry may go only after the store has accepted the key. Removing it first would
        // lose the key if the write failed or the program ended in between.
        QTRY_COMPARE_WITH_TIMEOUT(settings.keychainStatus(), QStringLiteral("API key saved to keyring."), TestWaits::SlowMs);
        QCOMPARE(m_vault->secrets.value(QStringLiteral("llm/apiKey")), QStringLiteral("sk-file"));
        QVERIFY(fileValue(QStringLiteral("llm/apiKey")).isUndefined());
        // Searches the raw bytes too, in case the key was left under some other name.
        QVERIFY(!fileBytes().contains("sk-file"));
    }

    void plaintextKeyStaysWhenTheStoreFails()
    {
        seedFile({ { QStringLiteral("llm/apiKey"), QStringLiteral("sk-file") } });
        m_vault->failWrites = true;
        {
            Settings settings;
            // Waits until the failure has been reported, so the checks below look at the state
            // after the refused write and not at one still waiting.
            QTRY_VERIFY_WITH_TIMEOUT(settings.keychainStatus().startsWith(QStringLiteral("Keychain write failed: ") + kNoStore), TestWaits::SlowMs);
            QCOMPARE(settings.apiKey(), QStringLiteral("sk-file"));
            settings.setChatFontSize(20); // a later save keeps the key in place
            QCOMPARE(fileValue(QStringLiteral("llm/apiKey")).toString(), QStringLiteral("sk-file"));
        }
        // The next run, with a working store, moves it.
        m_vault->failWrites = false;
        // Nothing is seeded again: the key comes from the file that the failed run left intact.
        Settings settings;
        QTRY_COMPARE_WITH_TIMEOUT(settings.keychainStatus(), QStringLiteral("API key saved to keyring."), TestWaits::SlowMs);
        QVERIFY(fileValue(QStringLiteral("llm/apiKey")).isUndefined());
    }

    void replacingThePlaintextKeyDropsIt()
    {
        seedFile({ { QStringLiteral("llm/apiKey"), QStringLiteral("sk-file") } });
        // With the store refusing writes, neither key can be stored, which makes any trace in the
        // file easy to pin on Settings.
        m_vault->failWrites = true;
        Settings settings;
        settings.setApiKey(QStringLiteral("sk-typed"));
        // Checked right after the setter, before the store has answered: once she has typed
        // another key the old one has no use, so it leaves the file at once.
        QVERIFY(!fileBytes().contains("sk-file"));
        QTRY_COMPARE_WITH_TIMEOUT(settings.keychainStatus(),
            QStringLiteral("Keychain write failed: ") + kNoStore
                + QStringLiteral(". The key is kept for this session only."), TestWaits::SlowMs);
        QCOMPARE(settings.apiKey(), QStringLiteral("sk-typed"));
        // Unlike a key that was already in the file, a typed one is not put there as a fallback
        // when the store refuses it. It lives in memory until the program ends.
        QVERIFY(!fileBytes().contains("sk-typed"));
    }

    // existing is what the store holds at first, value is what is then set (empty means remove),
    // and fail makes both writes and deletes fail.
    void settingTheMainKey_data()
    {
        QTest::addColumn<QString>("existing");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("fail");
        QTest::addColumn<QString>("status");

        QTest::newRow("write") << ""
                               << "sk-new" << false << "API key saved to keyring.";
        QTest::newRow("write fails") << ""
                                     << "sk-new" << true
                                     << "Keychain write failed: " + kNoStore
                + ". The key is kept for this session only.";
        QTest::newRow("clear") << "sk-old"
                               << "" << false << "API key removed from keyring.";
        // Deleting an entry that is not there is reported as a success, since what she wanted is
        // already the case.
        QTest::newRow("clear without entry") << ""
                                             << "" << false << "API key removed from keyring.";
        QTest::newRow("clear fails") << "sk-old"
                                     << "" << true << "Keychain delete failed: " + kNoStore + ".";
    }

    void settingTheMainKey()
    {
        QFETCH(QString, existing);
        QFETCH(QString, value);
        QFETCH(bool, fail);
        QFETCH(QString, status);

        if (!existing.isEmpty())
            m_vault->secrets.insert(QStringLiteral("llm/apiKey"), existing);
        Settings settings;
        // The setter ignores a value equal to the current one, so going from empty to empty would
        // start no delete and the row would wait in vain.
        if (existing.isEmpty())
            settings.setApiKey(QStringLiteral("placeholder")); // so that clearing is a change
        // Both polls let the first job, a read or the placeholder's write, finish before failures
        // are switched on. Otherwise the fault could hit that job and not the one being tested.
        QTRY_VERIFY_WITH_TIMEOUT(!settings.apiKey().isEmpty(), TestWaits::SlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(!settings.keychainStatus().isEmpty(), TestWaits::SlowMs);
        // The placeholder was stored on the way; taking it out gives the row the empty store it
        // promises.
        if (existing.isEmpty())
            m_vault->secrets.remove(QStringLiteral("llm/apiKey"));
        m_vault->failWrites = fail;
        m_vault->failDeletes = fail;

        const int generation = settings.configGeneration();
        settings.setApiKey(value);
        // The new value holds at once and even if the store then refuses it; the status text alone
        // tells her about the refusal.
        QCOMPARE(settings.apiKey(), value);
        QCOMPARE(settings.configGeneration(), generation + 1);
        QTRY_COMPARE_WITH_TIMEOUT(settings.keychainStatus(), status, TestWaits::SlowMs);
        QCOMPARE(m_vault->operations.last(),
            (value.isEmpty() ? QStringLiteral("delete llm/apiKey") : QStringLiteral("write llm/apiKey")));
        // After a delete the entry is gone and value() gives an empty string, so the same
        // comparison serves writing and clearing.
        if (!fail)
            QCOMPARE(m_vault->secrets.value(QStringLiteral("llm/apiKey")), value);
        QVERIFY(fileValue(QStringLiteral("llm/apiKey")).isUndefined());
    }

    void sameKeyStartsNoJob()
    {
        Settings settings;
        settings.setApiKey(QStringLiteral("sk"));
        settings.setTranslationApiKey(QStringLiteral("tr"));
        // Copied after both keys were set, so only jobs started by the repeated calls would make a
        // difference.
        const QStringList operations = m_vault->operations;
        QSignalSpy spy(&settings, &Settings::apiKeyChanged);
        settings.setApiKey(QStringLiteral("sk"));
        settings.setTranslationApiKey(QStringLiteral("tr"));
        QCOMPARE(m_vault->operations, operations);
        QCOMPARE(spy.count(), 0);
    }

    // An empty status means that success is silent: the status text speaks for the main key, and
    // the translation key appears in it only when something failed.
    void translationKey_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("fail");
        QTest::addColumn<QString>("status");
        QTest::newRow("write") << "tr-new" << false << "";
        QTest::newRow("clear") << "" << false << "";
        QTest::newRow("write fails") << "tr-new" << true
                                     << "Keychain write failed: " + kNoStore
                + ". The translation key is kept for this session only.";
        QTest::newRow("clear fails") << "" << true << "Keychain delete failed: " + kNoStore + ".";
    }

    void translationKey()
    {
        QFETCH(QString, value);
        QFETCH(bool, fail);
        QFETCH(QString, status);

        m_vault->secrets.insert(QStringLiteral("llm/apiKey"), QStringLiteral("sk"));
        m_vault->secrets.insert(QStringLiteral("llm/translationApiKey"), QStringLiteral("tr-old"));
        Settings settings;
        // Waits until the start-up reads are answered, so that their signals are not counted by
        // the spies created below.
        QTRY_COMPARE_WITH_TIMEOUT(settings.translationApiKey(), QStringLiteral("tr-old"), TestWaits::SlowMs);
        m_vault->failWrites = fail;
        m_vault->failDeletes = fail;

        QSignalSpy spy(&settings, &Settings::translationConfigChanged);
        QSignalSpy statusSpy(&settings, &Settings::keychainStatusChanged);
        settings.setTranslationApiKey(value);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(settings.translationApiKey(), value);
        if (status.isEmpty()) {
            QTRY_COMPARE_WITH_TIMEOUT(m_vault->secrets.value(QStringLiteral("llm/translationApiKey")), value, TestWaits::SlowMs);
            // One more round of events lets an unwanted status change show up before it is ruled
            // out.
            QCoreApplication::processEvents();
            QCOMPARE(statusSpy.count(), 0);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(settings.keychainStatus(), status, TestWaits::SlowMs);
        }
        // Still one signal after the store has answered: the change was announced when the key was
        // set, and neither success nor failure of the job announces it again.
        QCOMPARE(spy.count(), 1);
        // The prefix covers the old and the new key, so neither may be in the file, also when the
        // store refused the change.
        QVERIFY(!fileBytes().contains("tr-"));
    }

    void lateReadAnswerKeepsTheTypedKey()
    {
        // The store holds other keys than those typed below, so a read answer that was wrongly
        // applied would show as "sk-old" or "tr-old".
        m_vault->secrets.insert(QStringLiteral("llm/apiKey"), QStringLiteral("sk-old"));
        m_vault->secrets.insert(QStringLiteral("llm/translationApiKey"), QStringLiteral("tr-old"));
        Settings settings;
        // The user types both keys before the start-up reads have answered.
        settings.setApiKey(QStringLiteral("sk-typed"));
        settings.setTranslationApiKey(QStringLiteral("tr-typed"));
        // Taken after both keys were typed. The late answers may add nothing to it, because they
        // must be dropped and not applied and then corrected.
        const int generation = settings.configGeneration();
        QSignalSpy spy(&settings, &Settings::apiKeyChanged);

        QTRY_COMPARE_WITH_TIMEOUT(settings.keychainStatus(), QStringLiteral("API key saved to keyring."), TestWaits::SlowMs);
        QCoreApplication::processEvents();
        QCOMPARE(settings.apiKey(), QStringLiteral("sk-typed"));
        QCOMPARE(settings.translationApiKey(), QStringLiteral("tr-typed"));
        QCOMPARE(settings.configGeneration(), generation);
        QCOMPARE(spy.count(), 0);
        // The store ends with the typed keys as well, so the next start does not bring the old
        // ones back.
        QCOMPARE(m_vault->secrets.value(QStringLiteral("llm/apiKey")), QStringLiteral("sk-typed"));
        QCOMPARE(m_vault->secrets.value(QStringLiteral("llm/translationApiKey")), QStringLiteral("tr-typed"));
    }

    // Settings destroyed while its credential-store jobs still run: the
    // store goes with it, the answers still on their way reach nobody, and
    // the key that was being written is stored all the same.
    void destroyedWhileJobsRun()
    {
        m_vault->secrets.insert(QStringLiteral("llm/apiKey"), QStringLiteral("sk"));
        // The counts are compared with this starting value, so the check does not depend on there
        // being no other store.
        const int storesBefore = m_vault->liveStores;
        // Created with new so that it can be destroyed at a chosen moment, while both jobs are
        // still open.
        auto *settings = new Settings;
        settings->setTranslationApiKey(QStringLiteral("tr"));
        QVERIFY(m_vault->operations.contains(QStringLiteral("read llm/apiKey")));
        QVERIFY(m_vault->operations.contains(QStringLiteral("write llm/translationApiKey")));
        QCOMPARE(m_vault->liveStores, storesBefore + 1);
        const int delivered = m_vault->answersDelivered;
        delete settings;
        QCOMPARE(m_vault->liveStores, storesBefore);
        // Two rounds, so that an answer posted during the first would still be delivered, and
        // counted, in the second.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(m_vault->answersDelivered, delivered);
        // Ending the program right after typing a key must not lose it, so a write that has been
        // started is completed without its Settings.
        QCOMPARE(m_vault->secrets.value(QStringLiteral("llm/translationApiKey")), QStringLiteral("tr"));
    }

    // ---- damaged files and folders ----

    void badFilesFallBackToDefaults_data()
    {
        // The first two contents cannot be read as settings at all: one is a list where an object
        // is expected, the other breaks off. The third is a proper object whose values have the
        // wrong types, so it is accepted, the options are judged one by one, and no copy is kept.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("keepsCopy");
        QTest::newRow("array") << QByteArray("[\"llm\"]") << true;
        QTest::newRow("truncated") << QByteArray("{\n    \"fonts\": {\n        \"chat\": 2") << true;
        QTest::newRow("wrong types") << QByteArray(R"({"llm": "flat", "fonts": {"chat": "big", "toc": [1, 2]},
            "chat": {"toolBudget": {"nested": 1}, "sendKey": 7, "inputHeight": null},
            "ui": {"remoteMode": ["on", "off"]}, "analysis": {"maxTokens": true}})")
                                     << false;
    }

    void badFilesFallBackToDefaults()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, keepsCopy);
        const QFileInfo file(settingsFilePath());
        const QString copyPattern = file.fileName() + QStringLiteral(".*.corrupt");
        for (const QString &name : file.dir().entryList({ copyPattern }, QDir::Files))
            QVERIFY(file.dir().remove(name)); // from the rows before
        writeRawFile(content);

        Settings settings;
        QCOMPARE(settings.provider(), QStringLiteral("anthropic"));
        QCOMPARE(settings.toolBudget(), 30);
        QCOMPARE(settings.remoteMode(), QStringLiteral("auto"));
        QCOMPARE(settings.chatSendKey(), QStringLiteral("enter"));
        // What "big", null or true turn into is left open. The values only have to end up within
        // the limits, so that the interface gets sizes it can use.
        QVERIFY(settings.chatFontSize() >= 8 && settings.chatFontSize() <= 32);
        QVERIFY(settings.chatInputHeight() >= 36 && settings.chatInputHeight() <= 400);
        QVERIFY(settings.analysisMaxTokens() >= 512);
        QCOMPARE(file.dir().entryList({ copyPattern }, QDir::Files).size(), keepsCopy ? 1 : 0);

        // A damaged file holds settings the run never had: it is not written
        // over, and the next start reads it again.
        settings.setChatFontSize(21);
        // The same flag serves twice: a file that was copied aside is one that Settings refuses to
        // write to. The file with the wrong types is written normally and keeps the new size over
        // a restart.
        if (keepsCopy) {
            QCOMPARE(fileBytes(), content);
        } else {
            QCOMPARE(fileValue(QStringLiteral("fonts/chat")).toInt(), 21);
            QCOMPARE(Settings().chatFontSize(), 21);
        }
    }

    // A file that is read and not understood at the start is said for what
    // it is, kept beside once per content, and not written over.
    void aFileNotUnderstoodIsSaidForWhatItIs_data()
    {
        // In the expected text %1 stands for the settings file and %2 for its copy, whose name is
        // known only once it has been made.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("said");
        QTest::newRow("damaged") << QByteArray("{\n    \"fonts\": {\n        \"chat\": 2")
                                 << u"Your settings could not be read, so Vellora started from its defaults: %1 is "
                                    "damaged (a copy of it is kept in %2). It is left as it is, and changes to the "
                                    "settings are not saved in this session: mend the file (it is JSON text) or "
                                    "remove it, then start Vellora again."_s;
        // Qt's JSON parser accepts a repeated name and keeps the last one, so without a check of
        // its own the program would lose baseUrl and provider here and report nothing.
        QTest::newRow("a group pasted twice")
            << QByteArray("{\n    \"llm\": {\n        \"baseUrl\": \"http://127.0.0.1:8080/v1\",\n        "
                          "\"provider\": \"openai-compatible\"\n    },\n    \"llm\": {\n        \"model\": "
                          "\"m\"\n    }\n}\n")
            << u"Your settings could not be read whole, so Vellora started from its defaults: %1 holds \"llm\" more "
               "than once, and only the last of them would be read (a copy of it is kept in %2). It is left as it is, "
               "and changes to the settings are not saved in this session: keep one \"llm\" in the file (it is JSON "
               "text), then start Vellora again."_s;
        // A valid object of 31 bytes is followed by as many spaces as the limit allows in all, so
        // the file is 31 bytes too long. Trailing spaces are legal in JSON, so size is the only
        // reason to refuse it.
        QTest::newRow("larger than the limit")
            << QByteArray(R"({"llm": {"provider": "openai"}})") + QByteArray(JsonSettings::MaxFileBytes, ' ')
            << u"Your settings could not be read, so Vellora started from its defaults: %1 is larger than 4 MiB, the "
               "most Vellora reads as a settings file (a copy of it is kept in %2). It is left as it is, and changes "
               "to the settings are not saved in this session: make the file smaller or remove it, then start "
               "Vellora again."_s;
    }

    void aFileNotUnderstoodIsSaidForWhatItIs()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, said);
        const QFileInfo file(settingsFilePath());
        const QString copyPattern = file.fileName() + u".*.corrupt"_s;
        for (const QString &name : file.dir().entryList({ copyPattern }, QDir::Files))
            QVERIFY(file.dir().remove(name)); // from the rows before
        writeRawFile(content);

        // Three starts: one copy.
        for (int start = 0; start < 3; ++start) {
            // As a new process, which reads the file anew.
            QFile touched(file.filePath());
            // Opened for reading and writing, which keeps the content; setFileTime() needs an open
            // file.
            QVERIFY(touched.open(QIODevice::ReadWrite));
            // The three starts see the file 1, 2 and 3 seconds ahead of the clock, so the time
            // differs at each of them although the bytes are the same.
            QVERIFY(touched.setFileTime(
                QDateTime::currentDateTime().addSecs(start + 1), QFileDevice::FileModificationTime));
            touched.close();
            checkSettingsFile(true);
            Settings settings;
            QCOMPARE(settings.provider(), u"anthropic"_s);
            const QStringList copies = file.dir().entryList({ copyPattern }, QDir::Files);
            // The content decides whether a copy is needed: the second and third start find that
            // these bytes are already kept and add nothing.
            QCOMPARE(copies.size(), 1);
            QCOMPARE(settings.fileNotice(), said.arg(file.filePath(), file.dir().filePath(copies.first())));
            // 21, 22 and 23 all differ from the default, so each call is a real change that would
            // be saved if saving were not held back.
            settings.setChatFontSize(21 + start);
            QCOMPARE(fileBytes(), content);
        }
    }

    // A kill at the rename of a settings write that was putting her settings
    // back over a spoilt file leaves them whole in its temporary: the next
    // start takes them in, and says so. The program's temporaries bear its
    // mark, whatever their letters; those of the version before are told by
    // their letters, and a word (".DyioEl") may be hers. Another run that
    // may be writing, or a file that holds settings, leaves the temporary
    // alone; so does a file spoilt after it was written: it is a copy of hers
    // named like one (".LastOK"), not a write that was to replace the file.
    void aWholeWriteLeftByAKillIsTakenIn_data()
    {
        // alone says that no other run can be writing. leftBeforeFileChanged makes the temporary
        // older than the settings file. takenIn is the expected outcome.
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("alone");
        QTest::addColumn<bool>("leftBeforeFileChanged");
        QTest::addColumn<bool>("takenIn");
        const QByteArray damaged = "{\n    \"fonts\": {\n        \"chat\": 2";
        const QByteArray whole = "{\"fonts\": {\"chat\": 9}}\n";
        // Each of the three endings is tried four times: over a damaged file, over an emptied one,
        // with another run possibly writing, and beside a file that is whole. Only the first two
        // may lead to the temporary being used.
        for (const QString &suffix : { u"vellora-write-k3j9x0"_s, u"vellora-write-DyioEl"_s, u"XPhykg"_s }) {
            // Held in a variable because addRow() formats its title from a plain character
            // pointer, which has to stay valid during the calls.
            const QByteArray name = suffix.toUtf8();
            QTest::addRow("%s, over a damaged file", name.data()) << suffix << damaged << true << false << true;
            QTest::addRow("%s, over an emptied file", name.data()) << suffix << QByteArray() << true << false << true;
            QTest::addRow("%s, while another run may write", name.data())
                << suffix << damaged << false << false << false;
            QTest::addRow("%s, beside a whole file", name.data()) << suffix << whole << true << false << false;
        }
        // The same letters as in the marked name above, now without the mark. They could be a word
        // she chose, so the file is left alone even though everything else speaks for a write that
        // was cut off.
        QTest::newRow("DyioEl, over a damaged file") << u"DyioEl"_s << damaged << true << false << false;
        QTest::newRow("her copy, older than a damaged file") << u"LastOK"_s << damaged << true << true << false;
        QTest::newRow("her copy, older than an emptied file") << u"LastOK"_s << QByteArray() << true << true << false;
    }

    void aWholeWriteLeftByAKillIsTakenIn()
    {
        QFETCH(QString, suffix);
        QFETCH(QByteArray, content);
        QFETCH(bool, alone);
        QFETCH(bool, leftBeforeFileChanged);
        QFETCH(bool, takenIn);
        const QFileInfo file(settingsFilePath());
        QVERIFY(QDir().mkpath(file.absolutePath()));
        const QString copyPattern = file.fileName() + u".*.corrupt"_s;
        for (const QString &name : file.dir().entryList({ copyPattern }, QDir::Files))
            QVERIFY(file.dir().remove(name));
        writeRawFile(content);
        // Written out by hand so that the bytes can be compared later; 17 and "her-model" do not
        // occur in the other contents or among the defaults.
        const QByteArray hers = "{\n    \"fonts\": {\n        \"chat\": 17\n    },\n    \"llm\": {\n        "
                                "\"model\": \"her-model\"\n    }\n}\n";
        // The name is that of the settings file plus a dot and the ending, the pattern a write's
        // temporary file has.
        const QString temporary = file.filePath() + u'.' + suffix;
        {
            QFile left(temporary);
            // Flushed before the time is set, because bytes written out at closing would change
            // the modification time again.
            QVERIFY(left.open(QIODevice::WriteOnly) && left.write(hers) == hers.size() && left.flush());
            // The file's own time is the reference, not the clock: 1 second later looks like a
            // write that was about to replace it, 60 seconds earlier like a copy made before the
            // damage.
            const QDateTime fileChanged = QFileInfo(file.filePath()).lastModified();
            QVERIFY(left.setFileTime(
                fileChanged.addSecs(leftBeforeFileChanged ? -60 : 1), QFileDevice::FileModificationTime));
        }

        // Has to run before Settings is built, since it decides which content Settings will then
        // load.
        const SettingsFileCheck check = checkSettingsFile(alone);
        Settings settings;
        // Taken in or not, it stays: a name like it may be hers.
        QCOMPARE(TestSupport::bytesIn(temporary), hers);
        QFile::remove(temporary);
        // When the temporary is left alone, the file must stay byte for byte as it was, and the
        // notice must not speak of an interrupted write.
        if (!takenIn) {
            QCOMPARE(fileBytes(), content);
            QVERIFY(settings.model() != u"her-model"_s);
            QVERIFY(!settings.fileNotice().contains(u"when it was last stopped"_s));
            return;
        }
        QCOMPARE(check.status, QSettings::NoError);
        QCOMPARE(check.takenIn, temporary);
        QVERIFY(check.warningLines().constFirst().contains(temporary));
        // The settings file now has the temporary's bytes, not a newly formatted version of them.
        QCOMPARE(fileBytes(), hers);
        QCOMPARE(settings.model(), u"her-model"_s);
        QCOMPARE(settings.chatFontSize(), 17);
        const QStringList copies = file.dir().entryList({ copyPattern }, QDir::Files);
        // An emptied file holds nothing worth keeping, so no copy is made and the notice names
        // none. A damaged one is copied first, as it may hold something that she wants back.
        if (content.isEmpty()) {
            QVERIFY(copies.isEmpty());
            QCOMPARE(settings.fileNotice(),
                u"%1 was empty when Vellora started, and beside it lay the whole settings that Vellora was writing "
                "when it was last stopped: they are in use now."_s.arg(file.filePath()));
        } else {
            QCOMPARE(copies.size(), 1);
            QCOMPARE(TestSupport::bytesIn(file.dir().filePath(copies.first())), content);
            QCOMPARE(settings.fileNotice(),
                u"%1 could not be read when Vellora started, and beside it lay the whole settings that Vellora was "
                "writing when it was last stopped: they are in use now, and what the file held is kept in %2."_s
                    .arg(file.filePath(), file.dir().filePath(copies.first())));
        }
        // Her settings take changes again.
        settings.setChatFontSize(18);
        // Once the file has been replaced it counts as whole, so saving works again, unlike in the
        // cases where a damaged file is left in place.
        QCOMPARE(fileValue(u"fonts/chat"_s).toInt(), 18);
        QCOMPARE(fileValue(u"llm/model"_s).toString(), u"her-model"_s);
    }

    void unwritableFolderDoesNotCrash()
    {
        // A directory of its own, so the blocking file does not get in the way of the normal
        // settings folder.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // A path below a regular file can be neither created nor written, even by root.
        const QString blocker = dir.filePath(QStringLiteral("not-a-folder"));
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // setPath() applies to QSettings objects created from now on, so it must come before the
        // Settings below is built.
        QSettings::setPath(JsonSettingsFormat(), QSettings::UserScope, blocker + QStringLiteral("/config"));
        {
            // The scope ends this object, and any last attempt to save, before the path is put
            // back.
            Settings settings;
            QCOMPARE(settings.toolBudget(), 30);
            settings.setToolBudget(5);
            settings.setApiKey(QStringLiteral("sk"));
            // The new value is in use although it cannot be saved.
            QCOMPARE(settings.toolBudget(), 5);
            // Storing the key does not depend on the settings file, so it succeeds even when no
            // option can be written.
            QTRY_COMPARE_WITH_TIMEOUT(settings.keychainStatus(), QStringLiteral("API key saved to keyring."), TestWaits::SlowMs);
        }
        // The path is kept for the whole process, so cases that run after this one need it back at
        // the normal location.
        QSettings::setPath(JsonSettingsFormat(), QSettings::UserScope,
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    }

private:
};

// Runs on a QCoreApplication without a display. An application object is needed in any case,
// because the store's answers arrive through its event loop.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
