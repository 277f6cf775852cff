/*
 * Turns a JSON number into an int only when it is exact: 3.0 gives 3, 3.5 gives nothing.
 */
#include "core/jsonint.h"

#include <cmath>
#include <limits>

std::optional<int> jsonInt(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    if (!std::isfinite(d) || d != std::trunc(d) || d < double(std::numeric_limits<int>::min())
        || d > double(std::numeric_limits<int>::max()))
        return std::nullopt;
    // The range check above keeps this cast defined.
    return int(d);
}
