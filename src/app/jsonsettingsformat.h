#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

class QIODevice;

// The application's organization and application names, shared by every
// QSettings object of the process.
struct SettingsStoreNames
{
    QString organizationName;
    QString organizationDomain;
    QString applicationName;
};

// The process-wide names record, built once on first use.
SettingsStoreNames &settingsStoreNames();

// Sets the application names and makes the JSON file in the generic
// configuration folder the default store of every QSettings made afterwards.
// Call once, before the first QSettings object exists.
void configureSettingsStore();

// The QSettings format id of the JSON settings file (registered on first use),
// or QSettings::InvalidFormat when the registration failed.
QSettings::Format JsonSettingsFormat();

// Full path of the user's settings file.
QString settingsFilePath();

// The read and write callbacks handed to QSettings.
bool readJsonSettings(QIODevice &device, QSettings::SettingsMap &map);
bool writeJsonSettings(QIODevice &device, const QSettings::SettingsMap &map);

// Building blocks of the callbacks, exposed for the tests.
namespace JsonSettings {

// Prefix of the text form of a byte array in the file; the base64 of the bytes
// follows, then ")".
inline constexpr QLatin1String byteArrayPrefix { "@ByteArray(" };

void flattenJsonObject(const QJsonObject &object, const QString &prefix, QSettings::SettingsMap &map);
QVariant jsonToVariant(const QJsonValue &value);
QJsonValue variantToJson(const QVariant &variant);
bool insertJsonPath(QJsonObject &object, const QStringList &parts, qsizetype depth, const QJsonValue &value);
void keepCorruptCopy(QIODevice &device, const QByteArray &bytes);

} // namespace JsonSettings
