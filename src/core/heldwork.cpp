#include "core/heldwork.h"

#include "core/messagetext.h"
#include "core/writeobstacle.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QUuid>

#include <algorithm>

namespace HeldWork {

namespace {

using namespace Qt::StringLiterals;

constexpr auto IdKey = "heldId"_L1;
constexpr auto AbsorbedKey = "absorbedHeld"_L1;
// "<file>.held-2" follows "<file>.held".
constexpr auto AfterMark = "-"_L1;

// The place in the chain of the side file whose name ends in suffix after
// "<file>.held": 1 for none, N for "-N"; 0 for a name of no side file (a
// copy set aside, a write's temporary file).
int placeOf(QStringView suffix)
{
    if (suffix.isEmpty())
        return 1;
    if (!suffix.startsWith(AfterMark))
        return 0;
    const QStringView digits = suffix.mid(AfterMark.size());
    bool ok = false;
    const int place = digits.toInt(&ok);
    return ok && place > 1 && digits == QString::number(place) ? place : 0;
}

// What a side file is known by: its id, or, for one written by an earlier
// version without it, a digest of what it holds.
QString identityOf(const QJsonObject &held)
{
    const QString id = held.value(IdKey).toString();
    if (!id.isEmpty())
        return id;
    return "sha256:"_L1
        + QString::fromLatin1(
            QCryptographicHash::hash(QJsonDocument(held).toJson(QJsonDocument::Compact), QCryptographicHash::Sha256)
                .toHex());
}

} // namespace

QString pathOf(const QString &file)
{
    return file.isEmpty() ? QString() : file + ".held"_L1;
}

QString Trouble::said(const QString &keptBeside, const QString &inMemory, const QString &heldUnread) const
{
    const QString *text = nullptr;
    switch (kind) {
    case Kind::None:
        return {};
    case Kind::KeptBeside:
        text = &keptBeside;
        break;
    case Kind::InMemory:
        text = &inMemory;
        break;
    case Kind::HeldUnread:
        text = &heldUnread;
        break;
    }
    QString said = text->arg(QDir::toNativeSeparators(path), WriteError { error, diskFull }.clause());
    if (kind == Kind::HeldUnread)
        return said;
    if (diskFull && kind == Kind::InMemory) {
        return said + QLatin1Char(' ')
            + QCoreApplication::translate("HeldWork",
                "Free space on that disk before you quit: all that is kept is then saved with the next change, or "
                "as you close the window.");
    }
    if (diskFull)
        return said + QLatin1Char(' ') + QCoreApplication::translate("HeldWork", "Free space on that disk.");
    if (kind == Kind::InMemory)
        said += QLatin1Char(' ')
            + QCoreApplication::translate("HeldWork", "Make that folder writable again before you quit.");
    // A refused write says why in the reader's terms too (another user's
    // file, a read-only folder) and what to do about it.
    const QString obstacle = WriteObstacle::of(path).said();
    if (!obstacle.isEmpty())
        said += QLatin1Char(' ') + obstacle;
    return said;
}

QStringList chainOf(const QString &file)
{
    const QString first = pathOf(file);
    if (first.isEmpty())
        return {};
    const QFileInfo info(first);
    const QString name = info.fileName();
    QMap<int, QString> byPlace;
    const QStringList found
        = info.dir().entryList({ name + u'*' }, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString &entry : found) {
        const int place = placeOf(QStringView(entry).mid(name.size()));
        if (place > 0)
            byPlace.insert(place, info.dir().filePath(entry));
    }
    return byPlace.values();
}

QString pathAfter(const QString &file, const QStringList &chain)
{
    if (chain.isEmpty())
        return pathOf(file);
    const int last = placeOf(QStringView(chain.constLast()).mid(pathOf(file).size()));
    return pathOf(file) + AfterMark + QString::number(std::max(last, 1) + 1);
}

QList<Link> readChain(const QString &file, const std::function<AtomicJsonFile::ReadResult(const QString &)> &read)
{
    QList<Link> chain;
    for (const QString &path : chainOf(file))
        chain.append(Link { path, read(path) });
    return chain;
}

const Link *firstUnread(const QList<Link> &chain)
{
    const auto unread
        = std::find_if(chain.cbegin(), chain.cend(), [](const Link &link) { return link.read.isUnreadable(); });
    return unread == chain.cend() ? nullptr : &*unread;
}

bool overlayRead(const QList<Link> &held, Ledger &ledger, const std::function<void(const Link &)> &overlay)
{
    const bool whole = !firstUnread(held);
    bool laid = false;
    for (const Link &link : held) {
        if (!link.read.isRead())
            continue;
        overlay(link);
        if (whole)
            ledger.takeIn(link.path, link.read.object);
        laid = true;
    }
    return laid;
}

const Link *lastRead(const QList<Link> &chain)
{
    return !chain.isEmpty() && chain.constLast().read.isRead() ? &chain.constLast() : nullptr;
}

QList<Link> notTakenIn(const QList<Link> &chain, const Ledger &ledger, const QString &file, const char *owner)
{
    QList<Link> left;
    for (const Link &link : chain) {
        if (!link.read.isRead() || !ledger.holds(link.read.object)) {
            left.append(link);
            continue;
        }
        // Only memory holds its work: the side file goes once a write does
        // too, not before, or a kill meanwhile would lose it.
        if (ledger.waitsForWrite(link.path))
            continue;
        // A take-in cut short before its side files went: the file has them.
        drop(link.path, file, owner);
    }
    return left;
}

bool drop(const QString &path, const QString &file, const char *owner)
{
    if (!QFile::exists(path))
        return true;
    if (QFile::remove(path)) {
        qInfo("%s: the work kept in %s is in %s now", owner, qUtf8Printable(path), qUtf8Printable(file));
        return true;
    }
    qWarning("%s: cannot remove %s, whose work is in %s now", owner, qUtf8Printable(path), qUtf8Printable(file));
    return false;
}

void Ledger::readFile(const QJsonObject &file)
{
    if (!m_taken.isEmpty())
        return;
    m_absorbed.clear();
    const QJsonValue absorbed = file.value(AbsorbedKey);
    if (absorbed.isString())
        m_absorbed.append(absorbed.toString());
    for (const QJsonValue &id : absorbed.toArray())
        m_absorbed.append(id.toString());
    m_absorbed.removeAll(QString());
}

bool Ledger::holds(const QJsonObject &held) const
{
    return m_absorbed.contains(identityOf(held));
}

void Ledger::takeIn(const QString &path, const QJsonObject &held)
{
    // A take-in after the last one's side files went records only its own.
    if (m_taken.isEmpty())
        m_absorbed.clear();
    const QString id = identityOf(held);
    if (!m_absorbed.contains(id))
        m_absorbed.append(id);
    m_taken.removeAll(path);
    m_taken.append(path);
}

QJsonObject Ledger::fileStamp() const
{
    if (m_absorbed.isEmpty())
        return {};
    // One, as the earlier version wrote it, or several taken in together.
    if (m_absorbed.size() == 1)
        return { { AbsorbedKey, m_absorbed.constFirst() } };
    return { { AbsorbedKey, QJsonArray::fromStringList(m_absorbed) } };
}

QJsonObject Ledger::heldStamp()
{
    return { { IdKey, QUuid::createUuid().toString(QUuid::WithoutBraces) } };
}

void Ledger::heldWritten(const QString &path, const QJsonObject &stamp, const char *owner)
{
    QStringList left;
    for (const QString &taken : std::as_const(m_taken)) {
        if (taken != path && !drop(taken, path, owner))
            left.append(taken);
    }
    m_taken = left;
    takeIn(path, stamp);
}

void Ledger::fileWritten(const QString &file, const char *owner)
{
    QStringList left;
    for (const QString &taken : std::as_const(m_taken)) {
        if (!drop(taken, file, owner))
            left.append(taken);
    }
    m_taken = left;
}

Stored store(const QString &file, bool fileRead, Ledger ledger, Ledger &known, const Writer &write, Trouble &trouble,
    const char *owner)
{
    WriteError why;
    if (fileRead && write(file, ledger.fileStamp(), &why)) {
        ledger.fileWritten(file, owner);
        known = ledger;
        trouble = {};
        return Stored::File;
    }
    // Nothing is written over a file that could not be read, nor lost to
    // one that refuses the write: the work waits beside it, in the newest
    // side file taken in, which then holds the others' work too.
    const QString held = ledger.hasSideFile() ? ledger.lastSideFile() : pathOf(file);
    const QJsonObject stamp = Ledger::heldStamp();
    WriteError heldWhy;
    if (!write(held, stamp, &heldWhy)) {
        trouble = fileRead ? Trouble { Trouble::Kind::InMemory, file, why.text, why.diskFull }
                           : Trouble { Trouble::Kind::InMemory, held, heldWhy.text, heldWhy.diskFull };
        return Stored::Nowhere;
    }
    qInfo("%s: what %s does not hold yet is kept in %s", owner, qUtf8Printable(file), qUtf8Printable(held));
    ledger.heldWritten(held, stamp, owner);
    known = ledger;
    trouble = fileRead ? Trouble { Trouble::Kind::KeptBeside, file, why.text, why.diskFull } : Trouble();
    return Stored::Held;
}

Stored storeAfter(const QString &file, const QList<Link> &chain, const Link &unread, bool madeNothing,
    const Writer &write, Trouble &trouble, const char *owner)
{
    trouble = { Trouble::Kind::HeldUnread, unread.path, unread.read.error };
    if (madeNothing)
        return Stored::AfterUnread;
    QStringList paths;
    for (const Link &link : chain)
        paths.append(link.path);
    const Link *last = lastRead(chain);
    const QString after = last ? last->path : pathAfter(file, paths);
    WriteError why;
    if (!write(after, Ledger::heldStamp(), &why)) {
        trouble = { Trouble::Kind::InMemory, after, why.text, why.diskFull };
        return Stored::Nowhere;
    }
    qInfo("%s: what was made while %s cannot be read is kept in %s, to join %s after it", owner,
        qUtf8Printable(unread.path), qUtf8Printable(after), qUtf8Printable(file));
    return Stored::AfterUnread;
}

} // namespace HeldWork
