#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

// The texts of the one model call behind every project-wide analysis. The
// model sees only each paper's stored quick interpretation, cut down to a
// digest, never the paper text. Fixed English, sent as they are; pure
// functions of their arguments.
namespace LibraryAnalysisPrompt {

// The internal kind that places new papers into the reader's categories.
inline const QString KindClassify = QStringLiteral("classify");

// The name of the output language as the prompt spells it; an unknown code
// comes back unchanged.
QString outputLanguageName(const QString &languageCode);

// What the model is asked to do for one analysis kind; a generic sentence for
// any other kind (case counts).
QString libraryAnalysisInstructions(const QString &kind);

// The rules and the kind's instructions in the given language; the reader's
// project profile follows when the block is not empty.
QString libraryAnalysisSystemPrompt(const QString &kind, const QString &languageName, const QString &profileBlock);

// What stands for one interpreted paper: its id, title and a few texts of its
// quick interpretation. Evidence, advice and priorities stay out.
QJsonObject paperDigest(const QString &paperId, const QString &title, const QJsonObject &result);

// The "text" members of the statement objects of the array, in order, empty
// ones skipped and not counted, at most maxCount.
QJsonArray digestTextItems(const QJsonArray &statements, int maxCount);

// The digests as indented JSON, then any further context. Nothing is cut.
QString libraryAnalysisUserMessage(const QJsonArray &digests, const QJsonObject &extra);

} // namespace LibraryAnalysisPrompt
