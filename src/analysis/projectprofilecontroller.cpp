/*
 * Translates between the profile object in the store and the maps, strings and prompt text its
 * callers use. One table of nine fields drives the reading, saving and prompt code, so they agree
 * on keys and order. Plain calls act on the store's current project, while those given a project
 * and user id act on that pair even after a switch. The prompt hash is taken from the finished
 * block, so it follows what the model would read.
 */
#include "projectprofilecontroller.h"

#include "analysis/analysisids.h"
#include "analysis/analysisstore.h"

#include <array>

using namespace Qt::StringLiterals;

namespace {

struct Field
{
    QLatin1StringView key;
    QLatin1StringView label; // prompt text, never translated
};

// The order here is the order of the prompt lines. Changing it or a label changes the hash of a
// profile that has text there, even though no member edited it.
constexpr std::array<Field, 9> fields { {
    { "goal"_L1, "Research goal"_L1 },
    { "questions"_L1, "Core questions"_L1 },
    { "scenarios"_L1, "Application setting"_L1 },
    { "hypotheses"_L1, "Current hypotheses"_L1 },
    { "scope"_L1, "In scope"_L1 },
    { "outOfScope"_L1, "Explicitly out of scope"_L1 },
    { "dimensions"_L1, "Dimensions the reader cares about most"_L1 },
    { "stage"_L1, "Where the reader is in the work"_L1 },
    { "background"_L1, "Reader's background"_L1 },
} };

// Text of up to 90 units is shown whole; 91 units become 88 plus the ellipsis, 89 in all. The gap
// avoids cutting off just one or two units.
constexpr int SummaryLimit = 90;
constexpr int SummaryKept = 88;

} // namespace

ProjectProfileController::ProjectProfileController(AnalysisStore *store, QObject *parent)
    : QObject(parent)
    , m_store(store)
{
    if (m_store)
        connect(m_store, &AnalysisStore::changed, this, &ProjectProfileController::changed);
}

// Without a store this is an empty object, so the readers built on it give empty values and need
// no check of their own.
QJsonObject ProjectProfileController::stored() const
{
    return m_store ? m_store->profile() : QJsonObject();
}

// All nine keys are present in the map, with an empty string for one that is missing or not a
// string.
QVariantMap ProjectProfileController::profile() const
{
    const QJsonObject data = stored();
    QVariantMap map;
    for (const Field &f : fields)
        map.insert(f.key, data.value(f.key).toString());
    return map;
}

// Text of spaces alone does not count, the same test profilePromptBlock() makes, so this is true
// exactly when that block is not empty.
bool ProjectProfileController::hasProfile() const
{
    const QJsonObject data = stored();
    for (const Field &f : fields) {
        if (!data.value(f.key).toString().trimmed().isEmpty())
            return true;
    }
    return false;
}

bool ProjectProfileController::canEdit() const
{
    return m_store && m_store->canWrite();
}

QString ProjectProfileController::summary() const
{
    const QJsonObject data = stored();
    QString line = data.value("goal"_L1).toString().trimmed();
    if (line.isEmpty())
        line = data.value("questions"_L1).toString().trimmed();
    // The text was trimmed before this cut, so leading newlines cannot leave an empty first line:
    // "\n\nGoal A\nmore" gives "Goal A".
    line = line.section(u'\n', 0, 0).trimmed();
    if (line.size() > SummaryLimit)
        line = line.left(SummaryKept) + u'\u2026';
    return line;
}

QString ProjectProfileController::updatedAt() const
{
    return stored().value("updatedAt"_L1).toString();
}

QString ProjectProfileController::updatedByEmail() const
{
    return stored().value("updatedByEmail"_L1).toString();
}

// Writes the whole profile: a key absent from the map is stored as an empty text, so a caller with
// only some fields must use saveChanges() instead.
bool ProjectProfileController::save(const QVariantMap &given)
{
    if (!m_store)
        return false;
    QJsonObject object;
    for (const Field &f : fields)
        object.insert(f.key, given.value(f.key).toString().trimmed());
    return m_store->saveProfile(object);
}

QVariantMap ProjectProfileController::formContext() const
{
    const JobContext now = m_store ? m_store->context() : JobContext();
    return { { u"projectId"_s, now.projectId() }, { u"userId"_s, now.userId() } };
}

QVariantMap ProjectProfileController::profileIn(const QString &projectId, const QString &userId) const
{
    const QJsonObject data = m_store ? m_store->profile(JobContext(projectId, userId)) : QJsonObject();
    QVariantMap map;
    for (const Field &f : fields)
        map.insert(f.key, data.value(f.key).toString());
    map.insert(u"updatedByEmail"_s, data.value("updatedByEmail"_L1).toString());
    return map;
}

QString ProjectProfileController::formAccess(const QString &projectId, const QString &userId) const
{
    if (!m_store)
        return u"noProject"_s;
    switch (m_store->access(JobContext(projectId, userId))) {
    case AnalysisStore::Access::Write:
        return u"edit"_s;
    case AnalysisStore::Access::NoProject:
        return u"noProject"_s;
    case AnalysisStore::Access::SignedOut:
        return u"signedOut"_s;
    case AnalysisStore::Access::Gone:
        return u"gone"_s;
    // Read-only access leaves the switch for the answer below. With no default label, a compiler
    // can warn when a new access value is not handled.
    case AnalysisStore::Access::ReadOnly:
        break;
    }
    return u"viewOnly"_s;
}

bool ProjectProfileController::saveChanges(
    const QVariantMap &changed, const QVariantMap &loaded, const QString &projectId, const QString &userId)
{
    if (!m_store)
        return false;
    QJsonObject changes;
    QJsonObject shown;
    for (const Field &f : fields) {
        // A field the form did not touch is left out of both objects, so they hold the same keys
        // and its stored text is not passed as a change.
        if (!changed.contains(f.key))
            continue;
        changes.insert(f.key, changed.value(f.key).toString().trimmed());
        // Kept untrimmed, as the form showed it, unlike the new value.
        shown.insert(f.key, loaded.value(f.key).toString());
    }
    return m_store->saveProfileChanges(JobContext(projectId, userId), changes, shown);
}

bool ProjectProfileController::clearProfile()
{
    return m_store && m_store->saveProfile(QJsonObject());
}

QStringList ProjectProfileController::fieldNames() const
{
    QStringList names;
    for (const Field &f : fields)
        names << QString(f.key);
    return names;
}

QString ProjectProfileController::profilePromptBlock() const
{
    const QJsonObject data = stored();
    QString lines;
    for (const Field &f : fields) {
        const QString value = data.value(f.key).toString().trimmed();
        // Both values go into one arg() call, so a "%1" typed by a member stays as it is; chained
        // calls would replace it.
        if (!value.isEmpty())
            lines += u"- %1: %2\n"_s.arg(f.label, value);
    }
    return lines.isEmpty() ? QString() : u"The reader's research project:\n"_s + lines;
}

// Spaces around a field's text do not alter the hash, as the block trims them. "none" cannot equal
// a real hash because n and o are not hexadecimal digits.
QString ProjectProfileController::profileHash() const
{
    const QString block = profilePromptBlock();
    return block.isEmpty() ? u"none"_s : AnalysisIds::sha1Hex(block).left(12);
}
