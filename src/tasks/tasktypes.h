#pragma once

#include "core/paperid.h"

#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <functional>

// The shared vocabulary of the task queue: what a task does, where it stands,
// and the records that the queue, its list model and the pending-task file
// pass between them.
namespace Tasks {
Q_NAMESPACE

enum class Kind : int {
    Translate = 0,
    Segment = 1,
    Toc = 2,
    Vision = 3,
    QuickInterpret = 4,
    DeepInterpret = 5,
    BatchInterpret = 6,
    LibraryAnalysis = 7,
    Other = 8,
    BatchCloseRead = 9,
};
Q_ENUM_NS(Kind)

enum class State : int {
    Queued = 0,
    Running = 1,
    Succeeded = 2,
    Failed = 3,
    Canceled = 4,
    Interrupted = 5,
};
Q_ENUM_NS(State)

// The stable text name of a kind: written to the pending-task file, used for
// resumer registration and as the first half of exclusive keys.
QString kindKey(Kind kind);
Kind kindFromKey(const QString &key);
// Translated at every call, so a change of interface language shows at once.
QString kindLabel(Kind kind);
QString stateLabel(State state);

bool isActive(State state); // Queued or Running
bool isFinished(State state); // Succeeded, Failed or Canceled

// Ids read back from files or resume objects must pass the one paper-id rule
// before they become part of a file name.
using ::isValidPaperId;

using StartFunction = std::function<void()>;
using CancelFunction = std::function<void()>;
// What a resumer made of the work it was offered.
enum class Resumption : int {
    NotNow = 0, // it cannot start the work now and is asked again later
    Resumed = 1, // it submitted the work again as a new task
    AlreadyDone = 2, // the work's answer is saved already: nothing is asked of the model
};

// Takes the resume object its service stored. A resumer asks what is saved
// for the work before it submits it: a job that ended just before the
// program did is not bought again.
using Resumer = std::function<Resumption(const QJsonObject &resume)>;
// A resumer whose work is never found saved: true only when it submitted
// the work again as a new task.
using SubmittingResumer = std::function<bool(const QJsonObject &resume)>;
using ProjectIdProvider = std::function<QString()>;
using PaperTitleLookup = std::function<QString(const QString &paperId)>;
using PreparePaperHook = std::function<void(const QString &paperId)>;

} // namespace Tasks

// What a service hands to TaskManager::submit.
struct TaskSpec
{
    Tasks::Kind kind = Tasks::Kind::Other;
    QString title;
    QString paperId;
    QString paperTitle;
    QString projectId;
    QString exclusiveKey; // empty: the default key
    QString group = QStringLiteral("llm");
    int steps = 0;
    QJsonObject resume; // empty: cannot be resumed or retried

    // Kind key, "|", paper id.
    QString defaultExclusiveKey() const;
    // The key no two active tasks may share: exclusiveKey when set, else the default.
    QString effectiveExclusiveKey() const;
};

// The queue's record of one submitted task.
struct TaskRecord
{
    QString id;
    TaskSpec spec;
    Tasks::State state = Tasks::State::Queued;
    int done = 0;
    int total = 0;
    QString note;
    QString error;
    QDateTime queuedAt;
    QDateTime startedAt;
    QDateTime finishedAt;
    Tasks::StartFunction start;
    Tasks::CancelFunction cancel;
    double rate = 0.0; // steps per millisecond, smoothed
    qint64 rateSampleAtMs = 0;
    int rateSampleDone = 0;
};

// One unfinished task kept for the next run.
struct PendingTask
{
    QString id;
    TaskSpec spec;
    int done = 0;
    // toJson() as compact text, made once when the entry is read from the
    // file: entries carried over unchanged are not serialised again at every
    // write of a long list. Empty until made.
    QByteArray compactJson;

    static PendingTask fromJson(const QJsonObject &object);
    QJsonObject toJson() const;
};
