#pragma once

#include "llm/llmtypes.h"
#include "paper/section.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>

class PaperController;
class TocService;
struct Block;

// The paper-reading tools a chat model may call, as the model sees them, and
// the six that answer at once: the outline, a page's text, a section's text,
// a caption by its label, a text search and the reader's selection. The page
// image tool answers later and lives in PageImageTool. Every answer is one
// text for the model; problems are answered as text, never as a failure.
class ChatTools
{
public:
    ChatTools(PaperController *paper, TocService *toc);

    // The seven tool definitions, in the order every request carries them.
    static QList<LlmToolSpec> definitions();
    static inline const QString PageImageToolName = QStringLiteral("read_page_visual");

    // Runs a call of any tool but the page image tool, in the conversation
    // whose transcript is given: ids the model took from an outline listed
    // in it are found again after that outline was replaced.
    QString dispatch(const LlmToolCall &call, const QList<LlmMessage> &transcript = {}) const;

    QString listSections() const;
    QString readPage(int page) const;
    // sectionId is an id, or a title as the system prompt shows it, alone or
    // with its page; listed holds the sections list_sections gave by id.
    QString readSection(const QString &sectionId, const QHash<QString, Section> &listed = {}) const;
    QString getUserSelection() const;
    QString searchPaper(const QString &query, int topK) const;
    QString getFigureCaption(const QString &label) const;

    // Inputs as the tools read them: a whole JSON number (clamped to the int
    // range), else the fallback; a JSON string, else empty.
    static int intInput(const QJsonObject &input, QLatin1StringView key, int fallback);
    static QString stringInput(const QJsonObject &input, QLatin1StringView key);

    // A block as the model reads it: headings as "## ", captions in "_(...)_".
    static QString blockText(const Block &block);
    static QString pageMarker(int page);

private:
    QPointer<PaperController> m_paper;
    QPointer<TocService> m_toc;
};
