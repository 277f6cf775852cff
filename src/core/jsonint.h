#pragma once

#include <QJsonValue>

#include <optional>

// A whole number read from a JSON file that may be damaged or not the
// program's own: nothing unless value is a finite number without a fraction
// that fits an int, never a silently clamped or truncated one.
std::optional<int> jsonInt(const QJsonValue &value);
