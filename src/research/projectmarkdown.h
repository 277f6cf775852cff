#pragma once

#include "analysis/analysisstore.h"

#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <functional>

// Markdown of the current project's research report: its stored project
// analyses, whatever their shape, and the list of interpreted papers. Pure
// functions of what they are given; fixed texts are translated in the
// context "AnalysisExporter".
namespace ProjectMarkdown {

// The title of a paper id; the id itself when it names no paper.
using PaperTitle = std::function<QString(const QString &paperId)>;

struct Report
{
    QString projectName;
    QString profileBlock;
    // The stored analysis of each kind; a kind without one may be left out
    // or given an invalid record.
    QHash<QString, AnalysisRecord> analyses;
    // The quick interpretation of every interpreted paper, in listing order.
    QList<AnalysisRecord> papers;
    PaperTitle paperTitle;
    // What changed since an out-of-date analysis was made, by kind:
    // "papers", "profile" or "model".
    QHash<QString, QString> staleCauses;
};

// The analysis kinds in report order.
QStringList reportKinds();

// Nested list lines of any JSON value; statements as statement lines,
// paper-id lists as titles, numbers and flags left out.
QString renderValue(const QJsonValue &value, int depth, const PaperTitle &paperTitle);

// One analysis; empty when the record is not valid or holds no result. A
// stale cause marks it as out of date.
QString librarySection(const QString &kind, const AnalysisRecord &record, const PaperTitle &paperTitle,
    const QString &staleCause = QString());

// Never empty: the title and the statement of what the report is always stand.
QString projectMarkdown(const Report &report);

} // namespace ProjectMarkdown
