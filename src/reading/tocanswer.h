#pragma once

#include "paper/section.h"

#include <QHash>
#include <QList>
#include <QString>

// Reads a model's outline answer leniently: the JSON object is taken from
// the first "{" to the last "}", the section array from the first of several
// usual keys, and each entry's fields from the first of several usual names.
namespace TocAnswer {

struct Result
{
    QList<Section> sections; // empty on failure
    QString error; // translated, for the reader; empty on success
    // On failure, what the model answered (cut short), for the log only:
    // raw model output never goes into a message.
    QString rawPreview;
};

// pageOfBlock maps the ids of the blocks the model was sent to their 0-based
// pages. A section starts on its block's page, else on the page the model
// gave, else it is Section::Unplaced.
Result parse(const QString &raw, const QHash<int, int> &pageOfBlock);

} // namespace TocAnswer
