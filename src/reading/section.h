/*
 * Plain values with defaults; nothing here checks or relates them.
 */
#pragma once

#include <QList>
#include <QString>

// One outline entry.
struct Section
{
    QString id;
    int level = 1;
    QString title;
    int startBlockId = 0;
    int startPage = 0;
};
