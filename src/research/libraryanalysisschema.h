#pragma once

#include <QJsonObject>
#include <QString>

// The JSON schemas that a project-wide analysis answer must follow, one per
// analysis kind. The descriptions steer the model field by field and are
// sent as they are. Only sent: no answer is checked against them here.
namespace LibraryAnalysisSchema {

// The top-level object of the kind, built afresh on every call. Any other
// kind (case counts) gets an object with no properties.
QJsonObject libraryAnalysisSchema(const QString &kind);

// A list of paper or category ids.
QJsonObject idListSchema(const QString &description);
// Claims with the papers behind them; with the other side, also the papers
// that disagree and what kind of disagreement it is.
QJsonObject claimListSchema(const QString &claimDescription, bool withOtherSide);
QJsonObject topicListSchema(const QString &description);
QJsonObject actionListSchema(const QString &description);

} // namespace LibraryAnalysisSchema
