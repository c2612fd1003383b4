#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

// Test fixtures are written as JSON text: it is what the files and the service carry.
inline QJsonObject jsonObject(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}
