/*
 * Names files inside a temporary folder that is deleted with the helper, and reads files back as
 * UTF-8 text.
 */
#include "researchtesthelper.h"

#include <QFile>

ResearchTestHelper::ResearchTestHelper(QObject *parent)
    : QObject(parent)
{ }

QUrl ResearchTestHelper::fileUrl(const QString &name) const
{
    return QUrl::fromLocalFile(m_dir.filePath(name));
}

QString ResearchTestHelper::readFile(const QUrl &url) const
{
    QFile file(url.toLocalFile());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}
