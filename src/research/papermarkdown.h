#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

struct AnalysisRecord;

// Markdown of one paper's stored interpretations and the reader's notes.
// Pure functions of the records they are given; fixed texts are translated
// in the context "AnalysisExporter", so an export follows the interface
// language. Stored texts are written as they are, Markdown included.
namespace PaperMarkdown {

// Line feeds turned into spaces, then trimmed.
QString flattened(const QString &text);

// "- text" indented two spaces per depth, then the statement's source, its
// flags and its page citations in italics. Empty for a statement without
// text, whatever else it holds.
QString statementLine(const QJsonObject &statement, int depth);
QString statementLines(const QJsonArray &statements);
// One "- text" line per non-empty string of the array.
QString bulletLines(const QJsonArray &texts);

QString quickSection(const QJsonObject &result);
QString closeReadingSection(const QJsonObject &result);

// The whole export of a paper; empty when neither record is valid. The note
// object is the reader's own, with its "notes" array.
QString paperMarkdown(
    const QString &paperId, const AnalysisRecord &quick, const AnalysisRecord &deep, const QJsonObject &note);

// The paper's title (or id) without characters that file systems refuse,
// at most 80 code units, then ".md".
QString suggestedPaperName(const QString &paperId, const AnalysisRecord &quick, const AnalysisRecord &deep);

} // namespace PaperMarkdown
