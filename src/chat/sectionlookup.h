#pragma once

#include "llm/llmtypes.h"
#include "paper/section.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// Finds the outline section a model names when it asks for one: by the id
// list_sections gave it, by the title the system prompt shows it, alone or
// with its page ("p.4 Results"), or by the heading the paper prints, with or
// without its number ("3 Method", "Method"), or by that number alone ("3").
// An id of an outline that has been replaced since it was listed (a
// structured split renames every section) names the section of the same
// title and page in the outline that stands.
namespace SectionLookup {

struct Found
{
    // The row of the outline; -1 when none, and error says why.
    qsizetype row = -1;
    // A line for the model when the name was an id of a replaced outline.
    QString note;
    QString error;
};

// The sections each list_sections call of the conversation answered, by id;
// a later listing of an id replaces an earlier one.
QHash<QString, Section> listedIn(const QList<LlmMessage> &transcript);

// openings: the text of the paragraph each section of the outline starts in,
// by row, which gives the number its heading is printed with where its title
// has none.
Found find(const QList<Section> &outline, const QString &name, const QHash<QString, Section> &listed = {},
    const QStringList &openings = {});

} // namespace SectionLookup
