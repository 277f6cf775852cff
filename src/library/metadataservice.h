#pragma once

#include <QObject>

class LibraryModel;
class PaperController;

// DOI and arXiv metadata lookups. Not built yet.
class MetadataService : public QObject
{
    Q_OBJECT

public:
    MetadataService(LibraryModel *library, PaperController *paper, QObject *parent = nullptr)
        : QObject(parent)
    {
        Q_UNUSED(library);
        Q_UNUSED(paper);
    }

    Q_INVOKABLE void autoFillFromText(const QString &itemId, const QString &headText)
    {
        Q_UNUSED(itemId);
        Q_UNUSED(headText);
    }
};
