/*
 * Runs the chat of one paper at a time and keeps three things in step: the stored sessions, the
 * rows on show and the turn loop's transcript. The active session lives in the rows and the loop
 * while it is used; a snapshot copies it back into the session list, and loading does the reverse.
 * Changes therefore follow an order: wait for a pending history read, snapshot, stop the turn,
 * move the active index, load, then refresh the list and schedule a save. A turn's end comes back
 * through onTurnEnded, which names and saves the session.
 */
#include "chat/chatservice.h"

#include "chat/chatsystemprompt.h"
#include "chat/latexrenderer.h"
#include "core/activitymarks.h"
#include "core/messagetext.h"
#include "core/paperid.h"
#include "core/settings.h"
#include "paper/papercontroller.h"
#include "reading/tocservice.h"

#include <QDir>

using namespace Qt::StringLiterals;

// The loop is handed a pointer to m_rows, which is declared before it and so is built earlier and
// destroyed later.
ChatService::ChatService(Settings *settings, PaperController *paper, TocService *toc, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_paper(paper)
    , m_toc(toc)
    , m_loop(settings, paper, toc, &m_rows)
    , m_notice(settings)
{
    connect(&m_notice, &LiveNotice::changed, this, &ChatService::noticeChanged);
    connect(&m_loop, &ChatTurnLoop::started, this, &ChatService::busyChanged);
    connect(&m_loop, &ChatTurnLoop::ended, this, &ChatService::onTurnEnded);
    connect(&m_historyRead, &QFutureWatcherBase::finished, this, &ChatService::onHistoryRead);
    connect(&m_history, &ChatHistoryCache::fileUnread, this, &ChatService::reportUnreadHistory);
    connect(&m_history, &ChatHistoryCache::sessionsReadAgain, this, &ChatService::takeInSessions);
    connect(&m_history, &ChatHistoryCache::saveTrouble, this, &ChatService::reportTrouble);
    if (paper)
        connect(paper, &PaperController::blocksChanged, this, &ChatService::onPaperChanged);
    ensureSession();
}

ChatService::~ChatService()
{
    // The members are destroyed after this body, and a turn ending then would run onTurnEnded on
    // an object already being taken down.
    disconnect(&m_loop, nullptr, this, nullptr);
}

QString ChatService::activeSessionId() const
{
    return hasActiveSession() ? m_sessions.at(m_active).id : QString();
}

QString ChatService::defaultSystemPrompt() const
{
    return ChatSystemPrompt::builtIn();
}

QString ChatService::defaultSessionName() const
{
    return tr("New chat");
}

void ChatService::setLastError(const QString &text)
{
    if (text == m_lastError)
        return;
    m_lastError = text;
    Q_EMIT lastErrorChanged();
}

int ChatService::indexOf(const QString &id) const
{
    // An empty id means no session, so it must not match an entry whose own id is empty.
    if (id.isEmpty())
        return -1;
    for (int i = 0; i < m_sessions.size(); ++i) {
        if (m_sessions.at(i).id == id)
            return i;
    }
    return -1;
}

void ChatService::sendMessage(const QString &text)
{
    awaitHistory();
    if (!m_settings)
        return;
    const QString question = text.trimmed();
    if (question.isEmpty() || isBusy())
        return;
    if (m_active == -1)
        ensureSession();
    if (!m_settings->isConfigured()) {
        setLastError(tr("LLM is not configured. Open Settings to add a model and API key."));
        return;
    }
    setLastError(QString());
    // The reply's first formula would otherwise read the math fonts while
    // the reply streams.
    LatexRenderer::prepare();
    m_rows.append(u"user"_s, question, ChatRow::Done);
    // The empty answer row has to be last before the loop starts, since appendToLast and
    // setLastStatus work on the last row.
    m_rows.append(u"assistant"_s, QString(), ChatRow::Streaming);
    if (hasActiveSession())
        m_sessions[m_active].updatedAt = QDateTime::currentDateTime();
    syncSessionList();
    m_loop.start(question);
}

void ChatService::retryLastTurn()
{
    awaitHistory();
    const QList<ChatRow> &rows = m_rows.rows();
    if (!m_settings || isBusy() || rows.size() < 2)
        return;
    const ChatRow &answer = rows.last();
    const ChatRow &asked = rows.at(rows.size() - 2);
    if (answer.role != "assistant"_L1 || answer.status != ChatRow::Failed || asked.role != "user"_L1
        || asked.content.trimmed().isEmpty())
        return;
    // Checked before the failed turn is taken away, so that a refusal keeps it.
    if (!m_settings->isConfigured()) {
        setLastError(tr("LLM is not configured. Open Settings to add a model and API key."));
        return;
    }
    // A copy, because asked refers into the rows that removeLast drops below.
    const QString question = asked.content;
    // The transcript is cut back along with the rows; otherwise the model would be sent the failed
    // question as well as its repeat. With 6 rows, removal leaves 4 and sendMessage adds a fresh
    // pair.
    m_loop.setTranscript(ChatTurnLoop::beforeLastQuestion(m_loop.transcript(), question));
    m_rows.removeLast(2);
    sendMessage(question);
}

void ChatService::onTurnEnded(ChatTurnLoop::Outcome outcome, const QString &error)
{
    if (outcome == ChatTurnLoop::Outcome::Failed)
        setLastError(error);
    if (hasActiveSession())
        m_sessions[m_active].updatedAt = QDateTime::currentDateTime();
    // A failed or cancelled turn does not name the session. Naming comes before the save so that
    // the new title is part of what is written.
    if (outcome == ChatTurnLoop::Outcome::Answered || outcome == ChatTurnLoop::Outcome::BudgetSpent)
        autoNameSession();
    saveSessions();
    Q_EMIT busyChanged();
}

void ChatService::cancel()
{
    // A running turn ends through onTurnEnded: kept as cancelled and saved.
    m_loop.cancel();
}

void ChatService::flushHistory()
{
    // Cancelling first lets the ended turn hand over its rows for saving before the flush writes
    // what is due.
    m_loop.cancel();
    m_history.flush();
}

void ChatService::setUnsavedWork(UnsavedWork *unsaved)
{
    m_history.setUnsavedWork(unsaved);
}

void ChatService::clear()
{
    awaitHistory();
    // The turn is stopped before the rows are emptied, so that its ending, which may snapshot them
    // into the session, is wiped by the lines below rather than undoing them.
    m_loop.cancel();
    m_rows.clear();
    m_loop.setTranscript({});
    setLastError(QString());
    if (!hasActiveSession())
        return;
    ChatSession &session = m_sessions[m_active];
    session.rows.clear();
    session.api.clear();
    // A name the reader gave is dropped too, and the session may again be named after its first
    // question.
    session.autoNamed = true;
    session.name = defaultSessionName();
    session.updatedAt = QDateTime::currentDateTime();
    syncSessionList();
    scheduleSave();
}

void ChatService::newSession()
{
    awaitHistory();
    snapshotActiveSession();
    // Stopped while m_active still points at the session being left, because onTurnEnded stamps,
    // names and saves whichever session is active.
    m_loop.cancel();
    m_sessions.append(ChatSessions::make(defaultSessionName()));
    m_active = int(m_sessions.size()) - 1;
    loadActiveSession();
    syncSessionList();
    scheduleSave();
    Q_EMIT activeSessionChanged();
}

void ChatService::activateSession(const QString &id)
{
    awaitHistory();
    const int index = indexOf(id);
    if (index < 0 || index == m_active)
        return;
    snapshotActiveSession();
    m_loop.cancel();
    m_active = index;
    loadActiveSession();
    syncSessionList();
    scheduleSave();
    Q_EMIT activeSessionChanged();
}

void ChatService::deleteSession(const QString &id)
{
    awaitHistory();
    const int index = indexOf(id);
    if (index < 0)
        return;
    const bool wasActive = index == m_active;
    // The turn has to end while its session is still in the list; after the removal the same index
    // could mean a neighbour.
    if (wasActive)
        m_loop.cancel();
    m_sessions.removeAt(index);
    if (m_sessions.isEmpty()) {
        m_sessions.append(ChatSessions::make(defaultSessionName()));
        m_active = 0;
        loadActiveSession();
    } else if (wasActive) {
        // The session that moves into the gap becomes active, or the new last one when the end was
        // deleted: of 4 sessions, deleting index 3 gives min(3, 2) = 2.
        m_active = std::min(index, int(m_sessions.size()) - 1);
        loadActiveSession();
    } else if (index < m_active) {
        // The active session moved down by one: with 2 active, deleting 0 makes it 1. Its rows
        // stay on show, so nothing is loaded and a running turn goes on.
        --m_active;
    }
    syncSessionList();
    scheduleSave();
    Q_EMIT activeSessionChanged();
}

void ChatService::renameSession(const QString &id, const QString &name)
{
    awaitHistory();
    const int index = indexOf(id);
    if (index < 0)
        return;
    const QString trimmed = name.trimmed();
    ChatSession &session = m_sessions[index];
    if (trimmed.isEmpty() || trimmed == session.name)
        return;
    session.name = trimmed;
    // From now on autoNameSession leaves this name alone.
    session.autoNamed = false;
    session.updatedAt = QDateTime::currentDateTime();
    syncSessionList();
    scheduleSave();
}

void ChatService::onPaperChanged()
{
    QString paperId = m_paper ? m_paper->paperId() : QString();
    // An id that is not valid counts as no paper, so it never reaches the history.
    if (!isValidPaperId(paperId))
        paperId.clear();
    if (paperId == m_history.paperId())
        return;
    {
        ScopedMark mark("switching the chat to this paper");
        // The turn ends while the sessions and m_history still belong to the old paper, so its
        // save goes there. After setPaper it would be filed under the new one.
        m_loop.cancel();
        m_rows.clear();
        m_loop.setTranscript({});
        setLastError(QString());
        m_notice.clear();
        m_sessions.clear();
        m_active = -1;
        m_history.setPaper(paperId);
    }
    if (paperId.isEmpty()) {
        // A read still under way for the earlier paper is disowned here; onHistoryRead returns
        // when this is empty.
        m_readingPaper.clear();
        putSessionsInPlace({});
        return;
    }
    // Until the history is read the chat shows no session of either paper.
    syncSessionList();
    Q_EMIT activeSessionChanged();
    // Set before the future is watched, so that a read that finishes at once is recognised as the
    // current one.
    m_readingPaper = paperId;
    m_historyRead.setFuture(m_history.read());
}

void ChatService::onHistoryRead()
{
    // A read the chat has left behind: the paper changed again meanwhile.
    if (m_readingPaper.isEmpty() || m_readingPaper != m_history.paperId())
        return;
    // Cleared first, since awaitHistory calls this directly and the watcher's own finished signal
    // can still arrive afterwards. That second call then finds nothing to do.
    m_readingPaper.clear();
    const QFuture<ChatHistory> future = m_historyRead.future();
    // A future that ended without a result counts as an empty history, which leads to a fresh
    // session.
    const ChatHistory history = future.resultCount() > 0 ? future.result() : ChatHistory();
    m_history.takeRead(history);
    putSessionsInPlace(history);
}

void ChatService::reportUnreadHistory(const QString &paperId, const QString &error)
{
    Q_UNUSED(error);
    reportTrouble(paperId);
}

void ChatService::reportTrouble(const QString &paperId)
{
    if (paperId != m_history.paperId())
        return;
    // Composed when read: it follows the history as it saves again, and the
    // interface language.
    if (m_notice.isSet())
        m_notice.refresh();
    else
        m_notice.set([this] { return historyNotice(); });
}

QString ChatService::historyNotice() const
{
    // Trouble with saving takes precedence over a failed read, so one message is shown when both
    // hold.
    const HeldWork::Trouble trouble = m_history.trouble();
    if (trouble.kind != HeldWork::Trouble::Kind::None)
        return trouble.said(
            tr("The chat history of this paper could not be saved to %1 (%2). This chat is kept beside that file "
               "and joins it once it can be written again."),
            tr("The chat history of this paper could not be saved to %1 (%2), nor beside it. This chat is kept "
               "only while the app runs."),
            tr("Chats waiting to join this paper's saved history could not be read from %1 (%2). That file is "
               "left as it is; this chat is kept beside it and joins the history after it, once it can be read "
               "again."));
    if (m_history.unreadError().isEmpty())
        return {};
    return tr("The chat history of this paper could not be read from %1 (%2). It is left as it is; this chat is kept "
              "beside that file and joins it once the file can be read again.")
        .arg(QDir::toNativeSeparators(m_history.filePath()), MessageText::clause(m_history.unreadError()));
}

void ChatService::takeInSessions(const QString &paperId, QList<ChatSession> sessions)
{
    if (paperId != m_history.paperId() || isReadingHistory())
        return;
    // Brings the stored copy of the active session up to date before entries are replaced or
    // moved. Its id is kept as well, because its index may shift.
    snapshotActiveSession();
    const QString activeId = activeSessionId();
    // In the file's order, before the sessions made since, as the file has
    // them; a session the list has as it was read takes the held version.
    QList<ChatSession> taken;
    bool activeReplaced = false;
    for (ChatSession &session : sessions) {
        markInterrupted(session);
        if (const int index = indexOf(session.id); index >= 0) {
            activeReplaced = activeReplaced || index == m_active;
            m_sessions[index] = std::move(session);
            continue;
        }
        // New sessions are gathered apart, so the indexes in m_sessions stay put during the loop.
        taken.append(std::move(session));
    }
    m_sessions = taken + m_sessions;
    // With B and C in the list and C active at 1, taking in A gives A, B, C, and the lookup finds
    // C at 2.
    m_active = indexOf(activeId);
    // Loading resets the rows and the transcript, so it is left out when the active session was
    // not replaced.
    if (activeReplaced)
        loadActiveSession();
    syncSessionList();
    scheduleSave();
}

void ChatService::putSessionsInPlace(ChatHistory history)
{
    ScopedMark mark("putting this paper's chat back");
    if (!history.sessions.isEmpty()) {
        for (ChatSession &session : history.sessions)
            markInterrupted(session);
        m_sessions = std::move(history.sessions);
        // An active id that is not among the sessions gives -1, which is raised to 0, the first
        // session.
        m_active = std::max(0, indexOf(history.activeSessionId));
    }
    ensureSession();
    loadActiveSession();
    syncSessionList();
    Q_EMIT activeSessionChanged();
}

void ChatService::markInterrupted(ChatSession &session) const
{
    for (ChatRow &row : session.rows) {
        if (row.status != ChatRow::Streaming)
            continue;
        row.status = ChatRow::Failed;
        if (row.error.isEmpty())
            row.error = tr("Interrupted.");
    }
}

void ChatService::awaitHistory()
{
    if (!isReadingHistory())
        return;
    m_historyRead.waitForFinished();
    // The finished signal is delivered through the event loop, too late for the caller, so the
    // result is taken in directly.
    onHistoryRead();
}

void ChatService::ensureSession()
{
    if (hasActiveSession())
        return;
    if (m_sessions.isEmpty())
        m_sessions.append(ChatSessions::make(defaultSessionName()));
    m_active = 0;
    syncSessionList();
    Q_EMIT activeSessionChanged();
}

void ChatService::loadActiveSession()
{
    if (hasActiveSession()) {
        m_rows.setRows(m_sessions.at(m_active).rows);
        // Rows and transcript are set as a pair: the next question must be sent with the
        // conversation that is on show.
        m_loop.setTranscript(m_sessions.at(m_active).api);
    } else {
        m_rows.clear();
        m_loop.setTranscript({});
    }
}

void ChatService::snapshotActiveSession()
{
    if (!hasActiveSession())
        return;
    m_sessions[m_active].rows = m_rows.rows();
    m_sessions[m_active].api = m_loop.transcript();
}

void ChatService::syncSessionList()
{
    QList<ChatSessionSummary> entries;
    entries.reserve(m_sessions.size());
    for (int i = 0; i < m_sessions.size(); ++i) {
        const ChatSession &session = m_sessions.at(i);
        const bool active = i == m_active;
        // The stored rows of the active session may lag behind, so its count comes from the live
        // model: 2 stored and 4 on show gives 4.
        entries.append(ChatSessionSummary { session.id, session.name.isEmpty() ? defaultSessionName() : session.name,
            session.updatedAt, active, active ? m_rows.rowCount() : int(session.rows.size()) });
    }
    m_sessionList.setRows(entries);
}

void ChatService::saveSessions()
{
    if (m_history.paperId().isEmpty())
        return;
    snapshotActiveSession();
    syncSessionList();
    scheduleSave();
}

void ChatService::scheduleSave()
{
    // Without a paper there is no history to write to, and the sessions stay in memory.
    if (!m_history.paperId().isEmpty())
        m_history.scheduleSave(m_sessions, activeSessionId());
}

// A session is named at the end of its second turn, after its first question:
// a question asked once and left is not worth a name of its own yet.
void ChatService::autoNameSession()
{
    // A turn adds two rows, so the first ends with 2 and stops here, while the second ends with 4
    // and goes on.
    if (!hasActiveSession() || !m_sessions.at(m_active).autoNamed || m_rows.rowCount() < 3)
        return;
    QString first;
    for (const ChatRow &row : m_rows.rows()) {
        if (row.role == "user"_L1 && !row.content.trimmed().isEmpty()) {
            first = row.content;
            break;
        }
    }
    const QString title = ChatSessions::titleFrom(first);
    ChatSession &session = m_sessions[m_active];
    // An empty title keeps the present name. autoNamed stays set, so later turns come through here
    // again.
    if (!title.isEmpty() && title != session.name)
        session.name = title;
}
