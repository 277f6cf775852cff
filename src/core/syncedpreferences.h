#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

#include <optional>

class Settings;

// The preferences that follow the reader's account from machine to machine:
// which settings keys they are, their defaults, their current values, and
// the defensive application of values received from the account. Secrets,
// machine-specific addresses and rendering choices never take part.
namespace SyncedPreferences {

QStringList keys();
QJsonObject defaults();
QJsonObject values(const Settings &settings);
// Every value is checked for type and range and normalised before it
// replaces a local option; malformed values are skipped one by one.
void apply(Settings &settings, const QJsonObject &prefs);

bool isKnownProvider(const QString &text);
bool isHttpUrl(const QString &text);

std::optional<QString> readJsonString(const QJsonValue &value);
std::optional<bool> readJsonBool(const QJsonValue &value);
std::optional<double> readJsonNumber(const QJsonValue &value);
std::optional<int> readJsonInt(const QJsonValue &value);

} // namespace SyncedPreferences
