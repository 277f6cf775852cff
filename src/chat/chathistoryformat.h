#pragma once

#include "chat/chattypes.h"

#include <QJsonObject>
#include <QStringList>

// The JSON form of a paper's chat history file: version 2 with named
// sessions, and the single conversation of version 1 files on reading.
// Reading is lenient: wrong or missing fields take their defaults. What could
// not be read faithfully is listed in problems, so that the caller can keep
// the file aside before it is overwritten.
namespace ChatHistoryFormat {

inline constexpr int Version = 2;

QJsonObject toJson(const QString &paperId, const QList<ChatSession> &sessions, const QString &activeSessionId);
// The text of toJson() as a compact JSON document, in a small part of the
// time when a text in it is megabytes long; stamp's keys join the top level.
QByteArray toJsonText(const QString &paperId, const QList<ChatSession> &sessions, const QString &activeSessionId,
    const QJsonObject &stamp = {});

// v1Name names the one session made from a version 1 file.
ChatHistory fromJson(const QJsonObject &file, const QString &v1Name, QStringList *problems = nullptr);

QJsonObject messageToJson(const LlmMessage &message);
LlmMessage messageFromJson(const QJsonObject &object, QStringList *problems = nullptr);

} // namespace ChatHistoryFormat
