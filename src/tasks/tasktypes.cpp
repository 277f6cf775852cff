/*
 * Maps task kinds and states to text and pending tasks to JSON. Two constant tables, indexed by
 * the enum values, give the stored key and the label to translate; lookups outside a table fall
 * back to a fixed entry. The JSON functions and the default exclusive key use the same kind key,
 * so a change to one reaches both the file and the locking of tasks.
 */
#include "tasks/tasktypes.h"

#include <QCoreApplication>
#include <QJsonValue>

#include <array>

namespace Tasks {

namespace {

// The key is stored in files and must stay as it is, since a changed one would be read back as
// Other. The label is source text for the translator and may be reworded together with its
// translations.
struct KindEntry
{
    const char *key;
    const char *label;
};

// Indexed by the Kind value.
constexpr std::array<KindEntry, 10> kKinds { {
    { "translate", QT_TRANSLATE_NOOP("Tasks", "Translation") },
    { "segment", QT_TRANSLATE_NOOP("Tasks", "Paragraph segmentation") },
    { "toc", QT_TRANSLATE_NOOP("Tasks", "Table of contents") },
    { "vision", QT_TRANSLATE_NOOP("Tasks", "Page reading") },
    { "quick_interpret", QT_TRANSLATE_NOOP("Tasks", "Quick interpretation") },
    { "deep_interpret", QT_TRANSLATE_NOOP("Tasks", "Deep reading") },
    { "batch_interpret", QT_TRANSLATE_NOOP("Tasks", "Batch interpretation") },
    { "library_analysis", QT_TRANSLATE_NOOP("Tasks", "Library analysis") },
    { "other", QT_TRANSLATE_NOOP("Tasks", "Task") },
    { "batch_close_read", QT_TRANSLATE_NOOP("Tasks", "Batch close reading") },
} };

// Indexed by the State value; Interrupted is last.
constexpr std::array<const char *, 6> kStateLabels { {
    QT_TRANSLATE_NOOP("Tasks", "Waiting"),
    QT_TRANSLATE_NOOP("Tasks", "Running"),
    QT_TRANSLATE_NOOP("Tasks", "Done"),
    QT_TRANSLATE_NOOP("Tasks", "Failed"),
    QT_TRANSLATE_NOOP("Tasks", "Canceled"),
    QT_TRANSLATE_NOOP("Tasks", "Interrupted"),
} };

// A value outside the table, such as one cast from a number, gets the entry of Other instead of
// reading past the array.
const KindEntry &kindEntry(Kind kind)
{
    const auto index = static_cast<int>(kind);
    if (index < 0 || index >= static_cast<int>(kKinds.size()))
        return kKinds[static_cast<size_t>(Kind::Other)];
    return kKinds[static_cast<size_t>(index)];
}

} // namespace

QString kindKey(Kind kind)
{
    return QLatin1String(kindEntry(kind).key);
}

// The position found is the kind, so the table must keep the order of the enum: "toc" stands at
// index 2 and gives Kind::Toc. The match is exact in case. An unknown or empty key becomes Other,
// and such a task is written back as "other".
Kind kindFromKey(const QString &key)
{
    for (size_t i = 0; i < kKinds.size(); ++i) {
        if (key == QLatin1String(kKinds[i].key))
            return static_cast<Kind>(i);
    }
    return Kind::Other;
}

QString kindLabel(Kind kind)
{
    return QCoreApplication::translate("Tasks", kindEntry(kind).label);
}

QString stateLabel(State state)
{
    // An unknown state is shown as Interrupted, whose value 5 is also the last index of the table.
    auto index = static_cast<int>(state);
    if (index < 0 || index >= static_cast<int>(kStateLabels.size()))
        index = static_cast<int>(State::Interrupted);
    return QCoreApplication::translate("Tasks", kStateLabels[static_cast<size_t>(index)]);
}

bool isActive(State state)
{
    return state == State::Queued || state == State::Running;
}

// Interrupted is neither active nor finished, so the two tests are not opposites.
bool isFinished(State state)
{
    return state == State::Succeeded || state == State::Failed || state == State::Canceled;
}

} // namespace Tasks

// Translate with paper id "p1" gives "translate|p1". Without a paper id the key is "translate|",
// which tasks of that kind without a paper then share.
QString TaskSpec::defaultExclusiveKey() const
{
    return Tasks::kindKey(kind) + u'|' + paperId;
}

QString TaskSpec::effectiveExclusiveKey() const
{
    return exclusiveKey.isEmpty() ? defaultExclusiveKey() : exclusiveKey;
}

namespace {

// A number stored as text, a missing value and a fraction such as 2.5 give 0.
int intOrZero(const QJsonValue &value)
{
    return value.isDouble() ? value.toInt() : 0;
}

} // namespace

PendingTask PendingTask::fromJson(const QJsonObject &object)
{
    PendingTask task;
    task.id = object.value(u"id").toString();
    task.spec.kind = Tasks::kindFromKey(object.value(u"kind").toString());
    task.spec.title = object.value(u"title").toString();
    task.spec.paperId = object.value(u"paperId").toString();
    task.spec.paperTitle = object.value(u"paperTitle").toString();
    task.spec.projectId = object.value(u"projectId").toString();
    task.spec.exclusiveKey = object.value(u"exclusiveKey").toString();
    // A missing or empty group leaves the default that TaskSpec sets.
    const QString group = object.value(u"group").toString();
    if (!group.isEmpty())
        task.spec.group = group;
    task.spec.steps = intOrZero(object.value(u"steps"));
    task.done = intOrZero(object.value(u"done"));
    // Anything but an object becomes an empty one, which TaskStore::load() takes as a reason to
    // drop the entry.
    task.spec.resume = object.value(u"resume").toObject();
    return task;
}

// The names must match those read in fromJson(). compactJson is left out, being itself made from
// this object.
QJsonObject PendingTask::toJson() const
{
    return QJsonObject {
        { QStringLiteral("id"), id },
        { QStringLiteral("kind"), Tasks::kindKey(spec.kind) },
        { QStringLiteral("title"), spec.title },
        { QStringLiteral("paperId"), spec.paperId },
        { QStringLiteral("paperTitle"), spec.paperTitle },
        { QStringLiteral("projectId"), spec.projectId },
        { QStringLiteral("exclusiveKey"), spec.exclusiveKey },
        { QStringLiteral("group"), spec.group },
        { QStringLiteral("steps"), spec.steps },
        { QStringLiteral("done"), done },
        { QStringLiteral("resume"), spec.resume },
    };
}
