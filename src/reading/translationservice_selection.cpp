// The selection side of TranslationService: snippets that follow a paragraph
// row, and passages translated on their own.

#include "core/settings.h"
#include "llm/llmclient.h"
#include "llm/llmreply.h"
#include "paper/blocklistmodel.h"
#include "reading/shortsha256.h"
#include "reading/snippetmodel.h"
#include "reading/translationservice.h"

namespace {

// Paragraph matching ignores white space on both sides; shorter selections
// are too likely to occur by chance in an unrelated paragraph.
constexpr int MinimumMatchLength = 12;

QString withoutWhiteSpace(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (!c.isSpace())
            out.append(c);
    }
    return out;
}

// Idle and queued rows read as Translating too. That is why translateSelection looks for an idle
// row itself after translateBlock.
QString snippetStatusFor(int rowStatus)
{
    if (rowStatus == Block::Translated || rowStatus == Block::Skipped)
        return Snippet::Done;
    if (rowStatus == Block::Failed)
        return Snippet::Failed;
    return Snippet::Translating;
}

} // namespace

int TranslationService::translateSelection(const QString &text)
{
    return translateSelection(text, -1);
}

// Answers the snippet's id, or -1 when the text is blank or there are no settings. Other failures
// still give an id, of a snippet that shows the error.
int TranslationService::translateSelection(const QString &text, int page)
{
    const QString t = text.trimmed();
    if (t.isEmpty() || !m_settings)
        return -1;
    Snippet snippet;
    snippet.source = t;
    snippet.status = Snippet::Translating;

    const int row = findParagraphForSelection(t, page);
    const Block *block = row >= 0 && m_rows ? m_rows->blockAt(row) : nullptr;
    if (!block) {
        // The snippet is added first because translateSnippetAlone reports its results, failures
        // included, by id.
        const int id = m_snippets->add(snippet);
        translateSnippetAlone(id, t);
        return id;
    }

    snippet.paragraph = true;
    snippet.blockRow = row;
    // Takes over what the row holds by now, so a snippet opened in the middle of a stream starts
    // with the text that has already arrived.
    snippet.text = block->translation;
    const int status = block->translationStatus;
    // The paragraph's own job is on its way and syncSnippetsForRow will carry its text over, so no
    // second request is sent.
    if (status == Block::Queued || status == Block::Translating)
        return m_snippets->add(snippet);
    if (status == Block::Translated || status == Block::Skipped) {
        snippet.status = Snippet::Done;
        return m_snippets->add(snippet);
    }
    if (!m_settings->isConfigured()) {
        snippet.status = Snippet::Failed;
        snippet.error = tr("LLM is not configured. Open Settings to add a model and API key.");
        return m_snippets->add(snippet);
    }
    const int id = m_snippets->add(snippet);
    translateBlock(row);
    syncSnippetsForRow(row);
    // The row is read anew after translateBlock. If it is still idle, no job was taken up and no
    // answer will come, so the snippet must not be left waiting.
    const Block *after = m_rows ? m_rows->blockAt(row) : nullptr;
    if (!after || after->translationStatus == Block::Idle) {
        m_snippets->setStatus(
            id, Snippet::Failed, m_lastError.isEmpty() ? tr("Could not translate this paragraph.") : m_lastError);
    }
    return id;
}

// Prefers a match on the given page and falls back to the first match on another. With matches in
// row 4 on page 2 and row 9 on page 3, page 3 gives row 9, page 7 gives row 4, and so does -1,
// which accepts any page.
int TranslationService::findParagraphForSelection(const QString &selection, int page) const
{
    if (!m_rows)
        return -1;
    const QString s = withoutWhiteSpace(selection);
    // Counted without white space: "deep learning" has 13 characters, keeps 12 and is still
    // matched.
    if (s.size() < MinimumMatchLength)
        return -1;
    int remembered = -1;
    for (int row = 0; row < m_rows->rowCount(); ++row) {
        const Block *b = m_rows->blockAt(row);
        if (!b || !withoutWhiteSpace(b->text).contains(s))
            continue;
        if (page < 0 || b->page == page)
            return row;
        if (remembered < 0)
            remembered = row;
    }
    return remembered;
}

void TranslationService::syncSnippetsForRow(int row)
{
    // Runs for each streamed chunk, so rows no snippet follows are left early.
    if (!m_rows || !m_snippets->hasRowTie(row))
        return;
    const Block *b = m_rows->blockAt(row);
    if (!b)
        return;
    const QString status = snippetStatusFor(b->translationStatus);
    for (const int id : m_snippets->idsForRow(row)) {
        // Sets the whole text instead of appending the chunk, so the snippet matches its row
        // whenever it began to follow it.
        m_snippets->setText(id, b->translation);
        m_snippets->setStatus(id, status, b->translationError);
    }
}

void TranslationService::failSnippetsForRow(int row, const QString &error)
{
    for (const int id : m_snippets->idsForRow(row))
        m_snippets->setStatus(id, Snippet::Failed, error);
}

void TranslationService::translateSnippetAlone(int id, const QString &text)
{
    if (!m_settings || !m_settings->isConfigured()) {
        m_snippets->setStatus(
            id, Snippet::Failed, tr("LLM is not configured. Open Settings to add a model and API key."));
        return;
    }
    const Labels labels = currentLabels();
    // Passages have no block, so -1 stands in for the block id. onSnippetEnded must store them
    // under the same -1 to be found here again.
    const QString cached = m_cache.lookup(-1, text, labels.model, labels.promptHash, labels.lang);
    if (!cached.isEmpty()) {
        m_snippets->setText(id, cached);
        m_snippets->setStatus(id, Snippet::Done, QString());
        return;
    }
    refreshClient();
    if (!m_client) {
        m_snippets->setStatus(
            id, Snippet::Failed, tr("LLM is not configured. Open Settings to add a model and API key."));
        return;
    }
    LlmReply *reply = m_client->send(requestFor(text));
    m_snippetReplies.insert(reply, id);
    watchReply(
        reply,
        [this, reply](const QString &chunk) {
            // Looked up for each chunk, since closing the snippet removes the reply from the hash.
            const auto it = m_snippetReplies.constFind(reply);
            if (it != m_snippetReplies.cend())
                m_snippets->appendText(*it, chunk);
        },
        [this, reply, text, labels](
            bool ok, const QString &message) { onSnippetEnded(reply, ok, message, text, labels); });
}

// The source and labels are those of the moment of sending, so the answer is cached under the
// settings that produced it.
void TranslationService::onSnippetEnded(
    LlmReply *reply, bool ok, const QString &message, const QString &source, const Labels &labels)
{
    const auto it = m_snippetReplies.find(reply);
    if (it == m_snippetReplies.end())
        return;
    const int id = *it;
    m_snippetReplies.erase(it);
    reply->deleteLater();
    const Snippet *snippet = m_snippets->snippet(id);
    if (!snippet)
        return;
    if (!ok) {
        m_snippets->setStatus(id, Snippet::Failed, message);
        return;
    }
    // The answer is what the chunks have built up in the snippet itself; the reply's end brings
    // only success or a message.
    if (snippet->text.trimmed().isEmpty()) {
        m_snippets->setStatus(id, Snippet::Failed, tr("The model returned an empty translation."));
        return;
    }
    // This is still the paper the passage was selected in: onBlocksChanged closes all snippets,
    // and so forgets their replies, before it gives the cache another paper.
    if (!m_cache.paperId().isEmpty())
        m_cache.put(-1, source, labels.model, labels.promptHash, labels.lang, snippet->text);
    m_snippets->setStatus(id, Snippet::Done, QString());
}

void TranslationService::closeSnippet(int id)
{
    // The hash is keyed by reply, so the snippet's requests are found by going through the values.
    for (auto it = m_snippetReplies.begin(); it != m_snippetReplies.end();) {
        if (*it != id) {
            ++it;
            continue;
        }
        LlmReply *reply = it.key();
        it = m_snippetReplies.erase(it);
        discardReply(reply, true);
    }
    m_snippets->remove(id);
}

void TranslationService::closeAllSnippets()
{
    // The hash is emptied before any reply is aborted, so a callback that comes from aborting
    // finds no snippet to write to.
    const QList<LlmReply *> replies = m_snippetReplies.keys();
    m_snippetReplies.clear();
    for (LlmReply *reply : replies)
        discardReply(reply, true);
    m_snippets->clear();
}
