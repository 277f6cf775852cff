#include "tasks/savedanswer.h"

#include <QDateTime>

namespace Tasks {

namespace {

QDateTime timeOf(const QString &mark)
{
    return QDateTime::fromString(mark, Qt::ISODateWithMs);
}

} // namespace

QString landingMark(const QString &replaced)
{
    QDateTime now = QDateTime::currentDateTimeUtc();
    const QDateTime before = timeOf(replaced);
    if (before.isValid() && now <= before)
        now = before.toUTC().addMSecs(1);
    return now.toString(Qt::ISODateWithMs);
}

QString standingMark(const QString &mark)
{
    return mark.isEmpty() ? QStringLiteral("1970-01-01T00:00:00.000Z") : mark;
}

bool isSavedSinceAsked(const QString &savedMark, const QString &askedMark)
{
    if (savedMark.isEmpty())
        return false;
    if (askedMark.isEmpty())
        return true;
    // An answer put back from before the ask (an earlier version restored)
    // bears an earlier mark: nothing landed.
    const QDateTime asked = timeOf(askedMark);
    return asked.isValid() && timeOf(savedMark) > asked;
}

} // namespace Tasks
