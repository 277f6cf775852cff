#pragma once

#include <QObject>

// REST client of the account server. Not built yet: it sends nothing.
class ApiClient : public QObject
{
    Q_OBJECT

public:
    explicit ApiClient(QObject *parent = nullptr)
        : QObject(parent)
    {
    }
};
