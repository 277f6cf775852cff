#include "workspacehelper.h"

#include "pdffixtures.h"

#include <QCoreApplication>
#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>
#include <QWheelEvent>

WorkspaceHelper::WorkspaceHelper(QObject *parent)
    : QObject(parent)
{ }

QString WorkspaceHelper::writePdf(const QString &fileName, int pages)
{
    const QString path = m_dir.filePath(fileName);
    if (!PdfFixtures::writeTextPdf(path, PdfFixtures::twoColumnDocument(pages)))
        return QString();
    return QUrl::fromLocalFile(path).toString();
}

QString WorkspaceHelper::writeTextFile(const QString &fileName)
{
    const QString path = m_dir.filePath(fileName);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write("not a pdf\n");
    return QUrl::fromLocalFile(path).toString();
}

void WorkspaceHelper::wheel(
    QQuickItem *item, qreal x, qreal y, int angleX, int angleY, int pixelX, int pixelY, int modifiers)
{
    if (!item || !item->window())
        return;
    const QPointF scenePos = item->mapToScene(QPointF(x, y));
    const QPointF globalPos = item->window()->mapToGlobal(scenePos);
    QWheelEvent event(scenePos, globalPos, QPoint(pixelX, pixelY), QPoint(angleX, angleY), Qt::NoButton,
        Qt::KeyboardModifiers(modifiers), Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(item->window(), &event);
}
