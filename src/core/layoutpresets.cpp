/*
 * Keeps named layouts as one JSON text in the settings store and hands them out by name. Text
 * coming in from the store passes through parseDocument and normalized before it becomes
 * m_presets, which stays sorted by name; save, rename and remove build a changed copy and hand it
 * to replaceList, which swaps the list and writes it through persist. An index from indexOf holds
 * only until that swap. The merge works on texts alone and touches neither the store nor the list,
 * while resolve turns the stored shares into whole pixel widths for one row.
 */
#include "core/layoutpresets.h"

#include "core/settingsfilewrites.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonValue>
#include <QMap>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// The current name has a key of its own, outside the presets document, so merging documents does
// not touch it.
const QString PresetsKey = QStringLiteral("layouts/presets");
const QString CurrentKey = QStringLiteral("layouts/current");
const QString SavedAtKey = QStringLiteral("savedAt");

QString presetName(const QJsonValue &preset)
{
    return preset.toObject().value(QLatin1String("name")).toString();
}

// Names that differ only in case fall back to an exact comparison, so their order is still fixed.
bool presetNameLess(const QJsonValue &a, const QJsonValue &b)
{
    const QString na = presetName(a);
    const QString nb = presetName(b);
    const int folded = QString::compare(na, nb, Qt::CaseInsensitive);
    if (folded != 0)
        return folded < 0;
    return QString::compare(na, nb, Qt::CaseSensitive) < 0;
}

QJsonArray sorted(const QJsonArray &list)
{
    QList<QJsonValue> values(list.begin(), list.end());
    std::stable_sort(values.begin(), values.end(), presetNameLess);
    QJsonArray out;
    for (const QJsonValue &value : std::as_const(values))
        out.append(value);
    return out;
}

// With scale 10000 four decimals remain: 0.33337 becomes 3333.7, rounds to 3334 and gives 0.3334.
double roundHalfAway(double value, double scale)
{
    return std::round(value * scale) / scale;
}

// Brings a preset into its stored form; an empty object means rejected.
QJsonObject normalized(const QJsonObject &input)
{
    const QString name = input.value(QLatin1String("name")).toString().trimmed();
    if (name.isEmpty())
        return {};
    // Starting from a copy lets members that are not handled here, savedAt among them, pass
    // through unchanged.
    QJsonObject preset = input;
    preset.insert(QLatin1String("name"), name);

    // The first mention of an id wins, and an element that is not a string reads as empty and is
    // dropped: [" b", "a", 7, "b"] becomes ["b", "a"].
    QJsonArray order;
    QSet<QString> seen;
    const QJsonValue orderValue = input.value(QLatin1String("order"));
    if (orderValue.isArray()) {
        for (const QJsonValue &element : orderValue.toArray()) {
            const QString id = element.toString().trimmed();
            // Pane ids compare exactly, as everywhere they are read.
            if (id.isEmpty() || seen.contains(id))
                continue;
            seen.insert(id);
            order.append(id);
        }
    }
    // Inserted even when the input had none, so a preset without an order compares equal to one
    // with an empty order.
    preset.insert(QLatin1String("order"), order);

    QJsonObject panes;
    const QJsonValue panesValue = input.value(QLatin1String("panes"));
    if (panesValue.isObject()) {
        const QJsonObject inputPanes = panesValue.toObject();
        for (auto it = inputPanes.begin(); it != inputPanes.end(); ++it) {
            const QString id = it.key().trimmed();
            if (id.isEmpty() || !it.value().isObject())
                continue;
            QJsonObject entry = it.value().toObject();
            // A missing or non-boolean flag counts as visible.
            entry.insert(QLatin1String("visible"), entry.value(QLatin1String("visible")).toBool(true));
            const QJsonValue width = entry.value(QLatin1String("width"));
            // A share above 1 is cut to the whole row. Zero, a negative number or a non-number
            // removes the member, and resolve then gives that pane no width.
            if (width.isDouble() && width.toDouble() > 0)
                entry.insert(QLatin1String("width"), roundHalfAway(std::min(width.toDouble(), 1.0), 10000));
            else
                entry.remove(QLatin1String("width"));
            panes.insert(id, entry);
        }
    }
    preset.insert(QLatin1String("panes"), panes);
    return preset;
}

// The "presets" array of a stored or received document, or nothing when the
// text is not a JSON object holding one.
std::optional<QJsonArray> presetsArray(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonValue presets = doc.object().value(QLatin1String("presets"));
    if (!presets.isArray())
        return std::nullopt;
    return presets.toArray();
}

// Fails, leaving out untouched, on blank text or a document without a presets array. Single bad
// elements do not fail it: they are skipped, and of several names equal but for case the first
// stands.
bool parseDocument(const QString &text, QJsonArray *out)
{
    if (text.trimmed().isEmpty())
        return false;
    const std::optional<QJsonArray> presets = presetsArray(text);
    if (!presets)
        return false;
    QJsonArray list;
    QSet<QString> names;
    for (const QJsonValue &element : *presets) {
        if (!element.isObject())
            continue;
        const QJsonObject preset = normalized(element.toObject());
        if (preset.isEmpty())
            continue;
        const QString folded = presetName(preset).toCaseFolded();
        if (names.contains(folded))
            continue;
        names.insert(folded);
        list.append(preset);
    }
    *out = list;
    return true;
}

// The object keeps its members in key order and the output is compact, so equal lists give equal
// texts; persist relies on that to detect an unchanged list.
QString documentText(const QJsonArray &presets)
{
    QJsonObject document;
    document.insert(QLatin1String("presets"), presets);
    document.insert(QLatin1String("version"), 1);
    return QString::fromUtf8(QJsonDocument(document).toJson(QJsonDocument::Compact));
}

// One side of a merge, by folded name; nothing when the text cannot be read.
std::optional<QMap<QString, QJsonObject>> presetsByName(const QString &text)
{
    QJsonArray list;
    // Blank text skips the parser, which would refuse it, and yields an empty map instead of
    // nothing.
    if (!text.trimmed().isEmpty() && !parseDocument(text, &list))
        return std::nullopt;
    QMap<QString, QJsonObject> byName;
    for (const QJsonValue &preset : std::as_const(list))
        byName.insert(presetName(preset).toCaseFolded(), preset.toObject());
    return byName;
}

// A missing or unreadable time gives an invalid QDateTime.
QDateTime savedAt(const QJsonObject &preset)
{
    return QDateTime::fromString(preset.value(SavedAtKey).toString(), Qt::ISODateWithMs);
}

// Both objects are taken by value, so removing the time touches only the copies.
bool sameExceptSavedAt(QJsonObject a, QJsonObject b)
{
    a.remove(SavedAtKey);
    b.remove(SavedAtKey);
    return a == b;
}

} // namespace

LayoutPresets::LayoutPresets(QObject *parent)
    : QObject(parent)
{
    // Read before reload, which clears the name again if no stored preset bears it.
    m_current = m_store.value(CurrentKey).toString();
    reload();
}

QString LayoutPresets::settingsKey()
{
    return PresetsKey;
}

// Stricter than parseDocument: one element that is no object or has no name refuses the whole
// document. An empty presets array is valid, blank text is not.
bool LayoutPresets::isValidDocument(const QString &text)
{
    const std::optional<QJsonArray> presets = presetsArray(text);
    if (!presets)
        return false;
    for (const QJsonValue &element : *presets) {
        if (!element.isObject() || presetName(element).trimmed().isEmpty())
            return false;
    }
    return true;
}

std::optional<QString> LayoutPresets::mergeDocuments(
    const QString &base, const QString &local, const QString &server, QStringList *keptAside)
{
    const auto mine = presetsByName(local);
    const auto theirs = presetsByName(server);
    if (!mine || !theirs)
        return std::nullopt;
    // A base that cannot be read knows of no removal: nothing is lost by it.
    const QMap<QString, QJsonObject> agreed = presetsByName(base).value_or(QMap<QString, QJsonObject>());

    // The union of all three sides, so that a name present on one side only is still decided.
    QSet<QString> names;
    for (const auto *side : { &agreed, &*mine, &*theirs }) {
        for (auto it = side->constBegin(); it != side->constEnd(); ++it)
            names.insert(it.key());
    }
    QJsonArray merged;
    QList<QJsonObject> aside;
    for (const QString &name : std::as_const(names)) {
        // A name absent on a side reads as an empty object. That is unambiguous, because a
        // normalized preset holds at least its name.
        const QJsonObject b = agreed.value(name);
        const QJsonObject l = mine->value(name);
        const QJsonObject s = theirs->value(name);
        QJsonObject kept;
        // If the server still equals the base, the local side stands even when it is empty, which
        // is how a local removal carries through. A rename shows up here as one name removed and
        // another added.
        if (l == s || s == b)
            kept = l;
        else if (l == b)
            kept = s;
        else if (l.isEmpty() || s.isEmpty())
            kept = l.isEmpty() ? s : l; // a change outweighs a removal
        else {
            // Changed on both: the newer save stands, the local one on a tie.
            const bool serverNewer = savedAt(s) > savedAt(l);
            kept = serverNewer ? s : l;
            aside.append(serverNewer ? l : s);
        }
        if (!kept.isEmpty())
            merged.append(kept);
    }

    // Gathered once all names are decided, so that a set-aside copy cannot take a name some kept
    // preset bears.
    QSet<QString> taken;
    for (const QJsonValue &preset : std::as_const(merged))
        taken.insert(presetName(preset).toCaseFolded());
    for (QJsonObject preset : std::as_const(aside)) {
        const QString original = presetName(preset);
        QString name = tr("%1 (other version)").arg(original);
        // If "Work (other version)" is taken, "Work (other version 2)" is tried next, then 3 and
        // so on. Each chosen name joins the taken ones, so two copies cannot meet either.
        for (int n = 2; taken.contains(name.toCaseFolded()); ++n)
            name = tr("%1 (other version %2)").arg(original).arg(n);
        taken.insert(name.toCaseFolded());
        preset.insert(QLatin1String("name"), name);
        merged.append(preset);
        if (keptAside)
            keptAside->append(name);
    }
    // The set of names was walked in no fixed order; sorting makes the text independent of that.
    return documentText(sorted(merged));
}

QStringList LayoutPresets::names() const
{
    QStringList out;
    out.reserve(m_presets.size());
    for (const QJsonValue &preset : m_presets)
        out.append(presetName(preset));
    return out;
}

// Ignores surrounding space and case; a blank or unknown name gives -1.
int LayoutPresets::indexOf(const QString &name) const
{
    const QString wanted = name.trimmed();
    if (wanted.isEmpty())
        return -1;
    for (qsizetype i = 0; i < m_presets.size(); ++i) {
        if (QString::compare(presetName(m_presets.at(i)), wanted, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

// Takes on the stored spelling of the name. A name that no preset bears clears the current layout,
// so a new preset must be in the list before it is made current.
void LayoutPresets::setCurrent(const QString &name)
{
    QString value = name.trimmed();
    if (!value.isEmpty()) {
        const int index = indexOf(value);
        value = index < 0 ? QString() : presetName(m_presets.at(index));
    }
    if (value == m_current)
        return;
    // Set before the store is written, so a reload caused by the write already sees the new name.
    m_current = value;
    if (m_current.isEmpty())
        m_store.remove(CurrentKey);
    else
        m_store.setValue(CurrentKey, m_current);
    SettingsFileWrites::sync(m_store);
    Q_EMIT currentChanged();
}

// The new list is in place before persist writes, so a reload coming back from the write compares
// against it and not against the old one. namesChanged follows last, and only if names or their
// order changed.
void LayoutPresets::replaceList(const QJsonArray &presets)
{
    const QStringList before = names();
    m_presets = presets;
    persist();
    if (before != names())
        Q_EMIT namesChanged();
}

void LayoutPresets::save(const QString &name, const QVariantMap &snapshot)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return;
    QJsonObject preset = QJsonObject::fromVariantMap(snapshot);
    // The name argument overrides any name in the snapshot, and being non-blank it keeps
    // normalized from rejecting the preset.
    preset.insert(QLatin1String("name"), trimmed);
    preset = normalized(preset);

    QJsonArray list = m_presets;
    const int index = indexOf(trimmed);
    // Saving a layout unchanged keeps its time: only a change is newer.
    const QJsonObject existing = index >= 0 ? m_presets.at(index).toObject() : QJsonObject();
    // The name is part of the comparison, so saving under another spelling such as "work" for
    // "Work" counts as a change. Otherwise the time is taken in UTC, which keeps saves from
    // different time zones comparable in a merge.
    if (index >= 0 && sameExceptSavedAt(existing, preset) && existing.contains(SavedAtKey))
        preset.insert(SavedAtKey, existing.value(SavedAtKey));
    else
        preset.insert(SavedAtKey, QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    if (index >= 0)
        list.replace(index, preset);
    else
        list.append(preset);
    replaceList(sorted(list));
    // Must follow replaceList: setCurrent looks the name up in the list and would clear it if the
    // preset were not there yet.
    setCurrent(trimmed);
}

// Gives the preset as stored, widths still as shares of the row; an unknown name gives an empty
// map.
QVariantMap LayoutPresets::load(const QString &name) const
{
    const int index = indexOf(name);
    return index < 0 ? QVariantMap() : m_presets.at(index).toObject().toVariantMap();
}

bool LayoutPresets::rename(const QString &from, const QString &to)
{
    const QString target = to.trimmed();
    if (target.isEmpty())
        return false;
    const int index = indexOf(from);
    if (index < 0)
        return false;
    const int clash = indexOf(target);
    // A clash with the preset itself is allowed, so "work" can be renamed to "Work".
    if (clash >= 0 && clash != index)
        return false;

    const QString oldName = presetName(m_presets.at(index));
    // Decided before the write: the store's change signal comes back as a
    // reload, which drops a current name that is no longer stored.
    const bool wasCurrent = QString::compare(oldName, m_current, Qt::CaseInsensitive) == 0;
    QJsonObject preset = m_presets.at(index).toObject();
    preset.insert(QLatin1String("name"), target);
    QJsonArray list = m_presets;
    list.replace(index, preset);
    // The reload the write causes must not clear the current name on the
    // way: the current layout goes from the old name to the new one once.
    m_renamingCurrent = wasCurrent;
    replaceList(sorted(list));
    m_renamingCurrent = false;
    // Only now does the list hold the new name for setCurrent to find.
    if (wasCurrent)
        setCurrent(target);
    return true;
}

bool LayoutPresets::remove(const QString &name)
{
    const int index = indexOf(name);
    if (index < 0)
        return false;
    // Copied out first, because the index no longer fits once the list is replaced.
    const QString removed = presetName(m_presets.at(index));
    QJsonArray list = m_presets;
    list.removeAt(index);
    replaceList(list);
    // If a reload during the write has already cleared the current name, this does not match and
    // nothing is announced twice.
    if (QString::compare(removed, m_current, Qt::CaseInsensitive) == 0)
        setCurrent(QString());
    return true;
}

bool LayoutPresets::contains(const QString &name) const
{
    return indexOf(name) >= 0;
}

// Translates a name typed in any case into its stored spelling, or into an empty string when there
// is none.
QString LayoutPresets::existingName(const QString &name) const
{
    const int index = indexOf(name);
    return index < 0 ? QString() : presetName(m_presets.at(index));
}

// Blank or unreadable text counts as an empty list. The cleaned and sorted list stays in memory
// and is not written back from here.
void LayoutPresets::reload()
{
    QJsonArray list;
    if (!parseDocument(m_store.value(PresetsKey).toString(), &list))
        list = {};
    list = sorted(list);
    if (list != m_presets) {
        const QStringList before = names();
        m_presets = list;
        if (before != names())
            Q_EMIT namesChanged();
    }
    if (!m_current.isEmpty() && indexOf(m_current) < 0 && !m_renamingCurrent)
        setCurrent(QString());
}

void LayoutPresets::persist()
{
    const QString text = documentText(m_presets);
    // An unchanged text is neither written nor announced, so presetsChanged means the stored
    // document really differs.
    if (m_store.value(PresetsKey).toString() == text)
        return;
    m_store.setValue(PresetsKey, text);
    SettingsFileWrites::sync(m_store);
    Q_EMIT presetsChanged();
}

// Computes widths in three steps: shares become targets clamped to each pane's minimum, targets
// too wide for the row shrink towards the minimums, and the rounded widths lose the pixels that
// rounding added.
QVariantMap LayoutPresets::resolve(const QString &name, double contentWidth, const QVariantMap &minimums) const
{
    const int index = indexOf(name);
    if (index < 0)
        return { { QStringLiteral("found"), false } };
    const QJsonObject preset = m_presets.at(index).toObject();
    // Without a positive row width no pane gets a target, and the result carries visibility and
    // order but no widths.
    const double rowWidth = contentWidth > 0 ? contentWidth : 0;

    struct Pane
    {
        QString id;
        bool visible = true;
        double minimum = 0;
        bool hasTarget = false;
        double target = 0;
        qint64 width = 0;
    };
    QList<Pane> panes;
    const QJsonObject entries = preset.value(QLatin1String("panes")).toObject();
    QStringList ids = entries.keys();
    // A fixed order also settles ties when surplus pixels are taken off below.
    std::sort(ids.begin(), ids.end());
    for (const QString &id : std::as_const(ids)) {
        const QJsonObject entry = entries.value(id).toObject();
        Pane pane;
        pane.id = id;
        pane.visible = entry.value(QLatin1String("visible")).toBool(true);
        bool ok = false;
        const QVariant minimumValue = minimums.value(id);
        double minimum = minimumValue.isValid() ? minimumValue.toDouble(&ok) : 0;
        // The negated comparison also catches NaN, which, like a missing or unreadable minimum,
        // counts as 0.
        if (!ok || !(minimum > 0))
            minimum = 0;
        pane.minimum = std::min(minimum, rowWidth);
        const QJsonValue width = entry.value(QLatin1String("width"));
        if (width.isDouble() && rowWidth > 0) {
            pane.hasTarget = true;
            // In a row of 1000, a share of 0.1 with a minimum of 200 is raised from 100 to 200.
            pane.target = std::min(std::max(width.toDouble() * rowWidth, pane.minimum), rowWidth);
        }
        panes.append(pane);
    }

    double minimumSum = 0;
    double targetSum = 0;
    for (const Pane &pane : std::as_const(panes)) {
        if (!pane.visible)
            continue;
        minimumSum += pane.minimum;
        // A visible pane without a stored width gets none here either, but its minimum is reserved
        // in the sum.
        targetSum += pane.hasTarget ? pane.target : pane.minimum;
    }
    // Targets only shrink; when they leave part of the row free, it stays free. For a row of 1000,
    // shares 0.7 and 0.6 with minimums 200 and 300 ask for 1300; the 500 above the minimums is
    // split in proportion, giving 512.5 and 487.5.
    if (rowWidth > 0 && targetSum > rowWidth) {
        for (Pane &pane : panes) {
            if (!pane.visible || !pane.hasTarget)
                continue;
            // When the minimums alone fill the row there is nothing to share out. Otherwise the
            // row lies between the two sums, so the divisor below is positive.
            if (minimumSum >= rowWidth)
                pane.target = pane.minimum;
            else
                pane.target
                    = pane.minimum + (pane.target - pane.minimum) * (rowWidth - minimumSum) / (targetSum - minimumSum);
        }
    }

    qint64 visibleSum = 0;
    // Hidden panes keep a rounded width as well, but take no part in the sum.
    for (Pane &pane : panes) {
        if (!pane.hasTarget)
            continue;
        pane.width = qint64(std::round(pane.target));
        if (pane.visible)
            visibleSum += pane.width;
    }
    // Rounding can overshoot: 512.5 and 487.5 become 513 and 488, one more than 1000. The pane
    // furthest above its minimum gives up that pixel, leaving 512 and 488.
    if (rowWidth > 0 && double(visibleSum) > rowWidth) {
        qint64 over = qint64(double(visibleSum) - rowWidth);
        while (over > 0) {
            Pane *widest = nullptr;
            qint64 bestSlack = 0;
            for (Pane &pane : panes) {
                if (!pane.visible || !pane.hasTarget)
                    continue;
                const qint64 slack = pane.width - qint64(pane.minimum);
                if (slack > bestSlack) {
                    bestSlack = slack;
                    widest = &pane;
                }
            }
            // No pane has a pixel left above its minimum, so the widths stay wider than the row;
            // without this exit the loop would not end.
            if (!widest)
                break;
            const qint64 take = std::min(over, bestSlack);
            widest->width -= take;
            over -= take;
        }
    }

    QVariantMap resolvedPanes;
    for (const Pane &pane : std::as_const(panes)) {
        QVariantMap entry { { QStringLiteral("visible"), pane.visible } };
        // The width is left out for a pane without a target, so the caller can tell that none was
        // stored or the row had no width.
        if (pane.hasTarget)
            entry.insert(QStringLiteral("width"), int(pane.width));
        resolvedPanes.insert(pane.id, entry);
    }
    QStringList order;
    for (const QJsonValue &id : preset.value(QLatin1String("order")).toArray())
        order.append(id.toString());
    return {
        { QStringLiteral("found"), true },
        { QStringLiteral("name"), presetName(preset) },
        { QStringLiteral("order"), order },
        { QStringLiteral("panes"), resolvedPanes },
    };
}
