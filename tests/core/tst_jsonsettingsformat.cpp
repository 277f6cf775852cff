/*
 * Checks the JSON format behind the program's QSettings store, from single values up to damaged
 * files on disk. The reader and writer callbacks are called directly on buffers for types,
 * escaping and layout, and through QSettings for the default store, failed writes and spoilt
 * files. A value travels from a flat key such as "llm/provider" to a nested JSON object and back.
 * initTestCase must set up the store before the other tests run, and the file tests share one
 * temporary folder, each under its own file names.
 */
#include "core/jsonsettingsformat.h"
#include "core/settingsfilewrites.h"
#include "testsupport.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A file that cannot be opened gives an empty array, just as an empty file does, so callers
// compare the result with the exact bytes they expect.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed check here returns from this helper only; the test is marked as failed but its next
// lines still run. The file is closed on return, so whoever reads it next sees all the bytes.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// An empty result means that the writer failed: even an empty map is written as a pair of braces,
// never as no bytes.
QByteArray serialize(const QSettings::SettingsMap &map)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    if (!writeJsonSettings(buffer, map))
        return QByteArray();
    return buffer.data();
}

// A write callback that is cut off half-way, as when the process is killed
// while it writes the settings file.
bool writeHalfAndFail(QIODevice &device, const QSettings::SettingsMap &map)
{
    // Both halves of the failure matter: some bytes have already reached the device when false is
    // returned, so a caller that wrote straight into the settings file would have spoilt it.
    const QByteArray bytes = serialize(map);
    device.write(bytes.left(bytes.size() / 2));
    return false;
}

// Settings as a reader keeps them, more than any one writer sets.
QSettings::SettingsMap herKeys()
{
    // The spoilt-file test relies on these keys: llm holds two members, so a second llm group with
    // only a model would lose the baseUrl; tabs/current is the key removed, and window/width goes
    // from 900 to 1200.
    return { { u"llm/model"_s, u"her-model"_s }, { u"llm/baseUrl"_s, u"https://models.example.org/v1"_s },
        { u"prompts/translation"_s, u"Her own prompt"_s }, { u"ui/language"_s, u"zh_CN"_s },
        { u"fonts/paragraph"_s, 19 }, { u"tabs/current"_s, 2 }, { u"window/width"_s, 900 } };
}

// Accepts at most a few bytes, like a full disk.
class ShortDevice : public QIODevice
{
public:
    // Opened at once, since QIODevice::write refuses a closed device before it reaches writeData,
    // and the test would then see another failure than the short write.
    ShortDevice() { open(QIODevice::WriteOnly); }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    // A short write is reported by its count and not by -1: of a 20-byte write, 4 are taken and 4
    // is returned. A writer that looked only for a negative result would take this for success.
    qint64 writeData(const char *, qint64 len) override { return std::min<qint64>(len, 4); }
};

// The time-stamped copies kept beside path, oldest first.
QStringList corruptCopies(const QString &path)
{
    const QFileInfo info(path);
    QStringList copies;
    // The pattern needs a stamp between the file's name and the ending. The stamp runs from year
    // to milliseconds in fixed widths, so sorting by name is sorting by time.
    for (const QString &name :
        info.dir().entryList({ info.fileName() + QStringLiteral(".*.corrupt") }, QDir::Files, QDir::Name))
        copies.append(info.dir().filePath(name));
    return copies;
}

} // namespace

class TestJsonSettingsFormat : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Checked before anything else, because configuresTheDefaultStore writes to the settings
        // file under the user's configuration folder, which must not be the real one.
        QVERIFY(TestSupport::isIsolated());
        QVERIFY(m_dir.isValid());
        // Has to come before the first QSettings made without arguments, which takes its
        // organization, application and format from the defaults set at that moment.
        configureSettingsStore();
    }

    void configuresTheDefaultStore()
    {
        QCOMPARE(QCoreApplication::organizationName(), QStringLiteral("Orvane"));
        QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Vellora"));
        QVERIFY(JsonSettingsFormat() != QSettings::InvalidFormat);
        // QSettings::registerFormat hands out a new format at each call and has few places for
        // them, so the registration must happen once and its result be kept. Two different values
        // here would mean two formats for the same file.
        QCOMPARE(JsonSettingsFormat(), JsonSettingsFormat());
        const QString expected = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
            + QStringLiteral("/Orvane/Vellora.json");
        QCOMPARE(settingsFilePath(), expected);

        QSettings settings;
        QCOMPARE(settings.format(), JsonSettingsFormat());
        QCOMPARE(settings.fileName(), expected);
        // An interrupted write must never leave a half-written settings file.
        QVERIFY(settings.isAtomicSyncRequired());

        // Two keys that differ only in case must stay apart. A format registered as
        // case-insensitive would fold them into one, and the 2 would replace the 1.
        settings.setValue(QStringLiteral("ui/Key"), 1);
        settings.setValue(QStringLiteral("ui/key"), 2);
        // The sync puts the values on disk now, as the check below parses the file itself and not
        // what QSettings holds in memory.
        settings.sync();
        QCOMPARE(settings.status(), QSettings::NoError);
        const QJsonObject ui
            = QJsonDocument::fromJson(readAll(expected)).object().value(QStringLiteral("ui")).toObject();
        QCOMPARE(ui.value(QStringLiteral("Key")).toInt(), 1);
        QCOMPARE(ui.value(QStringLiteral("key")).toInt(), 2);
    }

    void readsValues_data()
    {
        // JSON has one kind of number, so the reader picks the type by value: a whole number that
        // fits becomes an int, a larger one a long long, and one with a fraction a double. The
        // rows at 2147483647 and 2147483648 stand on the two sides of the int bound.
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("expected");

        const QByteArray nested = R"({"llm": {"provider": "openai"}, "fonts": {"chat": 14}})";
        QTest::newRow("nested string") << nested << "llm/provider" << QVariant(QStringLiteral("openai"));
        QTest::newRow("nested int") << nested << "fonts/chat" << QVariant(14);
        QTest::newRow("deep nesting") << QByteArray(R"({"a": {"b": {"c": true}}})") << "a/b/c" << QVariant(true);
        QTest::newRow("false") << QByteArray(R"({"x": false})") << "x" << QVariant(false);
        // The key is there with an invalid value, which is not the same as a missing key;
        // readsValues checks for the key first to tell them apart.
        QTest::newRow("null") << QByteArray(R"({"x": null})") << "x" << QVariant();
        QTest::newRow("2.0 is an int") << QByteArray(R"({"x": 2.0})") << "x" << QVariant(2);
        QTest::newRow("negative int") << QByteArray(R"({"x": -7})") << "x" << QVariant(-7);
        QTest::newRow("1e10 is a long long")
            << QByteArray(R"({"x": 10000000000})") << "x" << QVariant(qlonglong(10000000000LL));
        QTest::newRow("int upper bound") << QByteArray(R"({"x": 2147483647})") << "x" << QVariant(2147483647);
        QTest::newRow("past int bound") << QByteArray(R"({"x": 2147483648})") << "x"
                                        << QVariant(qlonglong(2147483648LL));
        QTest::newRow("0.25 is a double") << QByteArray(R"({"x": 0.25})") << "x" << QVariant(0.25);
        QTest::newRow("string array") << QByteArray(R"({"x": ["a", "b"]})") << "x"
                                      << QVariant(QStringList { QStringLiteral("a"), QStringLiteral("b") });
        // An empty array reads as a string list, while one element that is not a string turns the
        // whole array into a variant list, as in the next row.
        QTest::newRow("empty array") << QByteArray(R"({"x": []})") << "x" << QVariant(QStringList());
        QTest::newRow("mixed array") << QByteArray(R"({"x": ["a", 1]})") << "x"
                                     << QVariant(QVariantList { QStringLiteral("a"), 1 });
        // Neither an object inside an array nor a null has a settings value, but each leaves an
        // invalid one in its place, so the elements after it keep their index.
        QTest::newRow("object in array") << QByteArray(R"({"x": [{"y": 1}, null, [true]]})") << "x"
                                         << QVariant(QVariantList { QVariant(), QVariant(), QVariantList { true } });
        // A member whose name contains a slash is taken as a whole key. The writer needs this form
        // when "a" already has a value of its own and cannot also be an object.
        QTest::newRow("slash member") << QByteArray(R"({"a": 1, "a/b": 2})") << "a/b" << QVariant(2);
        // The length is given because the data starts with a zero byte, which would otherwise end
        // the literal at once.
        QTest::newRow("byte array") << QByteArray(R"j({"s": "@ByteArray(AP8BAg==)"})j") << "s"
                                    << QVariant(QByteArray("\x00\xff\x01\x02", 4));
        QTest::newRow("empty byte array") << QByteArray(R"j({"s": "@ByteArray()"})j") << "s" << QVariant(QByteArray());
        // Only a doubled sign is an escape, so "@home" and "@@home" both read as "@home" and a
        // file with the plain spelling keeps its meaning.
        QTest::newRow("old single at stays")
            << QByteArray(R"({"s": "@home"})") << "s" << QVariant(QStringLiteral("@home"));
        QTest::newRow("escaped at") << QByteArray(R"({"s": "@@home"})") << "s" << QVariant(QStringLiteral("@home"));
        // The tag alone does not make a byte array: when its content does not decode, the text is
        // kept as it stands, so nothing the user typed is lost.
        QTest::newRow("not base64 stays text") << QByteArray(R"j({"s": "@ByteArray(not base64!)"})j") << "s"
                                               << QVariant(QStringLiteral("@ByteArray(not base64!)"));
    }

    void readsValues()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, key);
        QFETCH(QVariant, expected);

        QBuffer buffer(&json);
        buffer.open(QIODevice::ReadOnly);
        QSettings::SettingsMap map;
        QVERIFY(readJsonSettings(buffer, map));
        // Looked up first because value() returns an invalid variant for a missing key too, which
        // would pass as the expected result of the null row.
        QVERIFY2(map.contains(key), qPrintable(map.keys().join(u',')));
        const QVariant actual = map.value(key);
        // Variants holding numbers compare by value, so an int 2 equals a double 2.0; only the
        // type check shows that the reader chose the right type.
        QCOMPARE(actual.typeId(), expected.typeId());
        QCOMPARE(actual, expected);
    }

    void readSkipsEmptyObjects()
    {
        // Settings have no empty groups: a group exists only through a key with a value. So "b",
        // which holds nothing but an empty object, disappears together with "a".
        QByteArray json = R"({"a": {}, "b": {"c": {}}, "d": 1})";
        QBuffer buffer(&json);
        buffer.open(QIODevice::ReadOnly);
        QSettings::SettingsMap map;
        QVERIFY(readJsonSettings(buffer, map));
        QCOMPARE(map.keys(), QStringList { QStringLiteral("d") });
    }

    void writesValues_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QJsonValue>("expected");

        QTest::newRow("bool") << QVariant(true) << QJsonValue(true);
        QTest::newRow("int") << QVariant(-3) << QJsonValue(-3);
        // Above the int range on purpose: squeezed through a 32-bit int, 4000000000 would be
        // written as -294967296.
        QTest::newRow("uint") << QVariant(4000000000u) << QJsonValue(qint64(4000000000LL));
        QTest::newRow("long long") << QVariant(qlonglong(10000000000LL)) << QJsonValue(qint64(10000000000LL));
        QTest::newRow("unsigned long long") << QVariant(qulonglong(5)) << QJsonValue(5);
        QTest::newRow("double") << QVariant(0.25) << QJsonValue(0.25);
        // 1.5 is exact in binary, so widening the float to a double adds no stray digits to
        // compare.
        QTest::newRow("float") << QVariant(1.5f) << QJsonValue(1.5);
        QTest::newRow("string") << QVariant(QStringLiteral("anthropic")) << QJsonValue(QStringLiteral("anthropic"));
        QTest::newRow("string list") << QVariant(QStringList { QStringLiteral("a"), QStringLiteral("b") })
                                     << QJsonValue(QJsonArray { QStringLiteral("a"), QStringLiteral("b") });
        QTest::newRow("variant list") << QVariant(QVariantList { 1, QStringLiteral("x"), QVariantList { true } })
                                      << QJsonValue(QJsonArray { 1, QStringLiteral("x"), QJsonArray { true } });
        // Not symmetric with reading: JSON null reads as an invalid value, but an invalid value is
        // written as a string and so comes back as one.
        QTest::newRow("invalid") << QVariant() << QJsonValue(QString());
        // Types without a JSON counterpart are written as their text, so a date comes back as a
        // string, and the code that asks for it has to convert it.
        QTest::newRow("date") << QVariant(QDate(2024, 1, 2)) << QJsonValue(QStringLiteral("2024-01-02"));
        QTest::newRow("map has no text form")
            << QVariant(QVariantMap { { QStringLiteral("k"), 1 } }) << QJsonValue(QString());
        QTest::newRow("byte array") << QVariant(QByteArray("\x00\xff\x01\x02", 4))
                                    << QJsonValue(QStringLiteral("@ByteArray(AP8BAg==)"));
    }

    void writesValues()
    {
        QFETCH(QVariant, value);
        QFETCH(QJsonValue, expected);
        // Parsed with Qt's own parser and not with readJsonSettings, so that a mistake made alike
        // in writer and reader cannot cancel itself out.
        const QJsonObject root = QJsonDocument::fromJson(serialize({ { QStringLiteral("v"), value } })).object();
        QCOMPARE(root.value(QStringLiteral("v")), expected);
    }

    void userStringsRoundTrip_data()
    {
        QTest::addColumn<QVariant>("value");
        // Text that looks exactly like a written byte array. Unless the writer escapes it, it
        // would come back as four bytes instead of the string that was set.
        const QString tagged = QStringLiteral("@ByteArray(AP8BAg==)");
        QTest::newRow("tagged text") << QVariant(tagged);
        QTest::newRow("at sign") << QVariant(QStringLiteral("@"));
        // Written as it stands, this would lose one sign on reading, as "@@" is the escape for a
        // single one; the writer has to escape the escape too.
        QTest::newRow("double at") << QVariant(QStringLiteral("@@x"));
        QTest::newRow("mail-like") << QVariant(QStringLiteral("@home"));
        // The escape has to be applied to each element of a list, not only to a value that is
        // itself a string.
        QTest::newRow("list with tagged text")
            << QVariant(QStringList { tagged, QStringLiteral("@@"), QStringLiteral("a") });
    }

    void userStringsRoundTrip()
    {
        QFETCH(QVariant, value);
        QByteArray bytes = serialize({ { QStringLiteral("v"), value } });
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QSettings::SettingsMap map;
        QVERIFY(readJsonSettings(buffer, map));
        QCOMPARE(map.value(QStringLiteral("v")).typeId(), value.typeId());
        QCOMPARE(map.value(QStringLiteral("v")), value);
    }

    void writesSortedIndentedObjects()
    {
        // Given out of order, but the map sorts its keys, so the members of one group come next to
        // each other and a group can be opened once and closed once. The same settings thus give
        // the same bytes, which other tests here use to compare whole files.
        const QSettings::SettingsMap map {
            { QStringLiteral("llm/provider"), QStringLiteral("anthropic") },
            { QStringLiteral("fonts/chat"), 14 },
            { QStringLiteral("llm/maxTokens"), 8192 },
            { QStringLiteral("b"), true },
        };
        const QByteArray expected = "{\n"
                                    "    \"b\": true,\n"
                                    "    \"fonts\": {\n"
                                    "        \"chat\": 14\n"
                                    "    },\n"
                                    "    \"llm\": {\n"
                                    "        \"maxTokens\": 8192,\n"
                                    "        \"provider\": \"anthropic\"\n"
                                    "    }\n"
                                    "}\n";
        QCOMPARE(serialize(map), expected);
        // No settings still make a valid JSON object, and not a file of no bytes.
        QCOMPARE(serialize({}), QByteArray("{\n}\n"));
    }

    void conflictingKeysRoundTrip_data()
    {
        QTest::addColumn<QSettings::SettingsMap>("map");
        QTest::addColumn<QStringList>("topLevelMembers");

        // "a" holds 1 and so cannot also be an object holding "b": the second key goes to the top
        // level under its full name, slash included.
        QTest::newRow("a and a/b") << QSettings::SettingsMap { { QStringLiteral("a"), 1 },
            { QStringLiteral("a/b"), 2 } }
                                   << QStringList { QStringLiteral("a"), QStringLiteral("a/b") };
        // "a/b" and "a/d" fit into the object "a", but "b" is a number there, so "a/b/c" moves to
        // the top level whole.
        QTest::newRow("a/b and a/b/c") << QSettings::SettingsMap { { QStringLiteral("a/b"), 1 },
            { QStringLiteral("a/b/c"), 2 }, { QStringLiteral("a/d"), 3 } }
                                       << QStringList { QStringLiteral("a"), QStringLiteral("a/b/c") };
        // The empty part between the two slashes must survive, or the key would come back as
        // "x/y".
        QTest::newRow("empty parts") << QSettings::SettingsMap { { QStringLiteral("x//y"), 1 } }
                                     << QStringList { QStringLiteral("x") };
    }

    void conflictingKeysRoundTrip()
    {
        QFETCH(QSettings::SettingsMap, map);
        QFETCH(QStringList, topLevelMembers);

        QByteArray bytes = serialize(map);
        QCOMPARE(QJsonDocument::fromJson(bytes).object().keys(), topLevelMembers);

        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QSettings::SettingsMap readBack;
        QVERIFY(readJsonSettings(buffer, readBack));
        QCOMPARE(readBack, map);
    }

    void byteArraysRoundTripThroughQSettings()
    {
        const QString path = m_dir.filePath(QStringLiteral("bytes.json"));
        // All 256 byte values, among them zero and bytes that are not valid UTF-8, so an encoding
        // that went through plain text would show.
        QByteArray binary;
        for (int i = 0; i < 256; ++i)
            binary.append(char(i));
        {
            QSettings settings(path, JsonSettingsFormat());
            settings.setValue(QStringLiteral("layout/splitter"), binary);
            settings.setValue(
                QStringLiteral("layout/list"), QVariantList { QByteArray("\x01\x00", 2), QStringLiteral("t") });
            settings.sync();
            QCOMPARE(settings.status(), QSettings::NoError);
        }
        QVERIFY(readAll(path).contains("@ByteArray("));

        // Read through the callback and not through a second QSettings, which could answer from
        // what the process still has in memory for this path.
        QSettings::SettingsMap map;
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(readJsonSettings(file, map));
        QCOMPARE(map.value(QStringLiteral("layout/splitter")).typeId(), QMetaType::QByteArray);
        QCOMPARE(map.value(QStringLiteral("layout/splitter")).toByteArray(), binary);
        QCOMPARE(map.value(QStringLiteral("layout/list")),
            QVariant(QVariantList { QByteArray("\x01\x00", 2), QStringLiteral("t") }));
    }

    void unreadableFileKeepsACopy_data()
    {
        QTest::addColumn<QByteArray>("content");
        // The first two rows are well-formed JSON whose root is no object, so parsing without an
        // error is not enough to accept a file.
        QTest::newRow("array") << QByteArray("[1, 2]\n");
        QTest::newRow("bare string") << QByteArray("\"hello\"");
        QTest::newRow("truncated object") << QByteArray("{\n    \"llm\": {\n        \"provider\": \"anthr");
        QTest::newRow("garbage") << QByteArray("\x00\x01\xfe not json", 12);
        // The parse would keep the last group alone.
        QTest::newRow("a group pasted twice") << QByteArray("{\"llm\": {\"baseUrl\": \"http://127.0.0.1:8080/v1\", "
                                                            "\"provider\": \"openai-compatible\"}, \"llm\": "
                                                            "{\"model\": \"m\"}}");
    }

    // Damaged at the first read, the file holds settings the process never
    // had: it stays as it is, and each start that reads it again finds its
    // copy already kept.
    void unreadableFileKeepsACopy()
    {
        QFETCH(QByteArray, content);
        // The row's name goes into the file name, so that the copies counted for one row are not
        // those left by another.
        const QString path
            = m_dir.filePath(QStringLiteral("corrupt-%1.json").arg(QTest::currentDataTag()).replace(u' ', u'-'));
        // Stamped long ago, so it sorts before the copy made now, and the last entry of
        // corruptCopies is this start's.
        const QString olderCopy = path + QStringLiteral(".20200101-000000-000.corrupt");
        writeAll(olderCopy, "the copy of an earlier bad start");
        writeAll(path, content);

        {
            // The constructor already reads the file, so the error status and the kept copy are
            // there before any value is asked for.
            QSettings settings(path, JsonSettingsFormat());
            QCOMPARE(settings.status(), QSettings::FormatError);
            QVERIFY(settings.allKeys().isEmpty());
            // This start's copy is new; the earlier one stays.
            const QStringList copies = corruptCopies(path);
            QCOMPARE(copies.size(), 2);
            QCOMPARE(readAll(olderCopy), QByteArray("the copy of an earlier bad start"));
            QCOMPARE(readAll(copies.last()), content);
            QCOMPARE(JsonSettings::lastCorruptCopyName(), copies.last());

            // Setting a key must not rescue the file: written now, it would hold this one key and
            // nothing of what the damaged file had. The sync therefore fails and the bytes stay,
            // as checked after the block.
            settings.setValue(QStringLiteral("llm/provider"), QStringLiteral("openai"));
            settings.sync();
            QCOMPARE(settings.status(), QSettings::FormatError);
        }
        QCOMPARE(readAll(path), content);

        const QString copy = corruptCopies(path).last();
        JsonSettings::forgetReads(); // the next start
        QFile again(path);
        QVERIFY(again.open(QIODevice::ReadOnly));
        QSettings::SettingsMap map;
        QVERIFY(!readJsonSettings(again, map));
        // Still two: the reader finds a copy with the same bytes and names that one again.
        // Otherwise each start with the same damaged file would leave one more copy beside it.
        QCOMPARE(corruptCopies(path).size(), 2);
        QCOMPARE(JsonSettings::lastCorruptCopyName(), copy);
    }

    // Read whole, then spoilt on disk by another program while the process
    // runs; then one of its writers sets a key (and removes one). The file
    // takes the process's whole view with that change, and what it held
    // instead is kept beside it.
    void aFileSpoiltAfterAWholeReadKeepsTheView_data()
    {
        QTest::addColumn<QByteArray>("spoilt");
        // Whether the spoilt content is worth a copy: white space and an empty file hold nothing
        // that could be lost.
        QTest::addColumn<bool>("copied");
        QTest::addColumn<QStringList>("removed");
        const QByteArray whole = serialize(herKeys());
        QByteArray trailingComma = whole;
        // The text ends in "}", line break, "}", line break. Searching back from size - 3 skips
        // the root's brace and finds the one that closes the last group, and the comma goes right
        // after it.
        trailingComma.insert(trailingComma.lastIndexOf('}', trailingComma.size() - 3) + 1, ',');
        // Makes sure that the row is damaged at all: were the comma accepted, the row would test a
        // sound file.
        QVERIFY(QJsonDocument::fromJson(trailingComma).isNull());
        const QStringList tab { u"tabs/current"_s };
        QTest::newRow("a trailing comma") << trailingComma << true << tab;
        QTest::newRow("cut short") << whole.left(whole.size() / 2) << true << tab;
        QTest::newRow("white space") << QByteArray("\n\n") << false << tab;
        QByteArray pastedTwice = whole;
        // Put in before the root's closing brace, so the text stays well-formed and only the
        // repeated name is wrong. A parse that kept the last group would lose baseUrl and show
        // "pasted" as the model.
        pastedTwice.insert(pastedTwice.lastIndexOf('}'), ",\n    \"llm\": {\n        \"model\": \"pasted\"\n    }\n");
        QTest::newRow("a group pasted twice") << pastedTwice << true << tab;
        // QSettings reads no file of no bytes: a key removed before the view
        // went back would not be removed from it, so this writer only sets.
        QTest::newRow("no bytes") << QByteArray() << false << QStringList();
    }

    void aFileSpoiltAfterAWholeReadKeepsTheView()
    {
        QFETCH(QByteArray, spoilt);
        QFETCH(bool, copied);
        QFETCH(QStringList, removed);
        const QString path = m_dir.filePath(u"spoilt-%1.json"_s.arg(QTest::currentDataTag()).replace(u' ', u'-'));
        writeAll(path, serialize(herKeys()));
        // Kept alive to the end of the test: QSettings objects of one process on the same file
        // share their values, so this first whole read is the view that the writer below works on.
        QSettings reader(path, JsonSettingsFormat());
        QCOMPARE(reader.value(u"llm/model"_s).toString(), u"her-model"_s);

        // Written past QSettings, as another program would do it; the process still holds the
        // values read before.
        writeAll(path, spoilt);
        {
            QSettings writer(path, JsonSettingsFormat());
            writer.setValue(u"window/width"_s, 1200);
            for (const QString &key : removed)
                writer.remove(key);
            SettingsFileWrites::sync(writer);
        }

        QSettings::SettingsMap expected = herKeys();
        expected.insert(u"window/width"_s, 1200);
        for (const QString &key : removed)
            expected.remove(key);
        // Comparing all the bytes shows that the seven keys came back with the width at 1200 and
        // without the removed one, and that nothing of the spoilt content slipped in.
        QCOMPARE(readAll(path), serialize(expected));
        QCOMPARE(reader.value(u"llm/model"_s).toString(), u"her-model"_s);
        // The reader was never synced itself: it sees the writer's value because both share one
        // view of the file.
        QCOMPARE(reader.value(u"window/width"_s).toInt(), 1200);
        const QStringList copies = corruptCopies(path);
        QCOMPARE(copies.size(), copied ? 1 : 0);
        if (copied)
            QCOMPARE(readAll(copies.first()), spoilt);
    }

    void oversizedFileIsKeptUnread()
    {
        const QString path = m_dir.filePath(QStringLiteral("huge.json"));
        QByteArray content = R"({"llm": {"provider": "openai"}})";
        // Spaces after the object keep it valid JSON, so size is the only reason for which this
        // file can be refused.
        content.append(QByteArray(JsonSettings::MaxFileBytes, ' '));
        writeAll(path, content);
        {
            QSettings settings(path, JsonSettingsFormat());
            QCOMPARE(settings.status(), QSettings::FormatError);
            QVERIFY(!settings.contains(QStringLiteral("llm/provider")));
        }
        const QStringList copies = corruptCopies(path);
        QCOMPARE(copies.size(), 1);
        // The copy is as long as the file itself: the limit holds for reading the settings, not
        // for what is kept.
        QCOMPARE(QFileInfo(copies.first()).size(), content.size());
        // Each later start finds its copy kept; another content gets its own.
        for (const char last : { ' ', ' ', '\n' }) {
            // Twice the content already kept, then one of the same length that differs in its last
            // byte. Only the last may add a copy, which makes two in all, so comparing sizes or
            // the beginning is not enough to recognise a copy.
            content.back() = last;
            writeAll(path, content);
            // Makes each pass count as a new start; without it the reader could still know this
            // file from the pass before.
            JsonSettings::forgetReads();
            QFile again(path);
            QVERIFY(again.open(QIODevice::ReadOnly));
            QSettings::SettingsMap map;
            QVERIFY(!readJsonSettings(again, map));
        }
        QCOMPARE(corruptCopies(path).size(), 2);
        QCOMPARE(readAll(corruptCopies(path).last()), content);
    }

    void whitespaceFileIsEmpty()
    {
        QByteArray content = " \n\t\n";
        QFile file(m_dir.filePath(QStringLiteral("blank.json")));
        writeAll(file.fileName(), content);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QSettings::SettingsMap map;
        // A file of white space alone is a success with no keys, not a format error, so a settings
        // file emptied by hand can be used and written again.
        QVERIFY(readJsonSettings(file, map));
        QVERIFY(map.isEmpty());
        QVERIFY(!QFile::exists(file.fileName() + QStringLiteral(".corrupt")));
    }

    void corruptCopyOnlyForFiles()
    {
        QByteArray content = "[]";
        QBuffer buffer(&content);
        buffer.open(QIODevice::ReadOnly);
        QSettings::SettingsMap map;
        QVERIFY(!readJsonSettings(buffer, map)); // no file name: nothing to copy, and no crash
    }

    void shortWriteFails()
    {
        ShortDevice device;
        QVERIFY(!writeJsonSettings(device, { { QStringLiteral("k"), QStringLiteral("a longer value") } }));
    }

    void interruptedWriteKeepsTheOldFile()
    {
        // Static, because a registered format cannot be taken back and the places for them are
        // few. The extension and the reader are as usual, so that only the writer differs.
        static const QSettings::Format halfFormat
            = QSettings::registerFormat(QStringLiteral("json"), readJsonSettings, writeHalfAndFail, Qt::CaseSensitive);
        QVERIFY(halfFormat != QSettings::InvalidFormat);
        const QString path = m_dir.filePath(QStringLiteral("interrupted.json"));
        const QByteArray original = serialize({ { QStringLiteral("llm/provider"), QStringLiteral("anthropic") } });
        writeAll(path, original);

        QSettings settings(path, halfFormat);
        // The test depends on this mode: QSettings then writes to a temporary file and renames it
        // over the old one only after the writer has succeeded. Here the writer returns false, so
        // the half-written file is dropped and the status becomes AccessError.
        QVERIFY(settings.isAtomicSyncRequired());
        settings.setValue(QStringLiteral("llm/model"), QStringLiteral("a model with a long enough name"));
        settings.sync();
        QCOMPARE(settings.status(), QSettings::AccessError);
        QCOMPARE(readAll(path), original);
    }

private:
    // Removes the folder and all the files and copies in it when the test object goes;
    // initTestCase checks that it could be made.
    QTemporaryDir m_dir;
};

// Makes a QCoreApplication and no window system connection; the organization and application names
// that the default store is built from are set on that application.
QTEST_GUILESS_MAIN(TestJsonSettingsFormat)
#include "tst_jsonsettingsformat.moc"
