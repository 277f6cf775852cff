#include "core/heldwork.h"

#include "core/messagetext.h"
#include "core/writeobstacle.h"

#include <QDir>
#include <QFile>
#include <QUuid>

namespace HeldWork {

namespace {

using namespace Qt::StringLiterals;

constexpr auto IdKey = "heldId"_L1;
constexpr auto AbsorbedKey = "absorbedHeld"_L1;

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
    QString said = text->arg(QDir::toNativeSeparators(path), MessageText::clause(error));
    // A refused write says why in the reader's terms too (another user's
    // file, a read-only folder) and what to do about it.
    if (kind != Kind::HeldUnread) {
        const QString obstacle = WriteObstacle::of(path).said();
        if (!obstacle.isEmpty())
            said += QLatin1Char(' ') + obstacle;
    }
    return said;
}

bool drop(const QString &file, const char *owner)
{
    const QString held = pathOf(file);
    if (held.isEmpty() || !QFile::exists(held))
        return true;
    if (QFile::remove(held)) {
        qInfo("%s: the work kept in %s is in %s now", owner, qUtf8Printable(held), qUtf8Printable(file));
        return true;
    }
    qWarning("%s: cannot remove %s, whose work is in %s now", owner, qUtf8Printable(held), qUtf8Printable(file));
    return false;
}

void Ledger::readFile(const QJsonObject &file)
{
    if (!m_sideFile)
        m_absorbed = file.value(AbsorbedKey).toString();
}

bool Ledger::holds(const QJsonObject &held) const
{
    const QString id = held.value(IdKey).toString();
    return !id.isEmpty() && id == m_absorbed;
}

void Ledger::takeIn(const QJsonObject &held)
{
    const QString id = held.value(IdKey).toString();
    if (!id.isEmpty())
        m_absorbed = id;
    m_sideFile = true;
}

QJsonObject Ledger::fileStamp() const
{
    if (m_absorbed.isEmpty())
        return {};
    return { { AbsorbedKey, m_absorbed } };
}

QJsonObject Ledger::heldStamp()
{
    return { { IdKey, QUuid::createUuid().toString(QUuid::WithoutBraces) } };
}

void Ledger::heldWritten(const QJsonObject &stamp)
{
    takeIn(stamp);
}

void Ledger::fileWritten(const QString &file, const char *owner)
{
    if (m_sideFile && drop(file, owner))
        m_sideFile = false;
}

Stored store(const QString &file, bool fileRead, Ledger ledger, Ledger &known, const Writer &write, Trouble &trouble,
    const char *owner)
{
    QString why;
    if (fileRead && write(file, ledger.fileStamp(), &why)) {
        ledger.fileWritten(file, owner);
        known = ledger;
        trouble = {};
        return Stored::File;
    }
    // Nothing is written over a file that could not be read, nor lost to
    // one that refuses the write: the work waits beside it.
    const QString held = pathOf(file);
    const QJsonObject stamp = Ledger::heldStamp();
    QString heldWhy;
    if (!write(held, stamp, &heldWhy)) {
        trouble = fileRead ? Trouble { Trouble::Kind::InMemory, file, why }
                           : Trouble { Trouble::Kind::InMemory, held, heldWhy };
        return Stored::Nowhere;
    }
    qInfo("%s: what %s does not hold yet is kept in %s", owner, qUtf8Printable(file), qUtf8Printable(held));
    ledger.heldWritten(stamp);
    known = ledger;
    trouble = fileRead ? Trouble { Trouble::Kind::KeptBeside, file, why } : Trouble();
    return Stored::Held;
}

} // namespace HeldWork
