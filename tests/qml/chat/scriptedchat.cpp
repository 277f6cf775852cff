/*
 * Keeps the scripted chat's state in memory. The test pushes rows, sessions and the busy flag in,
 * while the pane's slots append text to one ordered log through record(). Those slots change no
 * row or session, so a test has to script each visible reply itself.
 */
#include "scriptedchat.h"

#include "pdffixtures.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>

ScriptedChat::ScriptedChat(QObject *parent)
    : QObject(parent)
{ }

void ScriptedChat::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged();
}

void ScriptedChat::addRow(const QString &role, const QString &content, int status, const QString &error)
{
    m_rows.append(role, content, status);
    if (!error.isEmpty())
        m_rows.setLastStatus(status, error);
}

void ScriptedChat::setSessions(const QStringList &names, int active)
{
    QList<ChatSessionSummary> rows;
    // Ids follow position: the names A and B with active 1 give id0 and id1, the second active. An
    // index outside the list marks none.
    for (int i = 0; i < names.size(); ++i)
        rows.append(ChatSessionSummary { QStringLiteral("id%1").arg(i), names.at(i), {}, i == active, 0 });
    m_sessions.setRows(rows);
}

void ScriptedChat::clearCalls()
{
    m_calls.clear();
    Q_EMIT callsChanged();
}

QString ScriptedChat::clipboardText() const
{
    return QGuiApplication::clipboard()->text();
}

QUrl ScriptedChat::paperUrl()
{
    const QString path = m_dir.filePath(QStringLiteral("paper.pdf"));
    // Written on the first call; later calls reuse the file.
    if (!QFile::exists(path))
        PdfFixtures::writeTextPdf(path, PdfFixtures::twoColumnDocument(2));
    return QUrl::fromLocalFile(path);
}

void ScriptedChat::record(const QString &call)
{
    m_calls.append(call);
    Q_EMIT callsChanged();
}
