#pragma once

#include <QObject>

// The local library store. Not built yet: it opens no database.
class LibraryDb : public QObject
{
    Q_OBJECT

public:
    explicit LibraryDb(QObject *parent = nullptr)
        : QObject(parent)
    {
    }
};
