#include "library/setasideedits.h"

#include "library/conflictmerge.h"
#include "library/fieldclocks.h"
#include "library/itemauthors.h"
#include "library/itemfieldtexts.h"
#include "library/joinnote.h"
#include "library/librarydb.h"
#include "library/projectcontroller.h"
#include "library/replacedvalues.h"
#include "library/syncengine.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QVariantMap>

#include <optional>
#include <utility>

const QString SetAsideEdits::RestoredOver = QStringLiteral("restoredOver");
const QString SetAsideEdits::LeftProject = QStringLiteral("left");

namespace {

bool readEntry(LibraryDb *db, const QString &key, const QString &objectId, SetAsideEntry &entry)
{
    bool ok = false;
    const qint64 row = key.toLongLong(&ok);
    return ok && db->setAsideEntry(row, entry) && entry.objectId == objectId;
}

QString textOf(const QJsonObject &data, const char *key)
{
    return data.value(QLatin1String(key)).toString();
}

bool isItem(const SetAsideEntry &entry)
{
    return entry.type == QLatin1String("item");
}

bool isProfile(const SetAsideEntry &entry)
{
    return entry.type == QLatin1String("project_profile");
}

// A change of a library item, or of the research profile, names the fields
// it sets; any other object is one piece.
bool byKeys(const SetAsideEntry &entry)
{
    return isItem(entry) || isProfile(entry);
}

// The fields an edit of an item or of the profile restores: those it holds
// otherwise than what it lost to (a refused edit lost to the copy it was
// made on, and holds all of the object).
QJsonObject restoredFields(const SetAsideEntry &entry)
{
    // Who wrote a value is no field the edit restores.
    if (!entry.lostTo || entry.lostTo->removed)
        return ItemAuthors::withoutAuthors(entry.data);
    QJsonObject fields;
    for (auto it = entry.data.constBegin(); it != entry.data.constEnd(); ++it) {
        if (ItemAuthors::isValueField(it.key())
            && !ConflictMerge::sameValue(it.value(), entry.lostTo->data.value(it.key())))
            fields.insert(it.key(), it.value());
    }
    return fields;
}

const QString Removed = QStringLiteral("removed");
const QString Held = QStringLiteral("held");
const QString Same = QStringLiteral("same");

// What the project holds now in the place that restoring an entry writes:
// whether the object is there, and for a change of a paper's fields the
// values that the restore would replace.
struct InProject
{
    QString state;
    QJsonObject values;
};

// Whether the project still holds, in the place of a replaced entry, what
// the change that replaced it wrote (what the entry lost to).
bool stillAsReplaced(const SetAsideEntry &entry, const std::optional<SyncObject> &current)
{
    if (!entry.lostTo)
        return false;
    const bool gone = !current || current->deleted;
    if (entry.lostTo->removed || gone)
        return entry.lostTo->removed && gone;
    if (!byKeys(entry))
        return current->data == entry.lostTo->data;
    const QJsonObject &wrote = entry.lostTo->data;
    for (auto it = wrote.constBegin(); it != wrote.constEnd(); ++it) {
        if (!ConflictMerge::sameValue(current->data.value(it.key()), it.value()))
            return false;
    }
    return true;
}

InProject inProject(const SetAsideEntry &entry, const std::optional<SyncObject> &current)
{
    if (!current || current->deleted)
        return { entry.deleted ? Same : Removed, {} };
    if (entry.deleted)
        return { Held, {} };
    if (!byKeys(entry))
        return { current->data == entry.data ? Same : Held, {} };
    QJsonObject values;
    const QJsonObject restored = restoredFields(entry);
    for (auto it = restored.constBegin(); it != restored.constEnd(); ++it) {
        const QJsonValue now = current->data.value(it.key());
        if (!ConflictMerge::sameValue(now, it.value()))
            values.insert(it.key(), now.isUndefined() ? QJsonValue(QString()) : now);
    }
    return { values.isEmpty() ? Same : Held, values };
}

using Restoring = SetAsideEdits::Restoring;

Restoring planRestore(const SetAsideEntry &entry, const std::optional<SyncObject> &current)
{
    Restoring r { entry.data, entry.deleted, std::nullopt, {} };
    if (!current)
        return r;
    const bool item = isItem(entry);
    const bool keyed = byKeys(entry);
    if (entry.deleted) {
        // A removal keeps the paper's data as the project holds it now.
        if (item)
            r.data = current->data;
        return r;
    }
    // A change that names the keys it sets puts them over the object as the
    // library holds it now, and the rest stays.
    const QJsonObject restored = keyed ? restoredFields(entry) : entry.data;
    if (keyed) {
        r.data = current->data;
        for (auto it = restored.constBegin(); it != restored.constEnd(); ++it)
            r.data.insert(it.key(), it.value());
    }
    const bool lostToRemoval = entry.lostTo && entry.lostTo->removed;
    if (current->deleted) {
        // Brought back over a removal made since.
        if (!lostToRemoval) {
            r.overwritten = current;
            r.overwrittenLostTo = LostTo { restored };
        }
        return r;
    }
    if (!keyed) {
        // An object of one piece is kept whole where the restore replaces
        // it, also the version the entry lost to: its row never showed what
        // that version holds (a split, a reader's notes), only that there is
        // one.
        if (current->data != entry.data) {
            r.overwritten = current;
            r.overwrittenLostTo = LostTo { entry.data };
            if (entry.type == QLatin1String("paper_data"))
                r.data.insert(SetAsideEdits::RestoredOver, current->data.value(QLatin1String("updatedAt")));
        }
        return r;
    }
    // What it lost to is what the edit had seen of the object.
    const ConflictMerge::Unseen unseen
        = ConflictMerge::replacedUnseen(current->data, restored, entry.lostTo ? entry.lostTo->data : QJsonObject());
    if (!unseen.replaced.isEmpty()) {
        r.overwritten = current;
        r.overwritten->data = unseen.replaced;
        r.overwrittenLostTo = LostTo { unseen.replacing };
    }
    return r;
}

// The object holds a change made after the entry's own edit, or one of
// this computer's that waits to go out: the later change stands over the
// entry by the project's rule, and nothing sends the entry over it unasked.
// The row that still holds the entry's own refused edit, waiting for its
// server copy, is no such change.
bool changedSince(const SetAsideEntry &entry, const std::optional<SyncObject> &current, bool pending)
{
    if (!current)
        return false;
    if (pending)
        return true;
    if (current->version == 0 && current->updatedAt == entry.updatedAt)
        return false;
    return !ConflictMerge::localIsNewer(entry.updatedAt, current->updatedAt);
}

} // namespace

QString SetAsideEdits::describe(const SetAsideEntry &entry, const std::optional<SyncObject> &current) const
{
    // What the edit is of is named as the library holds it now: a change of
    // some fields holds only those, and a lost title is no longer the
    // paper's.
    if (isItem(entry))
        return ItemFieldTexts::paperName(current ? current->data : entry.data);
    const QJsonObject data = entry.data.contains(QLatin1String("title")) || !current ? entry.data : current->data;
    const QString title = textOf(data, "title");
    if (entry.type == QLatin1String("paper_analysis")) {
        const QString paper = title.isEmpty() ? tr("a paper") : title;
        return textOf(data, "kind") == QLatin1String("deep") ? tr("Close reading of “%1”").arg(paper)
                                                             : tr("Interpretation of “%1”").arg(paper);
    }
    // A reader's notes and shared paper work name only the paper, by its id.
    if (entry.type == QLatin1String("analysis_note"))
        return tr("Your notes on “%1”").arg(paperTitle(entry.projectId, textOf(data, "paperId")));
    if (entry.type == QLatin1String("paper_data")) {
        const QString paper = paperTitle(entry.projectId, textOf(data, "paperId"));
        return textOf(data, "kind") == QLatin1String("blocks") ? tr("Shared paragraph split of “%1”").arg(paper)
                                                               : tr("Shared translations of “%1”").arg(paper);
    }
    if (entry.type == QLatin1String("library_analysis"))
        return tr("Project analysis (%1)").arg(textOf(data, "kind"));
    if (entry.type == QLatin1String("project_profile"))
        return tr("Research profile");
    return title.isEmpty() ? entry.objectId : title;
}

QString SetAsideEdits::paperTitle(const QString &projectId, const QString &paperId) const
{
    const QString title = knownPaperTitle(projectId, paperId);
    return title.isEmpty() ? tr("a paper") : title;
}

QString SetAsideEdits::knownPaperTitle(const QString &projectId, const QString &paperId) const
{
    if (const std::optional<OrderedItems> items = m_db->itemsThatMayBePaper(projectId, paperId, {})) {
        for (const SyncObject &item : items->objects) {
            if (!paperId.isEmpty() && textOf(item.data, "paperId") == paperId && !textOf(item.data, "title").isEmpty())
                return textOf(item.data, "title");
        }
    }
    return m_paperNames && !paperId.isEmpty() ? m_paperNames(paperId) : QString();
}

SetAsideEdits::SetAsideEdits(LibraryDb *db, ProjectController *projects, SyncEngine *sync)
    : QObject(sync)
    , m_db(db)
    , m_projects(projects)
    , m_sync(sync)
{
    connect(m_projects, &ProjectController::currentChanged, this, &SetAsideEdits::reload);
    connect(m_sync, &SyncEngine::noticeChanged, this, &SetAsideEdits::reload);
    connect(m_sync, &SyncEngine::projectSynced, this, &SetAsideEdits::reload);
    reload();
}

QVariantMap SetAsideEdits::entryMap(const SetAsideEntry &entry) const
{
    const bool item = isItem(entry);
    QString target;
    const std::optional<SyncObject> current = standing(entry, &target);
    const InProject now = inProject(entry, current);
    // The losing side of a conflict is a change: an empty value in it is a
    // field that was cleared.
    const bool change = entry.reason == ConflictMerge::LostHere || entry.reason == ConflictMerge::ReplacedThere;
    const auto empty = change ? ItemFieldTexts::EmptyValue::Cleared : ItemFieldTexts::EmptyValue::Empty;
    const auto texts = [&entry](const QJsonObject &fields, ItemFieldTexts::EmptyValue empty) {
        return isProfile(entry) ? ItemFieldTexts::describeProfile(fields, empty)
                                : ItemFieldTexts::describe(fields, empty);
    };
    const QString fields = byKeys(entry) && !entry.deleted ? texts(restoredFields(entry), empty) : QString();
    return { { QStringLiteral("key"), QString::number(entry.key) }, { QStringLiteral("objectId"), entry.objectId },
        { QStringLiteral("title"), describe(entry, current) }, { QStringLiteral("paper"), item },
        { QStringLiteral("fields"), fields }, { QStringLiteral("inProject"), now.state },
        { QStringLiteral("now"),
            now.values.isEmpty() ? QString() : texts(now.values, ItemFieldTexts::EmptyValue::Empty) },
        { QStringLiteral("reason"), entry.reason },
        { QStringLiteral("replacedHere"), entry.source.isEmpty() && stillAsReplaced(entry, current) },
        { QStringLiteral("fromOther"), !entry.source.isEmpty() },
        { QStringLiteral("lostToRemoval"), entry.lostTo && entry.lostTo->removed },
        { QStringLiteral("when"), entry.setAsideAt }, { QStringLiteral("removal"), entry.deleted },
        { QStringLiteral("projectGone"), !m_projects->hasProject(entry.projectId) },
        { QStringLiteral("changedSince"),
            now.state != Same && changedSince(entry, current, m_db->isDirty(entry.projectId, target)) } };
}

std::optional<SyncObject> SetAsideEdits::standing(const SetAsideEntry &entry, QString *targetId) const
{
    // An edit of an item that a join removed since goes to the item it was
    // joined into, through later joins too. A removal stays with its item.
    constexpr int MostJoins = 32;
    QString id = entry.objectId;
    SyncObject row;
    std::optional<SyncObject> found;
    for (int hop = 0; hop < MostJoins; ++hop) {
        if (!m_db->getObject(entry.projectId, id, row)) {
            found.reset();
            break;
        }
        found = row;
        const std::optional<JoinNote> note = isItem(entry) && !entry.deleted ? JoinNote::of(row) : std::nullopt;
        if (!note || !note->reason.isEmpty())
            break;
        id = note->keptId;
    }
    *targetId = found ? found->id : id;
    return found;
}

void SetAsideEdits::reload()
{
    m_reloadDue = false;
    QVariantList list;
    QSet<QString> listed;
    QSet<QString> papers;
    const QString projectId = m_projects->currentId();
    QList<SetAsideEntry> entries = projectId.isEmpty() ? QList<SetAsideEntry>() : m_db->setAsideEntries(projectId);
    // What waited for a project the account has left is the reader's to
    // copy, wherever she works now: nothing else opens that project.
    for (SetAsideEntry &entry : m_db->setAsideEntriesWithReason(LeftProject)) {
        if (entry.projectId != projectId)
            entries.append(std::move(entry));
    }
    for (const SetAsideEntry &entry : std::as_const(entries)) {
        listed.insert(entry.objectId);
        if (!isItem(entry))
            papers.insert(textOf(entry.data, "paperId"));
        list.append(entryMap(entry));
    }
    m_listedObjects = std::move(listed);
    papers.remove(QString());
    m_namedPapers = std::move(papers);
    if (list == m_entries)
        return;
    m_entries = list;
    Q_EMIT changed();
}

void SetAsideEdits::objectWritten(
    const QString &projectId, const QString &type, const QString &objectId, const QJsonObject &data)
{
    if (m_restoring || m_entries.isEmpty() || projectId != m_projects->currentId())
        return;
    // Edits of many papers at once (tags, stars) reach no entry as a rule;
    // an entry of shared work or notes names its paper by the item's title.
    const bool listed = m_listedObjects.contains(objectId);
    const bool names = type == QLatin1String("item") && m_namedPapers.contains(textOf(data, "paperId"));
    if (listed || names)
        scheduleReload();
}

void SetAsideEdits::scheduleReload()
{
    if (m_reloadDue)
        return;
    m_reloadDue = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_reloadDue)
                reload();
        },
        Qt::QueuedConnection);
}

bool SetAsideEdits::restore(const QString &key, const QString &objectId)
{
    SetAsideEntry entry;
    if (!readEntry(m_db, key, objectId, entry)) {
        reload();
        setStatus(tr("This edit is no longer set aside."));
        return false;
    }
    // Written into the project the edit was made in, whichever is open.
    if (!m_projects->hasProject(entry.projectId)) {
        // Only the server's word that the project is gone for this account
        // put an edit aside as left; a list can lack a project for a while.
        setStatus(entry.reason == LeftProject
                ? tr("This edit cannot be restored: you are no longer a member of its project. Copy what you need "
                     "from it.")
                : tr("This edit cannot be restored now: its project is missing from your project list. Try again "
                     "once the list has been read again."));
        return false;
    }
    if (!m_projects->canWriteProject(entry.projectId)) {
        setStatus(tr("This edit cannot be restored: you can only read this project."));
        return false;
    }
    // The reader changed the object again after this edit was set aside:
    // the newer edit is theirs too and is not overwritten by an older one.
    QString target;
    standing(entry, &target);
    if (m_db->isDirty(entry.projectId, target)) {
        setStatus(tr("Not restored: you changed this since, and that newer change is kept. Discard this one, or "
                     "restore it once the newer change is synced."));
        return false;
    }
    if (!restoreTogether({ entry }, Restorer::Reader)) {
        setStatus(m_db->lastWriteWasBusy()
                ? tr("This edit could not be restored: another program is using the library file. Close any other "
                     "Vellora window, then try again.")
                : tr("This edit could not be restored: the library file could not be written. Free some disk "
                     "space, then try again."));
        reload();
        return false;
    }
    setStatus(QString());
    reload();
    return true;
}

SetAsideEdits::Back SetAsideEdits::writeBack(const SetAsideEntry &entry, Restorer restorer)
{
    // The write holds only over the object as this look saw it; where it
    // changed meanwhile, the look is made again and meets what came.
    constexpr int MostLooks = 4;
    for (int look = 0; look < MostLooks; ++look) {
        QString target;
        const std::optional<SyncObject> current = standing(entry, &target);
        // Sent again by itself, an edit keeps the time it was made and meets
        // what came after it by the project's rule: a later change stands.
        const bool automatic = restorer == Restorer::Automatic;
        if (automatic && changedSince(entry, current, m_db->isDirty(entry.projectId, target)))
            return Back::Held;
        const Restoring restoring = planRestore(entry, current);
        // Each field it restores keeps the time it was written, where the
        // entry names one: a title typed before a star is older than the
        // star.
        QJsonObject data = restoring.data;
        const ConflictMerge::Policy policy = m_sync->conflictPolicy(entry.type);
        if (automatic && policy.fieldClocks && byKeys(entry) && !restoring.deleted
            && entry.data.contains(FieldClocks::Key))
            data = FieldClocks::carried(data, current, entry.data, entry.updatedAt, restoredFields(entry),
                [&policy](const QString &key) { return policy.isValue(key); });
        const WriteLanding landing = m_sync->putObjectOver(RowLook::of(current), entry.projectId, entry.type, target,
            data, restoring.deleted, automatic ? entry.updatedAt : QString());
        if (landing == WriteLanding::Moved)
            continue;
        if (landing == WriteLanding::Failed)
            return Back::Failed;
        const bool stored = (!current || listReplaced(*current, restoring, restorer)) && settleNote(entry)
            && m_db->discardSetAside(entry.key);
        return stored ? Back::Written : Back::Failed;
    }
    return Back::Failed;
}

bool SetAsideEdits::listReplaced(const SyncObject &current, const Restoring &restoring, Restorer restorer)
{
    if (!restoring.overwritten)
        return true;
    // What the reader pressed Restore over is his to take back; what an edit
    // sent again by itself replaced lost to a later change of his. Another
    // member's is told on her own computers.
    const QString here = restorer == Restorer::Reader ? ConflictMerge::Overwritten : ConflictMerge::ReplacedThere;
    return ReplacedValues::keep(*m_db, *m_sync, m_db->sessionUser(),
        { *restoring.overwritten, restoring.overwrittenLostTo, current }, here, JoinNote::RestoredOver);
}

bool SetAsideEdits::settleNote(const SetAsideEntry &entry)
{
    // Listed from a note that every computer of the reader took in: written
    // again without his values, it leaves their lists too.
    SyncObject carrier;
    if (entry.source.isEmpty() || !m_projects->canWriteProject(entry.projectId)
        || !m_db->getObject(entry.projectId, entry.source, carrier))
        return true;
    const std::optional<JoinNote> note = JoinNote::of(carrier);
    if (!note)
        return true;
    const JoinNote settled = note->settledBy(m_db->sessionUser());
    if (settled.lost == note->lost)
        return true;
    return m_sync->putObject(
        entry.projectId, carrier.type, carrier.id, JoinNote::carrying(carrier.data, settled), carrier.deleted);
}

std::optional<int> SetAsideEdits::restoreTogether(
    const QList<SetAsideEntry> &entries, Restorer restorer, const QList<SetAsideEntry> &older)
{
    // Each edit, what it writes over and its leaving this list go in
    // together: none of them is lost, and none is listed twice.
    m_restoring = true;
    int written = 0;
    bool stored = m_db->beginBatch();
    if (stored) {
        for (const SetAsideEntry &entry : entries) {
            const Back back = writeBack(entry, restorer);
            if (back == Back::Failed) {
                stored = false;
                break;
            }
            if (back == Back::Written)
                ++written;
        }
        // An older entry whose values went out with a newer one of the same
        // object has nothing left to restore.
        for (qsizetype i = 0; stored && i < older.size(); ++i) {
            QString target;
            if (inProject(older.at(i), standing(older.at(i), &target)).state == Same)
                stored = m_db->discardSetAside(older.at(i).key);
        }
        if (!stored)
            m_db->rollbackBatch();
        else
            stored = m_db->commitBatch();
    }
    m_restoring = false;
    if (!stored)
        return std::nullopt;
    return written;
}

std::optional<int> SetAsideEdits::restoreAll(const QString &projectId, const QString &reason)
{
    if (!m_projects->canWriteProject(projectId))
        return 0;
    // Of several entries for one object only the newest ever goes out by
    // itself: an older one stays listed, and meets the newer as a change
    // made since.
    QList<SetAsideEntry> due;
    QList<SetAsideEntry> older;
    QHash<QString, qsizetype> newest;
    for (const SetAsideEntry &entry : m_db->setAsideEntries(projectId)) {
        const auto it = newest.constFind(entry.objectId);
        if (it == newest.cend()) {
            newest.insert(entry.objectId, due.size());
            due.append(entry);
        } else if (ConflictMerge::localIsNewer(entry.updatedAt, due.at(*it).updatedAt)) {
            older.append(std::exchange(due[*it], entry));
        } else {
            older.append(entry);
        }
    }
    const auto otherReason = [&reason](const SetAsideEntry &entry) { return entry.reason != reason; };
    due.removeIf(otherReason);
    older.removeIf(otherReason);
    if (due.isEmpty())
        return 0;
    const std::optional<int> sent = restoreTogether(due, Restorer::Automatic, older);
    reload();
    return sent;
}

bool SetAsideEdits::discard(const QString &key, const QString &objectId)
{
    SetAsideEntry entry;
    if (!readEntry(m_db, key, objectId, entry)) {
        reload();
        setStatus(tr("This edit is no longer set aside."));
        return false;
    }
    // Let go of here and, for an entry a note listed, on the reader's other
    // computers: both or neither.
    m_restoring = true;
    bool discarded = m_db->beginBatch();
    if (discarded) {
        discarded = settleNote(entry) && m_db->discardSetAside(entry.key);
        if (!discarded)
            m_db->rollbackBatch();
        else
            discarded = m_db->commitBatch();
    }
    m_restoring = false;
    if (!discarded) {
        setStatus(m_db->lastWriteWasBusy()
                ? tr("This edit could not be discarded: another program is using the library file. Close any other "
                     "Vellora window, then try again.")
                : tr("This edit could not be discarded: the library file could not be written. Free some disk "
                     "space, then try again."));
        return false;
    }
    letGoOfRow(entry.projectId, entry.objectId);
    setStatus(QString());
    reload();
    return true;
}

QString SetAsideEdits::copyText(const QString &key, const QString &objectId) const
{
    SetAsideEntry entry;
    if (!readEntry(m_db, key, objectId, entry))
        return {};
    // A removal of a paper, as the reader knows the paper: never its stored
    // form, with who wrote it and ids.
    if (isItem(entry) && entry.deleted) {
        QString target;
        const std::optional<SyncObject> current = standing(entry, &target);
        const bool named = entry.data.contains(QLatin1String("title")) || !current;
        return ItemFieldTexts::describeRemoval(named ? entry.data : current->data);
    }
    // Whole, where the list shows long values cut short: of a change of
    // fields, the fields the row names, with their whole values.
    if (byKeys(entry) && !entry.deleted) {
        const QJsonObject fields = restoredFields(entry);
        constexpr auto empty = ItemFieldTexts::EmptyValue::Empty;
        constexpr auto whole = ItemFieldTexts::Form::Whole;
        return isProfile(entry) ? ItemFieldTexts::describeProfile(fields, empty, whole)
                                : ItemFieldTexts::describe(fields, empty, whole);
    }
    if (m_readableText) {
        const QString projectId = entry.projectId;
        const QString text = m_readableText(entry.type, entry.data,
            [this, projectId](const QString &paperId) { return knownPaperTitle(projectId, paperId); });
        if (!text.isEmpty())
            return text;
    }
    return QString::fromUtf8(QJsonDocument(entry.data).toJson(QJsonDocument::Indented));
}

void SetAsideEdits::letGoOfRow(const QString &projectId, const QString &objectId)
{
    // A row the server never acknowledged still holds the discarded edit
    // while it waits for a server copy; with the edit let go it waits for
    // nothing and leaves the library. A row the server holds keeps waiting:
    // its server copy replaces the discarded edit.
    SyncObject row;
    if (!m_db->getObject(projectId, objectId, row) || row.version != 0 || row.baseVersion != 0
        || m_db->isDirty(projectId, objectId))
        return;
    if (m_db->settleAwaiting(projectId, objectId)) {
        row.deleted = true;
        m_db->reindexObject(row, false);
    }
}

void SetAsideEdits::setStatus(const QString &text)
{
    if (m_status == text)
        return;
    m_status = text;
    Q_EMIT statusChanged();
}
