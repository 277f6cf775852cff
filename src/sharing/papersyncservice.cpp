#include "sharing/papersyncservice.h"

#include "core/activitymarks.h"
#include "core/earlierwork.h"
#include "core/settings.h"
#include "library/authcontroller.h"
#include "library/conflictmerge.h"
#include "library/librarydb.h"
#include "library/projectcontroller.h"
#include "library/setasideedits.h"
#include "library/syncengine.h"
#include "paper/blockcache.h"
#include "paper/papercontroller.h"
#include "reading/translationcache.h"
#include "reading/translationservice.h"
#include "sharing/paperdatamerge.h"
#include "sharing/payloadcodec.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QScopedValueRollback>
#include <QUuid>

#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

const QString PaperDataType = u"paper_data"_s;
// Namespace of the name-based ids of attachments and paper data.
const QUuid SharingNamespace(u"{4a1f2e90-7b3c-4d6a-9f21-a1b2c3d40002}"_s);

QString nowUtc()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
}

} // namespace

PaperSyncService::PaperSyncService(LibraryDb *db, ProjectController *projects, SyncEngine *sync, AuthController *auth,
    PaperController *paper, TranslationService *translation, Settings *settings, QObject *parent)
    : QObject(parent)
    , m_db(db)
    , m_projects(projects)
    , m_sync(sync)
    , m_auth(auth)
    , m_paper(paper)
    , m_translation(translation)
    , m_settings(settings)
    , m_notice(settings)
{
    connect(&m_notice, &LiveNotice::changed, this, &PaperSyncService::noticeChanged);
    m_pushLimit = [this] { return m_sync ? m_sync->pushLimitBytes() : qint64(0); };
    for (Kind kind : { Kind::Blocks, Kind::Translations }) {
        QTimer &timer = throttle(kind).timer;
        timer.setSingleShot(true);
        timer.setInterval(ShareIntervalMs);
        connect(&timer, &QTimer::timeout, this, [this, kind] { onThrottleTimeout(kind); });
    }

    if (m_paper) {
        connect(m_paper, &PaperController::paperCacheReady, this, &PaperSyncService::onPaperCacheReady);
        connect(m_paper, &PaperController::blocksChanged, this, [this] {
            dropNoticeAboutAnotherPaper();
            refreshBlocksOrigin();
        });
        // A paper being opened shows no paper id until it is ready.
        connect(m_paper, &PaperController::statusChanged, this, &PaperSyncService::dropNoticeAboutAnotherPaper);
        if (BlockCache *cache = m_paper->cache()) {
            connect(cache, &BlockCache::contentChanged, this, [this] {
                refreshBlocksOrigin();
                onContentChanged(Kind::Blocks);
            });
            connect(cache, &BlockCache::aboutToSwitch, this, &PaperSyncService::flushPendingShares);
        }
    }
    if (m_translation) {
        connect(m_translation, &TranslationService::translationCacheReady, this,
            &PaperSyncService::onTranslationCacheReady);
        TranslationCache *cache = m_translation->cache();
        connect(cache, &TranslationCache::contentChanged, this, [this] { onContentChanged(Kind::Translations); });
        connect(cache, &TranslationCache::aboutToSwitch, this, &PaperSyncService::flushPendingShares);
    }
    if (m_sync) {
        // Every machine of one reader writes the same object: where two of
        // them shared a paper's translations before either had the other's,
        // both sides' entries are kept, and this machine's cache takes in
        // the other's at the sync's end. A split stays one piece: one this
        // machine shared itself is the reader's older work here, any other
        // stands over the split made here, which is listed.
        ConflictMerge::Policy paperData = m_sync->conflictPolicy(PaperDataType);
        // The engine may outlive this service.
        paperData.merge = [self = QPointer<PaperSyncService>(this)](
                              const QJsonObject &base, const QJsonObject &local, const QJsonObject &server) {
            return PaperDataMerge::mergeData(base, local, server,
                [self](const QJsonObject &split) { return self && self->isSharedFromHere(split); });
        };
        m_sync->setConflictPolicy(PaperDataType, paperData);
        connect(m_sync, &SyncEngine::projectSynced, this, [this] { restoreAfterSync(); });
        // A split restored from "Edits not saved" is in the project at once,
        // and shown here at once.
        connect(m_sync->setAside(), &SetAsideEdits::changed, this, [this] { restoreAfterSync(); });
        // The server's push limit arrives with a pull; a cycle's end is where
        // a first one may have made sharing possible. A cycle also starts
        // from within a switch of project, before this service hears of it.
        connect(m_sync, &SyncEngine::syncingChanged, this, &PaperSyncService::followContext);
    }
    // Connected before the task queue's own quit handler, so pending shares
    // leave before tasks are interrupted.
    if (auto *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &PaperSyncService::flushPendingShares);
    if (m_auth) {
        connect(m_auth, &AuthController::authenticatedChanged, this, [this] {
            Q_EMIT stateChanged();
            followContext();
        });
        // After a browser sign-in the user id comes after the signed-in state.
        connect(m_auth, &AuthController::userChanged, this, &PaperSyncService::followContext);
    }
    if (m_projects) {
        // Also a change of role: the project list, read again, announces it.
        connect(m_projects, &ProjectController::currentChanged, this, [this] {
            Q_EMIT stateChanged();
            followContext();
        });
    }
    if (m_settings) {
        connect(m_settings, &Settings::sharePaperDataChanged, this, [this] {
            Q_EMIT stateChanged();
            followContext();
        });
    }
    m_sharingOpenFor = isSharing() ? shareContext() : JobContext();
    m_followedProject = currentProjectId();
    m_followedReader = currentUserId();
    // Before any sign-in of this run replaces it, the session stored on this
    // profile is the one an earlier version's work was made under.
    EarlierWork::recordAccount(m_followedReader, m_auth && m_auth->isStoredSession());
    if (BlockCache *cache = m_paper ? m_paper->cache() : nullptr)
        cache->setReader(m_followedReader);
    if (m_translation)
        m_translation->setReader(m_followedReader);
}

// Each signal that may change the context lands here, in whatever order the
// objects that hear it first run: every step compares with what was seen
// last, so a second call for the same change does nothing.
void PaperSyncService::followContext()
{
    const JobContext now = shareContext();
    // What waits was made for a project or user left, and goes there before
    // this project's work can change the caches. What waits for this one
    // keeps its interval.
    for (Kind kind : { Kind::Blocks, Kind::Translations }) {
        const JobContext &waiting = throttle(kind).context;
        if (throttle(kind).pending && (waiting.projectId() != now.projectId() || waiting.userId() != now.userId()))
            flushKind(kind);
    }
    const bool projectChanged = now.projectId() != m_followedProject;
    m_followedProject = now.projectId();
    if (projectChanged)
        dropNoticeAboutAnotherPaper();
    // Shared work taken in before the reader's account was known (a sign-in
    // names it after the project may already be open) was credited to
    // nobody: once it is known, the reader's own becomes hers and a
    // collaborator's carries their name.
    const QString reader = currentUserId();
    const bool readerChanged = reader != m_followedReader;
    const bool readerNamed = readerChanged && !reader.isEmpty();
    m_followedReader = reader;
    if (readerChanged)
        m_adoptedTranslations.clear();
    // The session stored at the first start, kept by an earlier version
    // without its account, names it once it resumes; a session signed in
    // since may be anyone's.
    if (EarlierWork::awaitsAccount() && m_auth && (!reader.isEmpty() || !m_auth->isStoredSession()))
        EarlierWork::settleAccount(m_auth->isStoredSession() ? reader : QString());
    // Another account's split on this profile stays theirs: the cache puts
    // it beside and holds this reader's own, which is shown, or none.
    if (BlockCache *cache = m_paper ? m_paper->cache() : nullptr; readerChanged && cache && cache->setReader(reader))
        m_paper->showCachedBlocks();
    // So do its translations, which the rows show only to it.
    if (readerChanged && m_translation)
        m_translation->setReader(reader);

    const JobContext open = isSharingIn(now) ? now : JobContext();
    const bool opens = open.isValid() && open != m_sharingOpenFor;
    m_sharingOpenFor = open;
    // Taken in before anything goes out: the reader's own object of the
    // paper from another machine would otherwise be written over.
    if (projectChanged || readerNamed || opens)
        restoreAfterSync();
    if (readerChanged)
        refreshBlocksOrigin();
    if (!opens)
        return;
    // Only what was held back goes out; work shared already stays where it
    // was shared. It goes as it would had the paper been opened now.
    for (Kind kind : { Kind::Blocks, Kind::Translations }) {
        const QString &paperId = throttle(kind).heldBack;
        if (!paperId.isEmpty() && paperId == cachedPaperId(kind))
            markPending(kind);
    }
}

void PaperSyncService::setShareIntervalMs(int ms)
{
    for (Throttle &t : m_throttles)
        t.timer.setInterval(ms);
}

QString PaperSyncService::kindName(Kind kind)
{
    return kind == Kind::Blocks ? u"blocks"_s : u"translations"_s;
}

QString PaperSyncService::paperDataId(
    const QString &projectId, const QString &paperId, const QString &kind, const QString &userId)
{
    const QString names = QStringList { projectId, paperId, kind, userId }.join(u'|');
    return QUuid::createUuidV5(SharingNamespace, names.toUtf8()).toString(QUuid::WithoutBraces);
}

QString PaperSyncService::currentProjectId() const
{
    return m_projects ? m_projects->currentId() : QString();
}

QString PaperSyncService::currentUserId() const
{
    return m_auth ? m_auth->userId() : QString();
}

bool PaperSyncService::readerKnown() const
{
    // Until the account is known, every object would pass for another
    // member's, the reader's own from another machine too.
    return !currentUserId().isEmpty();
}

qint64 PaperSyncService::pushLimitBytes() const
{
    return m_pushLimit ? m_pushLimit() : 0;
}

JobContext PaperSyncService::shareContext() const
{
    const bool signedIn = m_auth && m_auth->isAuthenticated();
    return JobContext(currentProjectId(), signedIn ? currentUserId() : QString());
}

bool PaperSyncService::isSharing() const
{
    return isSharingIn(shareContext());
}

// A share goes to its own project under its own author, so the role that
// counts is the one in that project, whichever is open when it is written.
bool PaperSyncService::isSharingIn(const JobContext &context) const
{
    return m_db && m_sync && context.isValid() && m_auth && m_auth->isAuthenticated()
        && m_auth->userId() == context.userId() && m_projects && m_projects->canWriteProject(context.projectId())
        && pushLimitBytes() > 0 && (!m_settings || m_settings->sharePaperData());
}

QString PaperSyncService::shownPaperId() const
{
    return m_paper ? m_paper->paperId() : QString();
}

void PaperSyncService::setNotice(std::function<QString()> text, const JobContext &about)
{
    // Of a paper or project already left: there is nowhere to say it.
    if (text && m_paper && (about.paperId() != shownPaperId() || about.projectId() != currentProjectId()))
        return;
    m_noticeAbout = text ? about : JobContext();
    m_translationsTakenIn = {};
    m_notice.set(std::move(text));
}

void PaperSyncService::dropNoticeAboutAnotherPaper()
{
    if (m_notice.isSet() && m_paper
        && (m_noticeAbout.paperId() != shownPaperId() || m_noticeAbout.projectId() != currentProjectId()))
        setNotice({});
}

void PaperSyncService::dismissNotice()
{
    setNotice({});
}

// ---- sharing ----

QString PaperSyncService::cachedPaperId(Kind kind) const
{
    if (kind == Kind::Blocks) {
        const BlockCache *cache = m_paper ? m_paper->cache() : nullptr;
        return cache ? cache->paperId() : QString();
    }
    const TranslationCache *cache = m_translation ? m_translation->cache() : nullptr;
    return cache ? cache->paperId() : QString();
}

void PaperSyncService::onContentChanged(Kind kind)
{
    const JobContext context = shareContext().forPaper(cachedPaperId(kind));
    if (!isSharingIn(context)) {
        // What a cache took in was made elsewhere, and is not held back here.
        if (!m_takingIn)
            holdBack(kind, context.paperId());
        return;
    }
    Throttle &t = throttle(kind);
    // The share below, or the one at the end of the interval, takes the
    // whole cache, and with it what was held back.
    t.heldBack.clear();
    t.pending = true;
    t.context = context;
    if (t.timer.isActive())
        return;
    t.pending = false;
    if (shareKind(kind, context))
        t.timer.start();
}

void PaperSyncService::onThrottleTimeout(Kind kind)
{
    Throttle &t = throttle(kind);
    if (!t.pending)
        return;
    t.pending = false;
    if (shareKind(kind, t.context))
        t.timer.start();
}

void PaperSyncService::markPending(Kind kind)
{
    const QString paperId = cachedPaperId(kind);
    const JobContext context = shareContext().forPaper(paperId);
    if (paperId.isEmpty())
        return;
    if (!isSharingIn(context))
        return holdBack(kind, paperId);
    Throttle &t = throttle(kind);
    t.heldBack.clear();
    t.pending = true;
    t.context = context;
    if (!t.timer.isActive())
        t.timer.start();
}

void PaperSyncService::holdBack(Kind kind, const QString &paperId)
{
    if (!paperId.isEmpty())
        throttle(kind).heldBack = paperId;
}

void PaperSyncService::flushKind(Kind kind)
{
    Throttle &t = throttle(kind);
    if (!t.pending)
        return;
    t.pending = false;
    t.timer.stop();
    shareKind(kind, t.context);
}

void PaperSyncService::flushPendingShares()
{
    for (Kind kind : { Kind::Blocks, Kind::Translations })
        flushKind(kind);
}

bool PaperSyncService::shareKind(Kind kind, const JobContext &context)
{
    ScopedMark mark("packing this paper's work to share");
    // A pull writes on a connection of its own: a share whose write meets the
    // object changed since its look looks again, and meets what came.
    constexpr int MostLooks = 4;
    for (int look = 0; look < MostLooks; ++look) {
        const std::optional<bool> shared = shareKindOnce(kind, context);
        if (shared)
            return *shared;
    }
    qWarning().noquote() << "PaperSyncService: the shared" << kindName(kind) << "of paper" << context.paperId()
                         << "kept changing while it was shared; tried again at the next share";
    return false;
}

std::optional<SyncObject> PaperSyncService::lookAtOwn(Kind kind, const JobContext &context) const
{
    SyncObject own;
    if (!m_db
        || !m_db->getObject(context.projectId(),
            paperDataId(context.projectId(), context.paperId(), kindName(kind), context.userId()), own))
        return std::nullopt;
    return own;
}

std::optional<bool> PaperSyncService::shareKindOnce(Kind kind, const JobContext &context)
{
    // Signed out, another account, or no longer allowed to write there: the
    // share has no place to go, and waits for sharing to open again.
    if (!isSharingIn(context)) {
        holdBack(kind, context.paperId());
        return false;
    }
    if (kind == Kind::Blocks) {
        BlockCache *cache = m_paper ? m_paper->cache() : nullptr;
        // A collaborator's split is theirs to share, not the reader's; a
        // cache on another paper holds none of the work that was meant.
        if (!cache || cache->paperId().isEmpty() || cache->paperId() != context.paperId() || !cache->origin().isEmpty()
            || cache->blocks().isEmpty() || !isReadersSplit(*cache, context))
            return false;
        const std::optional<SyncObject> own = lookAtOwn(kind, context);
        if (yieldToUnseenOwnSplit(context, own))
            return false;
        settleOwnShares(*cache, context, own);
        const Shared shared
            = shareObject(kind, context, cache->paperId(), cache->toJson(), int(cache->blocks().size()), own);
        if (shared.moved)
            return std::nullopt;
        cache->markShared(shared.rev);
        return !shared.rev.isEmpty();
    }
    TranslationCache *cache = m_translation ? m_translation->cache() : nullptr;
    if (!cache || cache->paperId().isEmpty() || cache->paperId() != context.paperId())
        return false;
    QJsonArray entries = PaperDataMerge::sortedEntries(cache->ownEntries());
    // What the reader shared of the paper before stays in the project, also
    // where the cache does not hold it: its file could not be read, and only
    // the work made since is in memory.
    const std::optional<SyncObject> own = lookAtOwn(kind, context);
    if (own && !own->deleted && own->updatedBy == context.userId()) {
        if (const std::optional<QJsonObject> payload = readPayload(own->data))
            entries = PaperDataMerge::unionEntries(payload->value("entries"_L1).toArray(), entries);
    }
    if (entries.isEmpty())
        return false;
    const QJsonObject payload { { "paperId"_L1, cache->paperId() }, { "entries"_L1, entries } };
    const Shared shared = shareObject(kind, context, cache->paperId(), payload, int(entries.size()), own);
    if (shared.moved)
        return std::nullopt;
    return !shared.rev.isEmpty();
}

PaperSyncService::Shared PaperSyncService::shareObject(Kind kind, const JobContext &context, const QString &paperId,
    const QJsonObject &payload, int n, const std::optional<SyncObject> &seen)
{
    const QString &userId = context.userId();
    const QString &projectId = context.projectId();
    const QString encoded = encodePayload(payload);
    const qint64 limit = std::min<qint64>(pushLimitBytes() / 2, MaxSharedChars);
    if (encoded.size() > limit) {
        qWarning() << "PaperSyncService: not sharing" << kindName(kind) << "for" << paperId << "-" << encoded.size()
                   << "chars exceeds the" << limit << "char limit";
        setNotice(
            [megabytes = encoded.size() / (1024 * 1024)] {
                return tr("This paper is too large to share (%1 MB); it stays on this machine.").arg(megabytes);
            },
            context.forPaper(paperId));
        return {};
    }
    const QString id = paperDataId(projectId, paperId, kindName(kind), userId);
    if (seen && !seen->deleted && seen->data.value("payload"_L1).toString() == encoded)
        return {};

    const QString updatedAt = nowUtc();
    // A share for a project left meanwhile waits there as a pending change
    // and goes out with that project's next cycle.
    switch (m_sync->putObjectOver(RowLook::of(seen), projectId, PaperDataType, id,
        sharedData(kind, context, paperId, encoded, n, updatedAt), false)) {
    case WriteLanding::Written:
        return { updatedAt, false };
    case WriteLanding::Moved:
        return { {}, true };
    case WriteLanding::Failed:
        break;
    }
    return {};
}

QJsonObject PaperSyncService::sharedData(Kind kind, const JobContext &context, const QString &paperId,
    const QString &encoded, int n, const QString &updatedAt) const
{
    return QJsonObject { { "paperId"_L1, paperId }, { "kind"_L1, kindName(kind) }, { "author"_L1, context.userId() },
        { "authorEmail"_L1, m_auth ? m_auth->userEmail() : QString() }, { "codec"_L1, PayloadCodec::Name },
        { "n"_L1, n }, { "payload"_L1, encoded }, { "updatedAt"_L1, updatedAt } };
}

bool PaperSyncService::isReadersSplit(const BlockCache &cache, const JobContext &context)
{
    return !cache.isUnowned() && (cache.account().isEmpty() || cache.account() == context.userId());
}

void PaperSyncService::settleOwnShares(
    BlockCache &cache, const JobContext &context, const std::optional<SyncObject> &own)
{
    // With no change of this machine's waiting to go, the stored copy is
    // what the server answered: the shares made before it are settled.
    if (own && !own->deleted && !m_db->isDirty(context.projectId(), own->id))
        cache.settleShares(BlockCache::blocksFromJson(decodePayload(own->data).value("blocks"_L1)));
}

bool PaperSyncService::isSharedFromHere(const QJsonObject &split) const
{
    BlockCache *cache = m_paper ? m_paper->cache() : nullptr;
    if (!cache)
        return false;
    const QString paperId = split.value("paperId"_L1).toString();
    const QString author = split.value("author"_L1).toString();
    const BlockList blocks = BlockCache::blocksFromJson(decodePayload(split).value("blocks"_L1));
    if (cache->paperId() == paperId && (cache->account().isEmpty() || cache->account() == author))
        return cache->wasSharedFromHere(blocks);
    return BlockCache::wasSharedFrom(cache->directory(), paperId, author, blocks);
}

bool PaperSyncService::yieldToUnseenOwnSplit(const JobContext &context, const std::optional<SyncObject> &looked)
{
    BlockCache *cache = m_paper ? m_paper->cache() : nullptr;
    if (!cache || !m_db || cache->paperId() != context.paperId() || !cache->origin().isEmpty()
        || cache->blocks().isEmpty() || !cache->unreadError().isEmpty() || !isReadersSplit(*cache, context))
        return false;
    if (!looked || looked->deleted || looked->updatedBy != context.userId())
        return false;
    const SyncObject &own = *looked;
    const QString &id = own.id;
    const QString rev = own.data.value("updatedAt"_L1).toString();
    const QJsonObject payload = decodePayload(own.data);
    const BlockList kept = BlockCache::blocksFromJson(payload.value("blocks"_L1));
    if (rev.isEmpty() || kept.isEmpty())
        return false;
    // The project holds this very split: it is seen now, and nothing is to choose.
    const QJsonArray here = BlockCache::blocksToJson(cache->blocks());
    const QJsonArray there = BlockCache::blocksToJson(kept);
    if (there == here) {
        cache->markShared(rev);
        return false;
    }
    // Shared from here, the server's answer lost or not heard yet: older
    // work of the reader, which the split made since replaces.
    if (cache->wasSharedFromHere(kept))
        return false;
    // The revision this split was made from was seen here; but where the
    // split is still that revision as it was and the project's differs,
    // another machine wrote in the same second. One packed in the same
    // second that holds another split (a restore) is no such revision.
    if (cache->recordsShared() && cache->isSharedRevision(rev, kept) && !cache->isAsShared())
        return false;
    // A file written before what was seen here was recorded cannot say
    // whether the project's split was shown here: the newer one stands, and
    // the other is listed.
    const bool unknown = !cache->recordsShared();
    if (unknown && ConflictMerge::localIsNewer(cache->savedAt().toString(Qt::ISODateWithMs), rev)) {
        const QJsonObject made = sharedData(Kind::Blocks, context, context.paperId(), encodePayload(cache->toJson()),
            int(cache->blocks().size()), nowUtc());
        if (!isListed(context, id, there)) {
            if (!m_db->keepAside(own, ConflictMerge::ReplacedThere, LostTo { made })) {
                m_sync->reportUnsavedWrite();
                return true;
            }
            m_sync->setAside()->reload();
        }
        const int count = int(kept.size());
        setNotice(
            [count] {
                return count == 1
                    ? tr("The split of this paper saved on this computer is newer than yours in the project (%n "
                         "paragraph): it is kept and shared. The project's split is listed under “Edits not saved”.",
                        nullptr, count)
                    : tr("The split of this paper saved on this computer is newer than yours in the project (%n "
                         "paragraphs): it is kept and shared. The project's split is listed under “Edits not saved”.",
                        nullptr, count);
            },
            context);
        return false;
    }
    // What the split here holds that the project lacks is kept where the
    // reader can restore it; a split that is still a version the project
    // held, unchanged here since, lacks nothing. One shared from here that
    // met the other at the server was listed there.
    // The project's split is a restore of the reader's, written over the
    // split shown here as it was shared. Made here, this list holds the
    // split it replaced; made on another machine, that machine's does.
    const QString restoredOver = own.data.value(SetAsideEdits::RestoredOver).toString();
    const bool overShown = cache->isAsShared() && !restoredOver.isEmpty() && restoredOver == cache->sharedRev();
    const QList<SetAsideEntry> entries
        = restoredOver.isEmpty() ? QList<SetAsideEntry>() : m_db->setAsideEntries(context.projectId());
    const bool restoredHere = std::any_of(entries.cbegin(), entries.cend(), [&](const SetAsideEntry &entry) {
        return entry.objectId == id && entry.reason == ConflictMerge::Overwritten
            && entry.data.value("updatedAt"_L1).toString() == restoredOver;
    });
    const bool listedAlready = !(overShown && restoredHere) && isListed(context, id, here);
    const bool listing = !cache->isAsShared() && !listedAlready;
    const bool listed = listing || listedAlready;
    const bool replacedByRestore = overShown && !restoredHere && !listed;
    // Restored here over a change made since the split shown was taken in:
    // the restore stands, and the change is what is listed.
    const bool restoredOverChange = restoredHere && listed && !overShown;
    // Neither given up nor shared: tried again at the next share.
    if (listing && !listSplitHere(*cache, context, id, own.data))
        return true;
    {
        const QScopedValueRollback takingIn(m_takingIn, true);
        cache->takeOwnShared(payload, rev);
    }
    m_paper->showCachedBlocks();
    if (listing)
        m_sync->setAside()->reload();
    const int count = int(kept.size());
    setNotice(
        [listed, unknown, replacedByRestore, restoredOverChange, count] {
            if (replacedByRestore)
                return count == 1 ? tr("Your split of this paper was replaced by one you restored on another machine "
                                       "(%n paragraph), shown now. The split it replaced is listed under “Edits not "
                                       "saved” on that machine.",
                           nullptr, count)
                                  : tr("Your split of this paper was replaced by one you restored on another machine "
                                       "(%n paragraphs), shown now. The split it replaced is listed under “Edits not "
                                       "saved” on that machine.",
                                      nullptr, count);
            if (restoredOverChange)
                return count == 1 ? tr("The split you restored (%n paragraph) is shown and kept in the project. The "
                                       "change you made since to the split shown before is listed under “Edits not "
                                       "saved”.",
                           nullptr, count)
                                  : tr("The split you restored (%n paragraphs) is shown and kept in the project. The "
                                       "change you made since to the split shown before is listed under “Edits not "
                                       "saved”.",
                                      nullptr, count);
            if (listed && unknown)
                return count == 1 ? tr("The project holds a newer split of yours for this paper (%n paragraph): it is "
                                       "kept and shown. The split saved on this computer is listed under “Edits not "
                                       "saved”.",
                           nullptr, count)
                                  : tr("The project holds a newer split of yours for this paper (%n paragraphs): it is "
                                       "kept and shown. The split saved on this computer is listed under “Edits not "
                                       "saved”.",
                                      nullptr, count);
            if (listed)
                return count == 1 ? tr("The project holds another split of yours for this paper (%n paragraph), not "
                                       "shown on this computer before: it is kept and shown. The split made here is "
                                       "listed under “Edits not saved”.",
                           nullptr, count)
                                  : tr("The project holds another split of yours for this paper (%n paragraphs), not "
                                       "shown on this computer before: it is kept and shown. The split made here is "
                                       "listed under “Edits not saved”.",
                                      nullptr, count);
            return count == 1 ? tr("Restored %n paragraph you shared in this project.", nullptr, count)
                              : tr("Restored %n paragraphs you shared in this project.", nullptr, count);
        },
        context);
    return true;
}

bool PaperSyncService::listSplitHere(
    const BlockCache &cache, const JobContext &context, const QString &objectId, const QJsonObject &lostTo)
{
    SyncObject made;
    made.id = objectId;
    made.projectId = context.projectId();
    made.type = PaperDataType;
    made.updatedBy = context.userId();
    made.data = sharedData(
        Kind::Blocks, context, context.paperId(), encodePayload(cache.toJson()), int(cache.blocks().size()), nowUtc());
    made.updatedAt = made.data.value("updatedAt"_L1).toString();
    if (m_db->keepAside(made, ConflictMerge::LostHere, LostTo { lostTo }))
        return true;
    if (m_sync)
        m_sync->reportUnsavedWrite();
    return false;
}

bool PaperSyncService::isListed(const JobContext &context, const QString &objectId, const QJsonArray &split) const
{
    const QList<SetAsideEntry> entries = m_db->setAsideEntries(context.projectId());
    return std::any_of(entries.cbegin(), entries.cend(), [&](const SetAsideEntry &entry) {
        return entry.objectId == objectId && !entry.deleted
            && BlockCache::blocksToJson(BlockCache::blocksFromJson(decodePayload(entry.data).value("blocks"_L1)))
            == split;
    });
}

// ---- restoring ----

PaperSyncService::Authorship PaperSyncService::authorshipOf(const PaperDataIndexRow &row) const
{
    // The author field is written by whoever wrote the object: only the id
    // derived from the author, stored under the writer the server stamped,
    // credits the object to that author, the reader or a collaborator.
    const QString userId = currentUserId();
    SyncObject object;
    const bool stored = m_db && m_db->getObject(row.projectId, row.objectId, object);
    if (stored && !row.author.isEmpty() && object.updatedBy == row.author
        && row.objectId == paperDataId(row.projectId, row.paperId, row.kind, row.author))
        return !userId.isEmpty() && row.author == userId ? Authorship::Own : Authorship::Collaborator;
    qWarning().noquote() << "PaperSyncService: ignoring shared" << row.kind << "of paper" << row.paperId << "- object"
                         << row.objectId << "names"
                         << (!userId.isEmpty() && row.author == userId ? u"you"_s : row.author)
                         << "as author but was written by"
                         << (object.updatedBy.isEmpty() ? u"an unknown member"_s : object.updatedBy);
    return Authorship::Forged;
}

QString PaperSyncService::collaboratorLabel(const PaperDataIndexRow &row) const
{
    // The e-mail in the object is the writer's own claim: the project's
    // member list, when known, names the author instead.
    const QVariantList members = m_projects ? m_projects->members() : QVariantList();
    for (const QVariant &m : members) {
        const QVariantMap member = m.toMap();
        if (member.value(u"userId"_s).toString() == row.author) {
            const QString email = member.value(u"email"_s).toString();
            return email.isEmpty() ? tr("a collaborator") : email;
        }
    }
    if (!members.isEmpty())
        return tr("a collaborator");
    return row.authorEmail.isEmpty() ? tr("a collaborator") : row.authorEmail;
}

QJsonObject PaperSyncService::loadPayload(const PaperDataIndexRow &row) const
{
    SyncObject object;
    if (!m_db || !m_db->getObject(row.projectId, row.objectId, object) || object.deleted)
        return {};
    const QJsonObject payload = decodePayload(object.data);
    if (payload.isEmpty())
        qWarning().noquote() << "PaperSyncService: shared" << row.kind << "of paper" << row.paperId << "(object"
                             << row.objectId + u") could not be read; nothing adopted"_s;
    return payload;
}

bool PaperSyncService::restoreBlocks(const QString &paperId)
{
    BlockCache *cache = m_paper ? m_paper->cache() : nullptr;
    if (!cache || paperId.isEmpty() || cache->paperId() != paperId)
        return false;
    const QString projectId = currentProjectId();
    if (projectId.isEmpty() || !m_db)
        return false;
    // Local work wins; where it would be shared over the reader's own split
    // in the project that this machine never showed, it gives way to that.
    // A split of nobody known is no reader's work: the project's split is
    // shown in its place, and it stays beside (and, where the reader's own
    // takes its place, listed).
    if (cache->isLoaded() && !cache->blocks().isEmpty() && cache->origin().isEmpty() && !cache->isUnowned()) {
        const JobContext context = shareContext().forPaper(paperId);
        return isSharingIn(context) && yieldToUnseenOwnSplit(context, lookAtOwn(Kind::Blocks, context));
    }

    std::optional<PaperDataIndexRow> own;
    std::optional<PaperDataIndexRow> newest;
    for (const PaperDataIndexRow &row : m_db->paperDataIndex(projectId, paperId, kindName(Kind::Blocks))) {
        if (row.n <= 0)
            continue;
        const Authorship authorship = authorshipOf(row);
        if (authorship == Authorship::Own) {
            own = row;
            break;
        }
        if (authorship == Authorship::Collaborator && !newest)
            newest = row;
    }
    const std::optional<PaperDataIndexRow> chosen = own ? own : newest;
    if (!chosen)
        return false;
    const bool isOwn = own.has_value();
    // Work on this profile, whoever's, stands over a collaborator's.
    if (!isOwn && cache->isUnowned())
        return false;
    const bool named = readerKnown();
    const QString label = isOwn ? QString() : collaboratorLabel(*chosen);
    const JobContext context(projectId, currentUserId(), paperId);
    const QJsonObject payload = loadPayload(*chosen);
    // The earlier version's split of nobody known may be hers: where her own
    // from the project takes its place, she can take it back from the list.
    const QJsonArray here = BlockCache::blocksToJson(cache->blocks());
    const QJsonArray there = BlockCache::blocksToJson(BlockCache::blocksFromJson(payload.value("blocks"_L1)));
    const bool listed = isOwn && cache->isUnowned() && !here.isEmpty() && !there.isEmpty() && here != there;
    if (listed && !isListed(context, chosen->objectId, here)) {
        SyncObject lostTo;
        m_db->getObject(projectId, chosen->objectId, lostTo);
        if (!listSplitHere(*cache, context, chosen->objectId, lostTo.data))
            return false;
        if (m_sync)
            m_sync->setAside()->reload();
    }
    bool adopted = false;
    {
        const QScopedValueRollback takingIn(m_takingIn, true);
        adopted = cache->adoptShared(payload, isOwn ? QString() : chosen->author, label, chosen->updatedAt);
    }
    if (!adopted)
        return false;
    const int count = int(cache->blocks().size());
    // English has one form for one paragraph and another for the rest; the
    // catalogue gives each language its own forms of both.
    setNotice(
        [isOwn, named, listed, count, label] {
            if (listed)
                return count == 1
                    ? tr("Showing your split of this paper from the project (%n paragraph). The split an earlier "
                         "version saved on this computer names no account: it is kept, and listed under “Edits not "
                         "saved”.",
                        nullptr, count)
                    : tr("Showing your split of this paper from the project (%n paragraphs). The split an earlier "
                         "version saved on this computer names no account: it is kept, and listed under “Edits not "
                         "saved”.",
                        nullptr, count);
            if (isOwn)
                return count == 1 ? tr("Restored %n paragraph you segmented on another machine.", nullptr, count)
                                  : tr("Restored %n paragraphs you segmented on another machine.", nullptr, count);
            if (!named)
                return count == 1 ? tr("Using %n paragraph shared in this project.", nullptr, count)
                                  : tr("Using %n paragraphs shared in this project.", nullptr, count);
            return (count == 1 ? tr("Using %n paragraph segmented by %1.", nullptr, count)
                               : tr("Using %n paragraphs segmented by %1.", nullptr, count))
                .arg(label);
        },
        context);
    return true;
}

int PaperSyncService::restoreTranslations(const QString &paperId)
{
    TranslationCache *cache = m_translation ? m_translation->cache() : nullptr;
    if (!cache || paperId.isEmpty() || cache->paperId() != paperId)
        return 0;
    const QString projectId = currentProjectId();
    if (projectId.isEmpty() || !m_db)
        return 0;

    std::optional<PaperDataIndexRow> own;
    std::optional<PaperDataIndexRow> collaborator;
    for (const PaperDataIndexRow &row : m_db->paperDataIndex(projectId, paperId, kindName(Kind::Translations))) {
        if (row.n < 1)
            continue;
        const Authorship authorship = authorshipOf(row);
        if (authorship == Authorship::Own) {
            if (!own)
                own = row;
        } else if (authorship == Authorship::Collaborator && !collaborator) {
            // While a collaborator's split is shown, only their translations fit it.
            if (m_blocksOrigin.isEmpty() || m_blocksOrigin == row.author)
                collaborator = row;
        }
    }
    // The reader's own first: a collaborator's entries only fill what is
    // left, so the notice can tell the reader's own work, restored, from
    // what the project adds. It counts paragraphs that now show a
    // translation they did not have: entries in another language, or beside
    // the reader's own, show nowhere and are not news.
    // What was shown credited to nobody and turns out the reader's own is
    // restored too.
    const int ownBefore = m_translation->paragraphsWithCachedTranslation(true);
    int added = 0;
    if (own)
        added += adoptTranslationRow(*own, true);
    const int shownAfterOwn = m_translation->paragraphsWithCachedTranslation();
    if (collaborator)
        added += adoptTranslationRow(*collaborator, false);
    int restored = m_translation->paragraphsWithCachedTranslation(true) - ownBefore;
    int pickedUp = m_translation->paragraphsWithCachedTranslation() - shownAfterOwn;
    // With this computer's saved translations unread, the reader's own from
    // the project may well have been made here.
    const bool ownMayBeFromHere = cache->isFileUnread();
    if (restored > 0 || pickedUp > 0) {
        const JobContext about(projectId, currentUserId(), paperId);
        if (m_translationsTakenIn.about == about) {
            restored += m_translationsTakenIn.restored;
            pickedUp += m_translationsTakenIn.pickedUp;
        }
        setNotice(
            [restored, pickedUp, ownMayBeFromHere] {
                QStringList said;
                if (restored > 0 && ownMayBeFromHere)
                    said << (restored == 1
                            ? tr("Restored %n translated paragraph you shared in this project.", nullptr, restored)
                            : tr("Restored %n translated paragraphs you shared in this project.", nullptr, restored));
                else if (restored > 0)
                    said << (restored == 1
                            ? tr("Restored %n translated paragraph from your other machine.", nullptr, restored)
                            : tr("Restored %n translated paragraphs from your other machine.", nullptr, restored));
                if (pickedUp > 0)
                    said << (pickedUp == 1
                            ? tr("Picked up %n translated paragraph already done in this project.", nullptr, pickedUp)
                            : tr(
                                "Picked up %n translated paragraphs already done in this project.", nullptr, pickedUp));
                // One line each, as the pane sets its notices apart: no joint to word per language.
                return said.join(u'\n');
            },
            about);
        if (m_noticeAbout == about)
            m_translationsTakenIn = { about, restored, pickedUp };
    }
    return added;
}

int PaperSyncService::adoptTranslationRow(const PaperDataIndexRow &row, bool own)
{
    TranslationCache *cache = m_translation ? m_translation->cache() : nullptr;
    if (!cache)
        return 0;
    // A merge with the reader's other machine keeps the packing time of the
    // newer side but holds more entries: the count tells the versions apart.
    const std::pair<QString, int> version(row.updatedAt, row.n);
    const auto seen = m_adoptedTranslations.constFind(row.objectId);
    if (seen != m_adoptedTranslations.constEnd() && *seen == version)
        return 0;
    m_adoptedTranslations.insert(row.objectId, version);
    const QString contributor
        = own ? QString() : (readerKnown() ? collaboratorLabel(row) : TranslationCache::unattributed());
    const QScopedValueRollback takingIn(m_takingIn, true);
    return cache->adoptShared(loadPayload(row).value("entries"_L1).toArray(), contributor);
}

void PaperSyncService::restoreAfterSync()
{
    ScopedMark mark("taking in what a sync brought");
    const QString paperId = m_paper ? m_paper->paperId() : QString();
    if (paperId.isEmpty())
        return;
    if (restoreBlocks(paperId)) {
        m_paper->applyCachedBlocks();
        refreshBlocksOrigin();
    }
    if (restoreTranslations(paperId) > 0 && m_translation)
        m_translation->refreshFromCache();
}

void PaperSyncService::onPaperCacheReady(const QString &paperId)
{
    dropNoticeAboutAnotherPaper();
    restoreBlocks(paperId);
    refreshBlocksOrigin();
    markPending(Kind::Blocks);
}

void PaperSyncService::onTranslationCacheReady(const QString &paperId)
{
    dropNoticeAboutAnotherPaper();
    if (paperId != m_translationPaperId) {
        m_translationPaperId = paperId;
        m_adoptedTranslations.clear();
    }
    restoreTranslations(paperId);
    markPending(Kind::Translations);
}

void PaperSyncService::refreshBlocksOrigin()
{
    BlockCache *cache = m_paper ? m_paper->cache() : nullptr;
    const QString origin = cache ? cache->origin() : QString();
    // Until the reader is known, the author may be the reader herself.
    const bool named = origin.isEmpty() || readerKnown();
    QString label;
    if (!named)
        label = tr("shared in this project");
    else if (!origin.isEmpty())
        label = cache->originLabel().isEmpty() ? tr("a collaborator") : cache->originLabel();
    if (origin == m_blocksOrigin && label == m_blocksOriginLabel && named == m_blocksOriginNamed)
        return;
    if (origin.isEmpty())
        setNotice({});
    m_blocksOrigin = origin;
    m_blocksOriginLabel = label;
    m_blocksOriginNamed = named;
    Q_EMIT stateChanged();
}
