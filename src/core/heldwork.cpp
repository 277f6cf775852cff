#include "core/heldwork.h"

#include "core/atomicjsonfile.h"

#include <QFile>

namespace HeldWork {

QString pathOf(const QString &file)
{
    return file.isEmpty() ? QString() : file + QLatin1String(".held");
}

bool write(const QString &file, const QByteArray &json, const char *owner)
{
    const QString held = pathOf(file);
    if (!AtomicJsonFile::writeText(held, json, owner))
        return false;
    qInfo("%s: %s cannot be read now; what was made meanwhile is kept in %s", owner, qUtf8Printable(file),
        qUtf8Printable(held));
    return true;
}

void drop(const QString &file, const char *owner)
{
    const QString held = pathOf(file);
    if (held.isEmpty() || !QFile::exists(held))
        return;
    if (QFile::remove(held))
        qInfo("%s: the work kept in %s is in %s now", owner, qUtf8Printable(held), qUtf8Printable(file));
    else
        qWarning("%s: cannot remove %s, whose work is in %s now", owner, qUtf8Printable(held), qUtf8Printable(file));
}

} // namespace HeldWork
