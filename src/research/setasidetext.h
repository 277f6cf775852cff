#pragma once

#include <QJsonObject>
#include <QString>

#include <functional>

// What a reader can use of an edit kept under "Edits not saved" whose stored
// form is packed (an interpretation, notes, a project analysis, shared paper
// data): the interpretation or the analysis as its Markdown export writes
// it, notes and paragraphs as their text. Never the stored encoding.
namespace SetAsideText {

using PaperTitle = std::function<QString(const QString &paperId)>;

// Empty for an object of another type, or one whose content cannot be read.
// paperTitle names the papers a project analysis lists; empty when unknown.
QString readable(const QString &type, const QJsonObject &data, const PaperTitle &paperTitle);

} // namespace SetAsideText
