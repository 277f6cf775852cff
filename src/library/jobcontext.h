#pragma once

#include <QString>

// What an asynchronous job works for, captured when it is submitted: the
// project, the paper (empty for project-wide work), the signed-in user and
// the run it belongs to. It never changes afterwards. The answer of the job
// is written with this context, never with whatever is current when it
// arrives; the owner of the job compares it with the context of the moment
// to decide whether the answer still has a place to go.
class JobContext
{
public:
    JobContext() = default;
    JobContext(const QString &projectId, const QString &userId, const QString &paperId = QString(), quint64 run = 0)
        : m_projectId(projectId)
        , m_userId(userId)
        , m_paperId(paperId)
        , m_run(run)
    { }

    const QString &projectId() const { return m_projectId; }
    const QString &userId() const { return m_userId; }
    const QString &paperId() const { return m_paperId; }
    quint64 run() const { return m_run; }

    // A job needs a project and a signed-in user to write anything.
    bool isValid() const { return !m_projectId.isEmpty() && !m_userId.isEmpty(); }

    // The same context for another paper or run of the same project and user.
    JobContext forPaper(const QString &paperId) const { return { m_projectId, m_userId, paperId, m_run }; }
    JobContext forRun(quint64 run) const { return { m_projectId, m_userId, m_paperId, run }; }

    // The user who started the job is still the one signed in (or nobody was
    // and nobody is): the answer may still go to its own project, current or
    // not. Whether that user may write there is the store's to say.
    bool sameUser(const JobContext &now) const { return m_userId == now.m_userId; }
    // The answer may also be shown: same user, project and, for a paper's
    // job, the same paper. The run is the owner's to compare.
    bool isCurrentIn(const JobContext &now) const
    {
        return sameUser(now) && m_projectId == now.m_projectId && (m_paperId.isEmpty() || m_paperId == now.m_paperId);
    }

    bool operator==(const JobContext &other) const = default;

private:
    QString m_projectId;
    QString m_userId;
    QString m_paperId;
    quint64 m_run = 0;
};
