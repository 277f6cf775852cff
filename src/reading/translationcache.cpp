#include "reading/translationcache.h"

#include "core/activitymarks.h"
#include "core/atomicjsonfile.h"
#include "core/earlierwork.h"
#include "core/heldwork.h"
#include "core/jsonint.h"
#include "core/paperid.h"
#include "core/unsavedwork.h"
#include "reading/shortsha256.h"

#include <QJsonObject>

#include <optional>
#include <utility>

namespace {

using namespace Qt::StringLiterals;

using Trouble = HeldWork::Trouble;

constexpr QChar KeySeparator = QChar(0x1F);
// The five parts that find an entry; a sixth names the account it belongs
// to, empty for nobody known.
constexpr qsizetype KeyParts = 5;

QString withAccount(const QString &key, const QString &account)
{
    return key + KeySeparator + account;
}

// The account part of a key; nothing for a key of another shape.
std::optional<QString> accountOf(const QString &key)
{
    const QStringList parts = key.split(KeySeparator);
    if (parts.size() != KeyParts + 1)
        return std::nullopt;
    return parts.last();
}

// The entry object of ownEntries(), as shared; nothing for a key that does
// not split into its five parts and its account.
std::optional<QJsonObject> entryObject(const QString &key, const QString &text)
{
    const QStringList parts = key.split(KeySeparator);
    if (parts.size() != KeyParts && parts.size() != KeyParts + 1)
        return std::nullopt;
    bool ok = false;
    const int blockId = parts.at(0).toInt(&ok);
    if (!ok)
        return std::nullopt;
    return QJsonObject {
        { "blockId"_L1, blockId },
        { "src"_L1, parts.at(1) },
        { "model"_L1, parts.at(2) },
        { "prompt"_L1, parts.at(3) },
        { "lang"_L1, parts.at(4) },
        { "text"_L1, text },
    };
}

} // namespace

TranslationCache::TranslationCache(QObject *parent)
    : QObject(parent)
    , m_directory(AtomicJsonFile::cacheDirectory("translations"_L1))
{
    m_writeTimer.setSingleShot(true);
    m_writeTimer.setInterval(WriteDelayMs);
    connect(&m_writeTimer, &QTimer::timeout, this, &TranslationCache::writeNow);
    m_retryTimer.setSingleShot(true);
    m_retryTimer.setInterval(RetryDelayMs);
    connect(&m_retryTimer, &QTimer::timeout, this, &TranslationCache::retryLeftovers);
}

TranslationCache::~TranslationCache()
{
    // Translations cost a model request each: what is still due is written,
    // without announcing it to receivers that may be half torn down.
    m_writeTimer.stop();
    m_retryTimer.stop();
    const QSignalBlocker quiet(this);
    if (m_dirty)
        writeFile();
    for (auto it = m_leftovers.cbegin(); it != m_leftovers.cend(); ++it) {
        Entries entries = *it;
        HeldWork::Ledger ledger;
        Trouble trouble;
        if (store(it.key(), entries, ledger, false, trouble) == Stored::Nowhere)
            qWarning("TranslationCache: %lld translations of %s are not written: neither its file nor the work "
                     "kept beside it can be written now",
                qint64(it->texts.size()), qUtf8Printable(it.key()));
    }
}

QString TranslationCache::filePath() const
{
    return pathOf(m_paperId);
}

QString TranslationCache::pathOf(const QString &paperId) const
{
    if (paperId.isEmpty())
        return {};
    return m_directory + u'/' + paperId + ".json"_L1;
}

void TranslationCache::setPaper(const QString &paperId)
{
    QString next = paperId;
    if (!next.isEmpty() && !isValidPaperId(next)) {
        qWarning("TranslationCache: refusing paper id %s", qUtf8Printable(next.left(80)));
        next.clear();
    }
    if (next == m_paperId)
        return;

    flush();
    if (!m_paperId.isEmpty())
        Q_EMIT aboutToSwitch(m_paperId);
    // Translations that cost a request each: a disk that still refuses them
    // must not make them vanish with the switch. While the held work could
    // not be read, only what was made meanwhile goes after it.
    if (m_dirty)
        keepAside(m_paperId, m_heldUnread ? m_entries.changedSince(m_readBefore) : m_entries);

    m_paperId = next;
    m_entries = Entries();
    m_madeUnknown.clear();
    m_dirty = false;
    m_fileUnread = false;
    m_heldUnread = false;
    m_readBefore = Entries();
    m_ledger = HeldWork::Ledger();
    m_trouble = Trouble();
    if (!m_paperId.isEmpty()) {
        load();
        const auto kept = m_leftovers.constFind(m_paperId);
        if (kept != m_leftovers.cend()) {
            m_entries.overlay(*kept);
            m_leftovers.erase(kept);
            markChanged();
        }
    }
    reportUnsaved();
}

void TranslationCache::setUnsavedWork(UnsavedWork *unsaved)
{
    m_unsaved = unsaved;
    if (unsaved)
        unsaved->join(this, UnsavedWork::Kind::Translations, [this] { flush(); });
    reportUnsaved();
}

void TranslationCache::reportUnsaved()
{
    if (m_unsaved)
        m_unsaved->report(this, m_leftovers.keys(), m_dirty && m_trouble.isOnlyInMemory() ? m_paperId : QString());
}

void TranslationCache::setTrouble(const Trouble &trouble)
{
    if (m_trouble.take(trouble))
        Q_EMIT saveTrouble(m_paperId);
}

void TranslationCache::Entries::overlay(const Entries &newer)
{
    for (auto it = newer.texts.cbegin(); it != newer.texts.cend(); ++it) {
        const auto contributor = newer.contributors.constFind(it.key());
        const bool shared = contributor != newer.contributors.cend();
        // As when adopting: an entry held here wins over a collaborator's.
        if (shared && texts.contains(it.key()))
            continue;
        texts.insert(it.key(), it.value());
        if (shared)
            contributors.insert(it.key(), *contributor);
        else
            contributors.remove(it.key());
    }
}

TranslationCache::Entries TranslationCache::Entries::changedSince(const Entries &base) const
{
    Entries changed;
    for (auto it = texts.cbegin(); it != texts.cend(); ++it) {
        const auto contributor = contributors.constFind(it.key());
        const auto before = base.contributors.constFind(it.key());
        const bool shared = contributor != contributors.cend();
        const bool sameOwner = shared == (before != base.contributors.cend()) && (!shared || *contributor == *before);
        if (sameOwner && base.texts.value(it.key()) == it.value() && base.texts.contains(it.key()))
            continue;
        changed.texts.insert(it.key(), it.value());
        if (shared)
            changed.contributors.insert(it.key(), *contributor);
    }
    return changed;
}

void TranslationCache::keepAside(const QString &paperId, const Entries &entries)
{
    if (paperId.isEmpty())
        return;
    Entries &kept = m_leftovers[paperId];
    kept.overlay(entries);
    if (!m_retryTimer.isActive())
        m_retryTimer.start();
    reportUnsaved();
}

void TranslationCache::takeLeftoversFrom(TranslationCache &other, const QString &paperId)
{
    if (&other == this || other.m_leftovers.isEmpty())
        return;
    QHash<QString, Entries> taken;
    if (paperId.isEmpty()) {
        taken = std::exchange(other.m_leftovers, {});
    } else if (const auto it = other.m_leftovers.constFind(paperId); it != other.m_leftovers.cend()) {
        taken.insert(paperId, *it);
        other.m_leftovers.erase(it);
    }
    if (other.m_leftovers.isEmpty())
        other.m_retryTimer.stop();
    for (auto it = taken.cbegin(); it != taken.cend(); ++it) {
        if (it.key() == m_paperId) {
            m_entries.overlay(*it);
            markChanged();
        } else {
            keepAside(it.key(), *it);
        }
    }
}

void TranslationCache::retryLeftovers()
{
    for (auto it = m_leftovers.begin(); it != m_leftovers.end();) {
        // Merged into what is on disk now: another writer of the same paper
        // may have added entries since.
        Entries entries = *it;
        HeldWork::Ledger ledger;
        Trouble trouble;
        if (store(it.key(), entries, ledger, false, trouble) != Stored::Nowhere)
            it = m_leftovers.erase(it);
        else
            ++it;
    }
    if (!m_leftovers.isEmpty())
        m_retryTimer.start();
    reportUnsaved();
}

QString TranslationCache::makeKey(
    int blockId, const QString &srcHash, const QString &model, const QString &prompt, const QString &lang)
{
    return QString::number(blockId) + KeySeparator + srcHash + KeySeparator + model + KeySeparator + prompt
        + KeySeparator + lang;
}

QString TranslationCache::keyFor(
    int blockId, const QString &sourceText, const QString &model, const QString &prompt, const QString &lang) const
{
    return heldKey(makeKey(blockId, shortSha256(sourceText), model, prompt, lang));
}

QString TranslationCache::heldKey(const QString &key) const
{
    const QString own = withAccount(key, m_reader);
    if (m_reader.isEmpty() || m_entries.texts.contains(own))
        return own;
    const QString nobodys = withAccount(key, QString());
    return m_entries.texts.contains(nobodys) ? nobodys : own;
}

bool TranslationCache::isVisible(const QString &key) const
{
    const std::optional<QString> account = accountOf(key);
    return account && (account->isEmpty() || *account == m_reader);
}

void TranslationCache::setReader(const QString &account)
{
    if (account == m_reader)
        return;
    m_reader = account;
    if (account.isEmpty() || m_paperId.isEmpty())
        return;
    // Made or taken in while no account was known: the first account that
    // reads takes them up, as a split made then is.
    Entries taken;
    const QSet<QString> unknown = std::exchange(m_madeUnknown, {});
    for (auto it = m_entries.texts.begin(); it != m_entries.texts.end();) {
        if (!unknown.contains(it.key())) {
            ++it;
            continue;
        }
        const QString key = withAccount(it.key().chopped(1), account);
        taken.texts.insert(key, it.value());
        if (const auto contributor = m_entries.contributors.constFind(it.key());
            contributor != m_entries.contributors.cend()) {
            taken.contributors.insert(key, *contributor);
            m_entries.contributors.erase(contributor);
        }
        it = m_entries.texts.erase(it);
    }
    if (taken.texts.isEmpty())
        return;
    m_entries.overlay(taken);
    markChanged();
}

QString TranslationCache::lookup(
    int blockId, const QString &sourceText, const QString &model, const QString &prompt, const QString &lang) const
{
    if (m_paperId.isEmpty() || m_entries.texts.isEmpty())
        return {};
    return m_entries.texts.value(keyFor(blockId, sourceText, model, prompt, lang));
}

QString TranslationCache::contributorOf(
    int blockId, const QString &sourceText, const QString &model, const QString &prompt, const QString &lang) const
{
    if (m_paperId.isEmpty() || m_entries.contributors.isEmpty())
        return {};
    const auto it = m_entries.contributors.constFind(keyFor(blockId, sourceText, model, prompt, lang));
    if (it == m_entries.contributors.cend())
        return {};
    return labelOf(*it);
}

QString TranslationCache::unattributed()
{
    // Stored in the file as it is: no member's address or name holds a
    // control character.
    return u"\u0001unattributed"_s;
}

bool TranslationCache::isUnattributed(
    int blockId, const QString &sourceText, const QString &model, const QString &prompt, const QString &lang) const
{
    return !m_paperId.isEmpty()
        && m_entries.contributors.value(keyFor(blockId, sourceText, model, prompt, lang)) == unattributed();
}

QString TranslationCache::labelOf(const QString &contributor)
{
    if (contributor.isEmpty())
        return tr("a collaborator");
    return contributor == unattributed() ? tr("shared in this project") : contributor;
}

QString TranslationCache::paragraphKey(int blockId, const QString &sourceText)
{
    return QString::number(blockId) + KeySeparator + shortSha256(sourceText);
}

QHash<QString, TranslationCache::SharedTranslation> TranslationCache::sharedByParagraph(
    const QString &prompt, const QString &lang) const
{
    QHash<QString, SharedTranslation> found;
    if (m_paperId.isEmpty())
        return found;
    QHash<QString, QString> chosenKeys; // paragraph key -> entry key taken
    for (auto it = m_entries.contributors.cbegin(); it != m_entries.contributors.cend(); ++it) {
        const QStringList parts = it.key().split(KeySeparator);
        if (parts.size() != KeyParts + 1 || parts.at(4) != lang || !isVisible(it.key()))
            continue;
        const QString paragraph = parts.at(0) + KeySeparator + parts.at(1);
        const auto chosen = chosenKeys.constFind(paragraph);
        if (chosen != chosenKeys.cend()) {
            // The same choice on every read, whatever the order of the hash;
            // the reader's own take-in before one of nobody known.
            const bool chosenPrompt = chosen->split(KeySeparator).at(3) == prompt;
            const bool thisPrompt = parts.at(3) == prompt;
            const bool chosenReaders = !accountOf(*chosen).value_or(QString()).isEmpty();
            const bool thisReaders = !parts.last().isEmpty();
            if (chosenPrompt != thisPrompt         ? chosenPrompt
                    : chosenReaders != thisReaders ? chosenReaders
                                                   : *chosen < it.key())
                continue;
        }
        chosenKeys.insert(paragraph, it.key());
        found.insert(
            paragraph, SharedTranslation { m_entries.texts.value(it.key()), labelOf(*it), *it == unattributed() });
    }
    return found;
}

void TranslationCache::put(int blockId, const QString &sourceText, const QString &model, const QString &prompt,
    const QString &lang, const QString &text, const QString &account)
{
    if (m_paperId.isEmpty() || text.isEmpty())
        return;
    // Asked for while no account was known: the account reading now takes it up.
    const QString key = withAccount(
        makeKey(blockId, shortSha256(sourceText), model, prompt, lang), account.isEmpty() ? m_reader : account);
    if (m_reader.isEmpty() && account.isEmpty())
        m_madeUnknown.insert(key);
    const bool wasShared = m_entries.contributors.remove(key) > 0;
    if (!wasShared && m_entries.texts.value(key) == text) {
        // Nothing new, but a write that failed earlier is still due.
        if (m_dirty && !m_writeTimer.isActive())
            m_writeTimer.start();
        return;
    }
    m_entries.texts.insert(key, text);
    markChanged();
}

int TranslationCache::adoptShared(const QJsonArray &entries, const QString &contributor)
{
    if (m_paperId.isEmpty() || entries.isEmpty())
        return 0;
    int added = 0;
    for (const QJsonValue &value : entries) {
        const QJsonObject o = value.toObject();
        const int blockId = jsonInt(o.value("blockId"_L1)).value_or(-1);
        if (blockId < 0)
            continue;
        const QString text = o.value("text"_L1).toString();
        if (text.isEmpty())
            continue;
        // Taken in for the account reading.
        const QString key = withAccount(makeKey(blockId, o.value("src"_L1).toString(), o.value("model"_L1).toString(),
                                            o.value("prompt"_L1).toString(), o.value("lang"_L1).toString()),
            m_reader);
        // Local entries always win, and so do entries adopted first; but the
        // reader's own entry takes the place of another member's: held as a
        // contribution, it would be left out of her next share and so out of
        // her own object in the project. One taken in while nobody could be
        // named gets its author's name once it is known.
        if (m_entries.texts.contains(key)) {
            const auto held = m_entries.contributors.constFind(key);
            const bool shared = held != m_entries.contributors.cend();
            const bool named = !contributor.isEmpty() && contributor != unattributed();
            if (!shared || (!contributor.isEmpty() && !(named && *held == unattributed())))
                continue;
        }
        m_entries.texts.insert(key, text);
        if (contributor.isEmpty())
            m_entries.contributors.remove(key);
        else
            m_entries.contributors.insert(key, contributor);
        if (m_reader.isEmpty())
            m_madeUnknown.insert(key);
        ++added;
    }
    if (added > 0) {
        m_dirty = true;
        m_writeTimer.stop();
        writeNow();
    }
    return added;
}

QJsonArray TranslationCache::ownEntries() const
{
    QJsonArray entries;
    for (auto it = m_entries.texts.cbegin(); it != m_entries.texts.cend(); ++it) {
        // Another account's, or those of nobody known, are never shared as
        // the reader's.
        if (m_entries.contributors.contains(it.key()) || accountOf(it.key()) != m_reader)
            continue;
        if (const std::optional<QJsonObject> o = entryObject(it.key(), it.value()))
            entries.append(*o);
    }
    return entries;
}

void TranslationCache::flush()
{
    m_writeTimer.stop();
    // Held work that could not be read may read now: its take-in is due.
    if (m_dirty || m_heldUnread)
        writeNow();
    if (!m_leftovers.isEmpty())
        retryLeftovers();
}

void TranslationCache::load()
{
    const QString path = filePath();
    // Work made in an earlier run while the file could not be read or
    // written waits beside it; the side files first, for a take-in ends by
    // removing them after the file's write.
    const QList<HeldWork::Link> chain = readChain(m_paperId);
    const AtomicJsonFile::ReadResult file = readFile(path, m_paperId);
    m_fileUnread = file.isUnreadable();
    if (m_fileUnread) {
        Q_EMIT fileLeftUnread(m_paperId, file.error);
    } else {
        // A missing file reads as empty; so does a damaged one, once set aside.
        m_entries = entriesOf(file.object);
        m_ledger.readFile(file.object);
    }
    const QList<HeldWork::Link> held = HeldWork::notTakenIn(chain, m_ledger, path, "TranslationCache");
    const HeldWork::Link *unread = HeldWork::firstUnread(held);
    const bool taken = HeldWork::overlayRead(
        held, m_ledger, [this](const HeldWork::Link &link) { m_entries.overlay(entriesOf(link.read.object)); });
    if (unread) {
        // What is made meanwhile joins after the held work, which is older.
        m_heldUnread = true;
        m_readBefore = m_entries;
        setTrouble({ Trouble::Kind::HeldUnread, unread->path, unread->read.error });
        return;
    }
    // Into the file, and the side files away; while the file is still
    // unread they hold it already.
    if (taken && !m_fileUnread)
        markChanged();
}

QList<HeldWork::Link> TranslationCache::readChain(const QString &paperId)
{
    return HeldWork::readChain(
        pathOf(paperId), [this, &paperId](const QString &path) { return readFile(path, paperId); });
}

AtomicJsonFile::ReadResult TranslationCache::readFile(const QString &path, const QString &paperId)
{
    ScopedMark mark("reading the translation cache");
    AtomicJsonFile::ReadResult file = AtomicJsonFile::requireLists(
        AtomicJsonFile::readObject(path, "TranslationCache", AtomicJsonFile::MaxReadBytes), path, "TranslationCache",
        { "entries"_L1 });
    // One too large to be this program's is no damaged cache to speak of.
    if (file.state == AtomicJsonFile::ReadState::Damaged && file.keptAs.endsWith(".corrupt"_L1)) {
        if (path.startsWith(HeldWork::pathOf(pathOf(paperId))))
            Q_EMIT heldWorkSetAside(paperId);
        else
            Q_EMIT damagedFileKept(paperId);
    }
    return file;
}

TranslationCache::Entries TranslationCache::entriesOf(const QJsonObject &file)
{
    Entries read;
    const QJsonArray entries = file.value("entries"_L1).toArray();
    std::optional<QString> earlier;
    for (const QJsonValue &value : entries) {
        const QJsonObject o = value.toObject();
        // Selection translations (block id -1) live only as long as the paper stays open.
        const std::optional<int> blockId = jsonInt(o.value("blockId"_L1));
        if (!blockId || *blockId < 0)
            continue;
        const QString text = o.value("text"_L1).toString();
        if (text.isEmpty())
            continue;
        QString key = makeKey(*blockId, o.value("src"_L1).toString(), o.value("model"_L1).toString(),
            o.value("prompt"_L1).toString(), o.value("lang"_L1).toString());
        const QJsonValue account = o.value("account"_L1);
        // Written by an earlier version, which named no account.
        if (!account.isString() && !earlier)
            earlier = EarlierWork::account();
        key = withAccount(key, account.isString() ? account.toString() : *earlier);
        read.texts.insert(key, text);
        const QJsonValue ext = o.value("ext"_L1);
        if (ext.isString())
            read.contributors.insert(key, ext.toString());
        else if (ext.isBool() && ext.toBool())
            read.contributors.insert(key, QString());
        else
            read.contributors.remove(key);
    }
    return read;
}

void TranslationCache::writeNow()
{
    if (writeFile()) {
        m_dirty = false;
        Q_EMIT contentChanged();
    }
    reportUnsaved();
}

bool TranslationCache::writeFile()
{
    if (m_paperId.isEmpty())
        return false;
    if (!m_fileUnread && !m_heldUnread) {
        // Memory holds the file and the work held beside it; a file that
        // refuses it has it wait beside it.
        Trouble trouble;
        const Stored stored = HeldWork::store(
            filePath(), true, m_ledger, m_ledger, writerOf(m_paperId, m_entries), trouble, "TranslationCache");
        setTrouble(trouble);
        return stored != Stored::Nowhere;
    }
    // What the file and the work held beside it hold is taken in before
    // anything replaces them; while the held work could not be read, only
    // what was made since goes over it.
    Entries entries = m_heldUnread ? m_entries.changedSince(m_readBefore) : m_entries;
    Trouble trouble;
    const Stored stored = store(m_paperId, entries, m_ledger, true, trouble);
    setTrouble(trouble);
    if (stored == Stored::Nowhere)
        return false;
    // On disk after the held work that cannot be read; later work joins it.
    if (stored == Stored::AfterUnread)
        return true;
    if (stored == Stored::File)
        m_entries = std::move(entries);
    else
        m_entries.overlay(entries);
    m_heldUnread = false;
    m_readBefore = Entries();
    m_fileUnread = stored == Stored::Held && trouble.kind != Trouble::Kind::KeptBeside;
    return true;
}

TranslationCache::Stored TranslationCache::store(
    const QString &paperId, Entries &entries, HeldWork::Ledger &known, bool tell, Trouble &trouble)
{
    const QString path = pathOf(paperId);
    // What the files say is taken in only once a write has gone out.
    HeldWork::Ledger ledger = known;
    const QList<HeldWork::Link> chain = readChain(paperId);
    const AtomicJsonFile::ReadResult file = readFile(path, paperId);
    const bool fileRead = !file.isUnreadable();
    Entries merged;
    if (fileRead) {
        merged = entriesOf(file.object);
        ledger.readFile(file.object);
    } else if (tell) {
        Q_EMIT fileLeftUnread(paperId, file.error);
    }
    const QList<HeldWork::Link> held = HeldWork::notTakenIn(chain, ledger, path, "TranslationCache");
    if (const HeldWork::Link *unread = HeldWork::firstUnread(held)) {
        // Nothing goes into the file before the held work, which is older:
        // what was made meanwhile joins after it.
        const HeldWork::Link *last = HeldWork::lastRead(held);
        Entries after = last ? entriesOf(last->read.object) : Entries();
        after.overlay(entries);
        return HeldWork::storeAfter(
            path, held, *unread, entries.texts.isEmpty(), writerOf(paperId, after), trouble, "TranslationCache");
    }
    // Entries are only ever added or made the reader's own: held work not
    // yet in the file, nor in memory, goes under what was made since.
    HeldWork::overlayRead(
        held, ledger, [&merged](const HeldWork::Link &link) { merged.overlay(entriesOf(link.read.object)); });
    merged.overlay(entries);
    const Stored stored
        = HeldWork::store(path, fileRead, ledger, known, writerOf(paperId, merged), trouble, "TranslationCache");
    if (stored != Stored::Nowhere)
        entries = std::move(merged);
    return stored;
}

HeldWork::Writer TranslationCache::writerOf(const QString &paperId, const Entries &entries) const
{
    return [this, paperId, &entries](const QString &path, const QJsonObject &stamp, WriteError *why) {
        return writeEntries(path, paperId, entries, stamp, why);
    };
}

bool TranslationCache::writeEntries(const QString &path, const QString &paperId, const Entries &entries,
    const QJsonObject &stamp, WriteError *why) const
{
    if (paperId.isEmpty())
        return false;
    ScopedMark mark("writing the translation cache");
    QJsonArray array;
    for (auto it = entries.texts.cbegin(); it != entries.texts.cend(); ++it) {
        std::optional<QJsonObject> o = entryObject(it.key(), it.value());
        if (!o)
            continue;
        if (const std::optional<QString> account = accountOf(it.key()))
            o->insert("account"_L1, *account);
        const auto contributor = entries.contributors.constFind(it.key());
        if (contributor != entries.contributors.cend())
            o->insert("ext"_L1, *contributor);
        array.append(*o);
    }
    QJsonObject top = stamp;
    top.insert("paperId"_L1, paperId);
    top.insert("entries"_L1, array);
    return AtomicJsonFile::write(path, top, "TranslationCache", why);
}

void TranslationCache::markChanged()
{
    m_dirty = true;
    if (!m_writeTimer.isActive())
        m_writeTimer.start();
    reportUnsaved();
}
