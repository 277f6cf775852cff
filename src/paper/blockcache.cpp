#include "paper/blockcache.h"

#include "core/activitymarks.h"
#include "core/atomicjsonfile.h"
#include "core/earlierwork.h"
#include "core/jsonint.h"
#include "core/paperid.h"
#include "core/unsavedwork.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStandardPaths>

#include <cmath>

namespace {

using namespace Qt::StringLiterals;

double jsonNumber(const QJsonValue &value)
{
    const double d = value.isDouble() ? value.toDouble() : 0.0;
    return std::isfinite(d) ? d : 0.0;
}

Block blockFromJson(const QJsonObject &o)
{
    Block b;
    b.id = jsonInt(o.value("id"_L1)).value_or(0);
    b.ord = jsonInt(o.value("ord"_L1)).value_or(b.id);
    b.page = jsonInt(o.value("page"_L1)).value_or(0);
    const int kind = jsonInt(o.value("kind"_L1)).value_or(Block::Paragraph);
    b.kind = Block::isKnownKind(kind) ? kind : Block::Paragraph;
    b.text = o.value("text"_L1).toString();
    const QJsonValue box = o.value("bbox"_L1);
    if (box.isArray()) {
        const QJsonArray a = box.toArray();
        if (a.size() == 4)
            b.bbox = QRectF(jsonNumber(a.at(0)), jsonNumber(a.at(1)), jsonNumber(a.at(2)), jsonNumber(a.at(3)));
    }
    const QJsonValue srcVis = o.value("srcVis"_L1);
    b.sourceVisible = srcVis.isBool() ? srcVis.toBool() : true;
    const QJsonValue transVis = o.value("transVis"_L1);
    b.translationVisible = transVis.isBool() ? transVis.toBool() : true;
    return b;
}

QJsonObject blockToJson(const Block &b)
{
    QJsonObject o {
        { "id"_L1, b.id },
        { "ord"_L1, b.ord },
        { "page"_L1, b.page },
        { "kind"_L1, b.kind },
        { "text"_L1, b.text },
        { "bbox"_L1, QJsonArray { b.bbox.x(), b.bbox.y(), b.bbox.width(), b.bbox.height() } },
    };
    if (!b.sourceVisible)
        o.insert("srcVis"_L1, false);
    if (!b.translationVisible)
        o.insert("transVis"_L1, false);
    return o;
}

BlockCache::Content contentOf(const QJsonObject &o)
{
    BlockCache::Content content;
    content.paperId = o.value("paperId"_L1).toString();
    content.blocks = BlockCache::blocksFromJson(o.value("blocks"_L1));
    content.origin = o.value("origin"_L1).toString();
    content.originLabel = o.value("originLabel"_L1).toString();
    content.originRev = o.value("originRev"_L1).toString();
    content.sharedRev = o.value("sharedRev"_L1).toString();
    content.sharedDigest = o.value("sharedDigest"_L1).toString();
    content.asShared = o.value("asShared"_L1).toBool();
    content.recordsShared = o.contains("sharedRev"_L1);
    for (const QJsonValue &v : o.value("sharedHere"_L1).toArray())
        content.sharedHere.append(v.toString());
    content.account = o.value("account"_L1).toString();
    // Written by an earlier version, which named no account.
    if (!o.contains("account"_L1)) {
        content.account = EarlierWork::account();
        content.unowned = content.account.isEmpty();
    }
    content.otherAccounts = o.value("otherAccounts"_L1).toObject();
    return content;
}

// One account's split as the file holds it; the paper id and the other
// accounts' splits are the file's own.
QJsonObject contentToJson(const BlockCache::Content &content)
{
    QJsonObject o { { "blocks"_L1, BlockCache::blocksToJson(content.blocks) } };
    if (!content.origin.isEmpty()) {
        o.insert("origin"_L1, content.origin);
        o.insert("originLabel"_L1, content.originLabel);
        o.insert("originRev"_L1, content.originRev);
    }
    // Written also when empty: a file without it cannot say what was seen.
    if (content.recordsShared)
        o.insert("sharedRev"_L1, content.sharedRev);
    if (!content.sharedDigest.isEmpty())
        o.insert("sharedDigest"_L1, content.sharedDigest);
    if (content.asShared)
        o.insert("asShared"_L1, true);
    if (!content.sharedHere.isEmpty())
        o.insert("sharedHere"_L1, QJsonArray::fromStringList(content.sharedHere));
    // Written also when empty (made while no account was known); left out for
    // a split of nobody known, as the earlier version left it.
    if (!content.unowned)
        o.insert("account"_L1, content.account);
    return o;
}

} // namespace

BlockCache::BlockCache(QObject *parent)
    : QObject(parent)
    , m_directory(AtomicJsonFile::cacheDirectory("blocks"_L1))
{
    m_writeTimer.setSingleShot(true);
    m_writeTimer.setInterval(WriteDelayMs);
    connect(&m_writeTimer, &QTimer::timeout, this, &BlockCache::writeNow);
}

BlockCache::~BlockCache()
{
    // Receivers may be half torn down by now, so this last write announces nothing.
    const QSignalBlocker quiet(this);
    if (m_writeTimer.isActive()) {
        m_writeTimer.stop();
        writeFile();
    }
    retryLeftovers();
    for (auto it = m_leftovers.cbegin(); it != m_leftovers.cend(); ++it)
        qWarning("BlockCache: the split of %s is not written: neither its file nor a file beside it can be written "
                 "now",
            qUtf8Printable(it.key()));
}

void BlockCache::switchTo(const QString &paperId)
{
    if (beginSwitch(paperId))
        load();
}

bool BlockCache::beginSwitch(const QString &paperId)
{
    QString next = paperId;
    if (!next.isEmpty() && !isValidPaperId(next)) {
        qWarning("BlockCache: refusing paper id %s", qUtf8Printable(next.left(80)));
        next.clear();
    }
    if (next == m_paperId)
        return m_awaitingRead;

    {
        ScopedMark mark("writing the paragraph cache");
        if (m_writeTimer.isActive()) {
            m_writeTimer.stop();
            writeNow();
        }
    }
    // A split that no file takes stays in memory for its paper, and comes
    // back when it is read again.
    if (!m_paperId.isEmpty() && m_trouble.isOnlyInMemory())
        m_leftovers.insert(m_paperId, fileObject());
    if (!m_paperId.isEmpty())
        Q_EMIT aboutToSwitch(m_paperId);

    m_paperId = next;
    resetState();
    m_awaitingRead = !m_paperId.isEmpty();
    return m_awaitingRead;
}

bool BlockCache::finishSwitch(const QString &paperId, const FileRead &read)
{
    if (!m_awaitingRead || paperId != m_paperId)
        return false;
    m_awaitingRead = false;
    take(read);
    return true;
}

qint64 BlockCache::fileSize(const QString &paperId) const
{
    if (!isValidPaperId(paperId))
        return 0;
    return QFileInfo(m_directory + u'/' + paperId + ".json"_L1).size();
}

void BlockCache::setBlocks(const BlockList &blocks)
{
    // A split given now is newer than the file still being read.
    m_awaitingRead = false;
    // A reader not known yet edits what is shown, which stays whose it was.
    // A known one makes her own split of what another's (or nobody known's)
    // was: that one stays beside, for the reader it belongs to.
    if (!m_reader.isEmpty()) {
        if (m_unowned || (!m_account.isEmpty() && m_account != m_reader))
            keepHeldBeside();
        m_account = m_reader;
        m_unowned = false;
    }
    m_blocks = blocks;
    m_loaded = true;
    m_savedAt = QDateTime::currentDateTimeUtc();
    m_origin.clear();
    m_originLabel.clear();
    m_originRev.clear();
    m_localWork = true;
    // Made from what was seen: the revision it descends from stays.
    m_asShared = false;
    scheduleWrite();
}

void BlockCache::setBlocks(const BlockList &blocks, quint64 madeFrom)
{
    if (madeFrom != m_generation) {
        m_sharedRev.clear();
        m_sharedDigest.clear();
    }
    setBlocks(blocks);
}

void BlockCache::updateBlocks(const BlockList &blocks)
{
    m_awaitingRead = false;
    m_blocks = blocks;
    m_loaded = true;
    m_savedAt = QDateTime::currentDateTimeUtc();
    m_asShared = false;
    scheduleWrite();
}

void BlockCache::updateBlocks(const BlockList &blocks, quint64 madeFrom)
{
    if (madeFrom != m_generation)
        setBlocks(blocks, madeFrom);
    else
        updateBlocks(blocks);
}

bool BlockCache::canTakeShared()
{
    // The reader's own split may be in the file not yet read: writing the
    // shared one now would replace it unseen.
    if (m_paperId.isEmpty() || m_awaitingRead)
        return false;
    return m_unreadError.isEmpty() || readUnreadFileAgain() != AtomicJsonFile::ReadState::Unreadable;
}

bool BlockCache::adoptShared(
    const QJsonObject &payload, const QString &origin, const QString &originLabel, const QString &originRev)
{
    if (!canTakeShared())
        return false;
    // The reader's own split always wins over a shared one; one of nobody
    // known goes beside.
    if (m_loaded && !m_blocks.isEmpty() && m_localWork && !m_unowned)
        return false;
    if (!m_blocks.isEmpty() && m_origin == origin && m_originRev == originRev && !originRev.isEmpty())
        return false;
    const BlockList shared = blocksFromJson(payload.value("blocks"_L1));
    if (shared.isEmpty())
        return false;
    takeShared(shared, origin, originLabel, originRev);
    return true;
}

bool BlockCache::takeOwnShared(const QJsonObject &payload, const QString &rev)
{
    // An unread file may hold a split the caller never saw: it is not read
    // again here, under a decision made without it.
    if (m_paperId.isEmpty() || m_awaitingRead || !m_unreadError.isEmpty())
        return false;
    const BlockList shared = blocksFromJson(payload.value("blocks"_L1));
    if (shared.isEmpty())
        return false;
    takeShared(shared, QString(), QString(), rev);
    return true;
}

void BlockCache::takeShared(
    const BlockList &blocks, const QString &origin, const QString &originLabel, const QString &rev)
{
    // A split of nobody known stays for the reader who has none of her own.
    if (m_unowned)
        keepHeldBeside();
    m_unowned = false;
    m_blocks = blocks;
    m_loaded = true;
    m_origin = origin;
    m_originLabel = originLabel;
    m_originRev = rev;
    m_localWork = origin.isEmpty();
    // Seen here, whoever it turns out to be of: a reader not yet named who
    // splits the paper again has seen her own split.
    m_sharedRev = rev;
    m_sharedDigest = digest(blocks);
    m_asShared = true;
    m_recordsShared = true;
    // Taken from the project: what was shared from here before is older.
    m_sharedHere.clear();
    m_account = m_reader;
    m_savedAt = QDateTime::currentDateTimeUtc();
    ++m_generation;
    m_writeTimer.stop();
    writeNow();
}

void BlockCache::markShared(const QString &rev)
{
    if (m_paperId.isEmpty() || rev.isEmpty() || (m_sharedRev == rev && m_asShared))
        return;
    m_sharedRev = rev;
    m_asShared = true;
    m_recordsShared = true;
    const QString shared = digest(m_blocks);
    m_sharedDigest = shared;
    // Every share not seen answered may still come back as the project's
    // copy, however many were made offline: none is rolled out.
    m_sharedHere.removeAll(shared);
    m_sharedHere.append(shared);
    // A waiting write takes it along; the split itself did not change, so
    // there is nothing to announce.
    if (!m_writeTimer.isActive())
        writeFile();
}

void BlockCache::settleShares(const BlockList &answered)
{
    // The server holds the answered copy, or one of another machine's seen
    // since: the shares before it were replaced there.
    const qsizetype at = m_sharedHere.indexOf(digest(answered));
    if (at > 0)
        m_sharedHere.remove(0, at);
    else if (at < 0)
        m_sharedHere.clear();
}

bool BlockCache::isSharedRevision(const QString &rev, const BlockList &blocks) const
{
    // A file of the previous version knows the revision by its time alone.
    return !rev.isEmpty() && rev == m_sharedRev && (m_sharedDigest.isEmpty() || m_sharedDigest == digest(blocks));
}

bool BlockCache::setReader(const QString &account)
{
    if (account == m_reader)
        return false;
    m_reader = account;
    bool changed = false;
    if (!m_paperId.isEmpty() && !m_awaitingRead && m_loaded && !account.isEmpty()) {
        // The last edit of the account leaving goes to the file as that
        // account's; it is announced to nobody, as nobody is there to share it.
        if (m_writeTimer.isActive()) {
            m_writeTimer.stop();
            writeFile();
        }
        changed = keepOtherAccountBeside();
    }
    Q_EMIT readerChanged();
    return changed;
}

void BlockCache::keepHeldBeside()
{
    if (!m_blocks.isEmpty())
        m_otherAccounts.insert(m_unowned ? QString() : m_account, contentToJson(held()));
}

bool BlockCache::keepOtherAccountBeside()
{
    // An earlier version's split whose account the profile learned since.
    if (m_unowned && !EarlierWork::account().isEmpty()) {
        m_account = EarlierWork::account();
        m_unowned = false;
    }
    if (m_reader.isEmpty() || (m_account == m_reader && !m_unowned))
        return false;
    // Nobody's known: shown to a reader who has no split of her own here.
    if (m_unowned && !m_otherAccounts.contains(m_reader))
        return false;
    // Made before any account was known here: the first one to read it
    // takes it up.
    if (!m_unowned && m_account.isEmpty()) {
        m_account = m_reader;
        return false;
    }
    keepHeldBeside();
    QJsonObject own = m_otherAccounts.take(m_reader).toObject();
    // The earlier version's split kept beside is shown to a reader with none
    // of her own, unless the profile has learned it is another's.
    if (own.isEmpty() && m_otherAccounts.contains(QString())) {
        const Content earlier = contentOf(m_otherAccounts.value(QString()).toObject());
        if (earlier.unowned || earlier.account == m_reader)
            own = m_otherAccounts.take(QString()).toObject();
    }
    Content mine = own.isEmpty() ? Content() : contentOf(own);
    mine.paperId = m_paperId;
    if (!mine.unowned)
        mine.account = m_reader;
    mine.savedAt = m_savedAt;
    mine.otherAccounts = m_otherAccounts;
    set(mine);
    return true;
}

BlockCache::Content BlockCache::held() const
{
    Content content;
    content.paperId = m_paperId;
    content.blocks = m_blocks;
    content.origin = m_origin;
    content.originLabel = m_originLabel;
    content.originRev = m_originRev;
    content.sharedRev = m_sharedRev;
    content.sharedDigest = m_sharedDigest;
    content.asShared = m_asShared;
    content.recordsShared = m_recordsShared;
    content.sharedHere = m_sharedHere;
    content.account = m_account;
    content.unowned = m_unowned;
    content.savedAt = m_savedAt;
    content.otherAccounts = m_otherAccounts;
    return content;
}

QString BlockCache::digest(const BlockList &blocks)
{
    const QByteArray json = QJsonDocument(blocksToJson(blocks)).toJson(QJsonDocument::Compact);
    return QString::fromLatin1(QCryptographicHash::hash(json, QCryptographicHash::Sha1).toHex());
}

bool BlockCache::wasSharedFrom(
    const QString &directory, const QString &paperId, const QString &account, const BlockList &blocks)
{
    const FileRead read = readFile(directory, paperId);
    if (!read.isRead())
        return false;
    QStringList sharedHere = read.content.sharedHere;
    if (!read.content.account.isEmpty() && read.content.account != account)
        sharedHere = contentOf(read.content.otherAccounts.value(account).toObject()).sharedHere;
    return sharedHere.contains(digest(blocks));
}

void BlockCache::remove()
{
    m_writeTimer.stop();
    const QJsonObject others = m_otherAccounts;
    resetState();
    const QString path = filePath();
    if (path.isEmpty())
        return;
    if (others.isEmpty()) {
        // A split held beside the file would come back at the next read.
        for (const QString &side : HeldWork::chainOf(path))
            QFile::remove(side);
        QFile::remove(path);
        return;
    }
    // Only the reader's split goes; the other accounts' stay in the file.
    m_otherAccounts = others;
    writeFile();
}

void BlockCache::flush()
{
    if (!m_writeTimer.isActive())
        return;
    ScopedMark mark("writing the paragraph cache");
    m_writeTimer.stop();
    writeNow();
}

QJsonObject BlockCache::toJson() const
{
    return QJsonObject { { "paperId"_L1, m_paperId }, { "blocks"_L1, blocksToJson(m_blocks) } };
}

QString BlockCache::filePath() const
{
    if (!isValidPaperId(m_paperId))
        return {};
    return m_directory + u'/' + m_paperId + ".json"_L1;
}

std::optional<BlockCache::Content> BlockCache::parse(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return contentOf(doc.object());
}

BlockList BlockCache::blocksFromJson(const QJsonValue &array)
{
    BlockList blocks;
    if (!array.isArray())
        return blocks;
    const QJsonArray a = array.toArray();
    blocks.reserve(a.size());
    for (const QJsonValue &v : a) {
        Block b = blockFromJson(v.toObject());
        if (!b.text.isEmpty())
            blocks.append(std::move(b));
    }
    return blocks;
}

QJsonArray BlockCache::blocksToJson(const BlockList &blocks)
{
    QJsonArray a;
    for (const Block &b : blocks)
        a.append(blockToJson(b));
    return a;
}

AtomicJsonFile::ReadResult BlockCache::readJson(const QString &path)
{
    return AtomicJsonFile::requireLists(
        AtomicJsonFile::readObject(path, "BlockCache", MaxFileBytes), path, "BlockCache", { "blocks"_L1 });
}

BlockCache::FileRead BlockCache::readFile(const QString &directory, const QString &paperId)
{
    if (!isValidPaperId(paperId))
        return {};
    const QString path = directory + u'/' + paperId + ".json"_L1;
    // A split made in an earlier run while the file refused it waits beside
    // it; the side files first, for a take-in ends by removing them after
    // the file's write.
    const QList<HeldWork::Link> chain = HeldWork::readChain(path, &BlockCache::readJson);
    AtomicJsonFile::ReadResult file = readJson(path);
    FileRead read;
    if (file.isRead()) {
        read.content = contentOf(file.object);
        // Copied or renamed by hand: it is not this paper's split.
        if (!read.content.paperId.isEmpty() && read.content.paperId != paperId) {
            file = AtomicJsonFile::setAside(path, "BlockCache", u"it names another paper"_s);
            read.content = {};
        }
    }
    read.state = file.state;
    read.error = file.error;
    if (read.isRead()) {
        read.content.savedAt = QFileInfo(path).lastModified().toUTC();
        read.ledger.readFile(file.object);
    }
    // The split in a file that could not be read is not known: what waits
    // beside it stays there until it is.
    if (file.isUnreadable())
        return read;
    const QList<HeldWork::Link> held = HeldWork::notTakenIn(chain, read.ledger, path, "BlockCache");
    // Each side file holds the whole split as it was then: the newest that
    // reads is the reader's latest.
    const HeldWork::Link *newest = nullptr;
    const bool laid
        = HeldWork::overlayRead(held, read.ledger, [&newest](const HeldWork::Link &link) { newest = &link; });
    if (newest) {
        read.content = contentOf(newest->read.object);
        read.content.paperId = paperId;
        read.content.savedAt = QFileInfo(newest->path).lastModified().toUTC();
        read.state = AtomicJsonFile::ReadState::Read;
        read.error.clear();
    }
    if (const HeldWork::Link *unread = HeldWork::firstUnread(held)) {
        read.heldUnreadPath = unread->path;
        read.heldUnreadError = unread->read.error;
    } else {
        read.heldTaken = laid;
    }
    return read;
}

void BlockCache::load()
{
    ScopedMark mark("reading the paragraph cache");
    m_awaitingRead = false;
    take(readFile(m_directory, m_paperId));
}

void BlockCache::take(const FileRead &read)
{
    m_ledger = read.ledger;
    if (read.isRead())
        apply(read.content);
    else if (read.state == AtomicJsonFile::ReadState::Unreadable)
        m_unreadError = read.error;
    if (!read.heldUnreadPath.isEmpty())
        setTrouble({ HeldWork::Trouble::Kind::HeldUnread, read.heldUnreadPath, read.heldUnreadError });
    // Into the file, and the side files away, once it takes the write.
    if (read.heldTaken)
        scheduleWrite();
    if (const auto left = m_leftovers.constFind(m_paperId); left != m_leftovers.cend()) {
        Content content = contentOf(*left);
        content.savedAt = QDateTime::currentDateTimeUtc();
        apply(content);
        m_leftovers.erase(left);
        scheduleWrite();
        reportUnsaved();
    }
}

AtomicJsonFile::ReadState BlockCache::readUnreadFileAgain()
{
    ScopedMark mark("reading the paragraph cache");
    const FileRead read = readFile(m_directory, m_paperId);
    switch (read.state) {
    case AtomicJsonFile::ReadState::Unreadable:
        qWarning("BlockCache: the split in memory is not written over %s, which cannot be read now",
            qUtf8Printable(filePath()));
        m_unreadError = read.error;
        break;
    case AtomicJsonFile::ReadState::Read:
        // The saved split is the reader's, with the paragraphs they mended
        // and hid: it stays, and the one in memory gives way to it.
        m_writeTimer.stop();
        m_unreadError.clear();
        take(read);
        break;
    case AtomicJsonFile::ReadState::Absent:
    case AtomicJsonFile::ReadState::Damaged:
        m_unreadError.clear();
        break;
    }
    return read.state;
}

void BlockCache::apply(const Content &content)
{
    set(content);
    keepOtherAccountBeside();
}

void BlockCache::set(const Content &content)
{
    m_blocks = content.blocks;
    m_origin = content.origin;
    m_originLabel = content.originLabel;
    m_originRev = content.originRev;
    m_sharedRev = content.sharedRev;
    m_sharedDigest = content.sharedDigest;
    m_asShared = content.asShared;
    m_recordsShared = content.recordsShared;
    m_sharedHere = content.sharedHere;
    m_account = content.account;
    m_unowned = content.unowned;
    m_savedAt = content.savedAt;
    m_otherAccounts = content.otherAccounts;
    m_localWork = m_origin.isEmpty();
    m_loaded = true;
    ++m_generation;
}

void BlockCache::writeNow()
{
    if (writeFile())
        Q_EMIT contentChanged();
}

bool BlockCache::writeFile()
{
    const QString path = filePath();
    if (path.isEmpty())
        return false;
    if (!m_unreadError.isEmpty()) {
        // Read: the file holds what stays, and nothing is to be written.
        const AtomicJsonFile::ReadState found = readUnreadFileAgain();
        if (found == AtomicJsonFile::ReadState::Unreadable || found == AtomicJsonFile::ReadState::Read)
            return false;
    }
    HeldWork::Trouble trouble;
    const HeldWork::Stored stored = storeSplit(path, fileObject(), m_ledger, trouble);
    setTrouble(trouble);
    return stored != HeldWork::Stored::Nowhere;
}

QJsonObject BlockCache::fileObject() const
{
    QJsonObject o = contentToJson(held());
    o.insert("paperId"_L1, m_paperId);
    if (!m_otherAccounts.isEmpty())
        o.insert("otherAccounts"_L1, m_otherAccounts);
    return o;
}

HeldWork::Stored BlockCache::storeSplit(
    const QString &path, const QJsonObject &object, HeldWork::Ledger &known, HeldWork::Trouble &trouble)
{
    const HeldWork::Writer write = [&object](const QString &to, const QJsonObject &stamp, QString *why) {
        QJsonObject top = object;
        for (auto it = stamp.constBegin(); it != stamp.constEnd(); ++it)
            top.insert(it.key(), it.value());
        return AtomicJsonFile::write(to, top, "BlockCache", why);
    };
    const QList<HeldWork::Link> held
        = HeldWork::notTakenIn(HeldWork::readChain(path, &BlockCache::readJson), known, path, "BlockCache");
    // Nothing goes into the file before a held split, which is older: this
    // one joins after it, and stands once both are in.
    if (const HeldWork::Link *unread = HeldWork::firstUnread(held))
        return HeldWork::storeAfter(path, held, *unread, false, write, trouble, "BlockCache");
    // The split in memory is newer than any held beside the file: those go
    // once it is in the file, or in the side file that holds it.
    HeldWork::Ledger ledger = known;
    for (const HeldWork::Link &link : held)
        ledger.takeIn(link.path, link.read.object);
    return HeldWork::store(path, true, ledger, known, write, trouble, "BlockCache");
}

void BlockCache::retryLeftovers()
{
    for (auto it = m_leftovers.begin(); it != m_leftovers.end();) {
        HeldWork::Ledger ledger;
        HeldWork::Trouble trouble;
        if (storeSplit(m_directory + u'/' + it.key() + ".json"_L1, *it, ledger, trouble) != HeldWork::Stored::Nowhere)
            it = m_leftovers.erase(it);
        else
            ++it;
    }
}

void BlockCache::setTrouble(const HeldWork::Trouble &trouble)
{
    if (!m_trouble.take(trouble))
        return;
    reportUnsaved();
    Q_EMIT saveTrouble();
}

void BlockCache::setUnsavedWork(UnsavedWork *unsaved)
{
    m_unsaved = unsaved;
    if (unsaved)
        unsaved->join(this, UnsavedWork::Kind::Paragraphs, [this] { retry(); });
    reportUnsaved();
}

void BlockCache::reportUnsaved()
{
    if (m_unsaved)
        m_unsaved->report(this, m_leftovers.keys(), m_trouble.isOnlyInMemory() ? m_paperId : QString());
}

void BlockCache::retry()
{
    if (m_writeTimer.isActive() || m_trouble.isOnlyInMemory()) {
        m_writeTimer.stop();
        writeNow();
    }
    if (!m_leftovers.isEmpty()) {
        retryLeftovers();
        reportUnsaved();
    }
}

void BlockCache::resetState()
{
    m_awaitingRead = false;
    m_unreadError.clear();
    m_ledger = HeldWork::Ledger();
    setTrouble({});
    m_blocks.clear();
    m_loaded = false;
    m_origin.clear();
    m_originLabel.clear();
    m_originRev.clear();
    m_sharedRev.clear();
    m_sharedDigest.clear();
    m_asShared = false;
    m_recordsShared = true;
    m_sharedHere.clear();
    m_account.clear();
    m_unowned = false;
    m_savedAt = {};
    m_otherAccounts = {};
    m_localWork = true;
    ++m_generation;
}

void BlockCache::scheduleWrite()
{
    if (!m_writeTimer.isActive())
        m_writeTimer.start();
}
