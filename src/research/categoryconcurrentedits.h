#pragma once

#include <QJsonObject>
#include <QStringList>

namespace CategorySystem {

// The systems two writers stored from the same one (`base`) before either
// had the other's, brought together as edits made one after the other: the
// newer system stands, and each edit of the older one is taken over it
// unless it meets a change of the newer one to the same category. An edit
// is taken or left whole: a merge, a split, or a paper moved from one
// category to another changes several categories at once, and no paper ends
// in a category by half of one. Changes of different keys of one category
// stand together; a paper put into a category that the newer side merged
// away follows it there. The names of the older side's categories whose
// edits did not stand go into `lost`.
QJsonObject mergeConcurrent(
    const QJsonObject &base, const QJsonObject &newer, const QJsonObject &older, QStringList *lost);

} // namespace CategorySystem
