/*
 * Turns chat sessions into JSON and reads them back. Writing builds one object from the sessions
 * down through their rows, messages and parts; toJsonText alone keeps long texts out of that
 * object and puts them into the finished bytes, while toJson passes null and leaves them in.
 * Reading goes down the same levels and fills in defaults instead of failing. What it doesn't
 * understand in a version, a session, or the type of a part goes to a problems list shared by the
 * whole read, which may be null.
 */
#include "chat/chathistoryformat.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

#include <algorithm>
#include <numeric>

using namespace Qt::StringLiterals;

namespace ChatHistoryFormat {

namespace {

// Texts from this length on are kept out of the JSON objects: every string
// is converted several times on its way into them and out as text, which for
// a reply of megabytes (written as the program quits) takes seconds. Each
// stands in them as a short mark, replaced by the text in the file's text.
class LongTexts
{
public:
    // Counted in UTF-16 units, not bytes. Images are measured after base64 encoding, so a PNG of
    // 49152 bytes, which becomes 65536 characters, is just long enough to be held.
    static constexpr qsizetype MinLength = 64 * 1024;

    // Returns the text itself or the mark that stands for it. A mark means something only to the
    // object that made it, so the same LongTexts must later splice the JSON.
    QJsonValue hold(const QString &text)
    {
        if (text.size() < MinLength)
            return text;
        // QString shares its characters, so holding a text copies none of them. Its index in the
        // list is the number in the mark: the first held text gets 0, and its mark ends in "#0#".
        m_texts.append(text);
        return m_mark + QString::number(m_texts.size() - 1) + u'#';
    }

    // Copies json in one pass, replacing each mark. The search runs over json and not over out, so
    // an inserted text is never searched for marks itself. The quotes around a mark stay and
    // become those of the text.
    QByteArray splice(const QByteArray &json) const
    {
        if (m_texts.isEmpty())
            return json;
        // The mark starts with a control character, which the JSON text
        // writes escaped; the rest is a number of this write alone.
        const QByteArray mark = "\\u0001" + m_mark.mid(1).toLatin1();
        QByteArray out;
        // Only an estimate, to avoid growing the buffer again and again: 100000 characters reserve
        // 150000 bytes. Texts that need more, such as those with many escapes or non-Latin
        // letters, still fit because append grows the array.
        out.reserve(json.size()
            + std::accumulate(m_texts.cbegin(), m_texts.cend(), qsizetype(0),
                [](qsizetype sum, const QString &text) { return sum + text.size() * 3 / 2; }));
        qsizetype from = 0;
        for (qsizetype at = json.indexOf(mark); at >= 0; at = json.indexOf(mark, from)) {
            const qsizetype numberAt = at + mark.size();
            // The number runs up to the closing '#': after the mark, "12#" gives index 12. Copying
            // resumes behind that '#', at the string's closing quote.
            const qsizetype end = json.indexOf('#', numberAt);
            out.append(QByteArrayView(json).sliced(from, at - from));
            appendJsonText(out, m_texts.at(json.sliced(numberAt, end - numberAt).toInt()));
            from = end + 1;
        }
        out.append(QByteArrayView(json).sliced(from));
        return out;
    }

private:
    // The text's characters as a JSON string's, without its quotes.
    static void appendJsonText(QByteArray &out, const QString &text)
    {
        const QByteArray utf8 = text.toUtf8();
        // The cast matters where char is signed: bytes of multi-byte UTF-8 characters are 0x80 or
        // more and would compare as negative, so they would be escaped one by one as control
        // characters.
        const auto special = [](char c) { return c == '"' || c == '\\' || uchar(c) < 0x20; };
        const char *from = utf8.cbegin();
        // Runs without special characters are appended whole, which keeps megabytes of plain text
        // fast. For example, a"b is written as a, then \", then b.
        for (const char *at = std::find_if(from, utf8.cend(), special); at != utf8.cend();
             at = std::find_if(from, utf8.cend(), special)) {
            out.append(from, at - from);
            switch (*at) {
            case '\n':
                out.append("\\n");
                break;
            case '\t':
                out.append("\\t");
                break;
            case '\r':
                out.append("\\r");
                break;
            case '"':
            case '\\':
                out.append('\\').append(*at);
                break;
            default:
                out.append("\\u00").append(QByteArray::number(uchar(*at), 16).rightJustified(2, '0'));
                break;
            }
            from = at + 1;
        }
        out.append(from, utf8.cend() - from);
    }

    // A control character, 32 random hex digits and '#'. The random part keeps a chat text that
    // happens to contain similar characters from being taken for a mark.
    const QString m_mark = u"\u0001"_s + QUuid::createUuid().toString(QUuid::Id128) + u'#';
    QList<QString> m_texts;
};

// With a null longTexts the value stays complete in the object, which callers need when they use
// the object itself and never splice.
QJsonValue text(const QString &value, LongTexts *longTexts)
{
    return longTexts ? longTexts->hold(value) : QJsonValue(value);
}

// Only texts and images can be held. Ids, names and tool input go into the object as they are,
// whatever their length.
QJsonObject partToJson(const LlmContentPart &part, LongTexts *longTexts)
{
    switch (part.kind) {
    case LlmContentPart::Kind::Text:
        return { { "type"_L1, "text"_L1 }, { "text"_L1, text(part.text, longTexts) } };
    case LlmContentPart::Kind::Image:
        return { { "type"_L1, "image"_L1 },
            { "imagePng"_L1, text(QString::fromLatin1(part.image.toBase64()), longTexts) } };
    case LlmContentPart::Kind::ToolUse:
        return { { "type"_L1, "tool_use"_L1 }, { "id"_L1, part.id }, { "name"_L1, part.name },
            { "input"_L1, part.input } };
    case LlmContentPart::Kind::ToolResult:
        return { { "type"_L1, "tool_result"_L1 }, { "id"_L1, part.id }, { "text"_L1, text(part.text, longTexts) } };
    }
    return {};
}

// An unknown type still yields a part, with its default values, so the message keeps its number of
// parts. The report quotes at most 40 characters of the type.
LlmContentPart partFromJson(const QJsonObject &object, QStringList *problems)
{
    LlmContentPart part;
    const QString type = object.value("type"_L1).toString();
    if (type == "text"_L1) {
        part.kind = LlmContentPart::Kind::Text;
        part.text = object.value("text"_L1).toString();
    } else if (type == "image"_L1) {
        part.kind = LlmContentPart::Kind::Image;
        part.image = QByteArray::fromBase64(object.value("imagePng"_L1).toString().toLatin1());
    } else if (type == "tool_use"_L1) {
        part.kind = LlmContentPart::Kind::ToolUse;
        part.id = object.value("id"_L1).toString();
        part.name = object.value("name"_L1).toString();
        part.input = object.value("input"_L1).toObject();
    } else if (type == "tool_result"_L1) {
        part.kind = LlmContentPart::Kind::ToolResult;
        part.id = object.value("id"_L1).toString();
        part.text = object.value("text"_L1).toString();
    } else if (problems) {
        problems->append(QStringLiteral("unknown part type \"%1\"").arg(type.left(40)));
    }
    return part;
}

QJsonObject rowToJson(const ChatRow &row, LongTexts *longTexts)
{
    QJsonObject object { { "role"_L1, row.role }, { "content"_L1, text(row.content, longTexts) },
        { "status"_L1, row.status } };
    // Left out when empty; a missing key reads back as an empty string, so nothing is lost.
    if (!row.error.isEmpty())
        object.insert("error"_L1, row.error);
    return object;
}

ChatRow rowFromJson(const QJsonObject &object)
{
    ChatRow row;
    row.role = object.value("role"_L1).toString();
    row.content = object.value("content"_L1).toString();
    row.error = object.value("error"_L1).toString();
    const int status = object.value("status"_L1).toInt(ChatRow::Done);
    // A status that is missing, not a whole number or unknown becomes Done, so a row never carries
    // a value outside the three known ones.
    row.status = status == ChatRow::Streaming || status == ChatRow::Failed ? status : ChatRow::Done;
    return row;
}

QJsonArray rowsToJson(const QList<ChatRow> &rows, LongTexts *longTexts)
{
    QJsonArray array;
    for (const ChatRow &row : rows)
        array.append(rowToJson(row, longTexts));
    return array;
}

// An entry that is not an object becomes an empty row with status Done; order and count stay as in
// the file.
QList<ChatRow> rowsFromJson(const QJsonArray &array)
{
    QList<ChatRow> rows;
    rows.reserve(array.size());
    for (const QJsonValue &value : array)
        rows.append(rowFromJson(value.toObject()));
    return rows;
}

// Parts take precedence: content is written only for a message without parts. messageFromJson
// tells the two forms apart by whether the key "parts" is there.
QJsonObject messageToJson(const LlmMessage &message, LongTexts *longTexts)
{
    QJsonObject object { { "role"_L1, message.role } };
    if (!message.parts.isEmpty()) {
        QJsonArray parts;
        for (const LlmContentPart &part : message.parts)
            parts.append(partToJson(part, longTexts));
        object.insert("parts"_L1, parts);
    } else {
        object.insert("content"_L1, text(message.content, longTexts));
    }
    return object;
}

QJsonArray transcriptToJson(const QList<LlmMessage> &messages, LongTexts *longTexts)
{
    QJsonArray array;
    for (const LlmMessage &message : messages)
        array.append(messageToJson(message, longTexts));
    return array;
}

// Qt::ISODate has no fraction of a second, so a time read back can be up to 999 ms earlier than
// the one in memory. Keep this in mind when comparing the two.
QJsonObject historyToJson(
    const QString &paperId, const QList<ChatSession> &sessions, const QString &activeSessionId, LongTexts *longTexts)
{
    QJsonArray array;
    for (const ChatSession &session : sessions) {
        array.append(QJsonObject {
            { "id"_L1, session.id },
            { "name"_L1, session.name },
            { "autoNamed"_L1, session.autoNamed },
            { "createdAt"_L1, session.createdAt.toString(Qt::ISODate) },
            { "updatedAt"_L1, session.updatedAt.toString(Qt::ISODate) },
            { "messages"_L1, rowsToJson(session.rows, longTexts) },
            { "api"_L1, transcriptToJson(session.api, longTexts) },
        });
    }
    return {
        { "paperId"_L1, paperId },
        { "version"_L1, Version },
        { "activeSessionId"_L1, activeSessionId },
        { "sessions"_L1, array },
    };
}

QList<LlmMessage> transcriptFromJson(const QJsonArray &array, QStringList *problems)
{
    QList<LlmMessage> messages;
    messages.reserve(array.size());
    for (const QJsonValue &value : array)
        messages.append(messageFromJson(value.toObject(), problems));
    return messages;
}

ChatSession sessionFromJson(const QJsonObject &object, QStringList *problems)
{
    ChatSession session;
    session.id = object.value("id"_L1).toString();
    session.name = object.value("name"_L1).toString();
    session.autoNamed = object.value("autoNamed"_L1).toBool(true);
    session.createdAt = QDateTime::fromString(object.value("createdAt"_L1).toString(), Qt::ISODate);
    session.updatedAt = QDateTime::fromString(object.value("updatedAt"_L1).toString(), Qt::ISODate);
    session.rows = rowsFromJson(object.value("messages"_L1).toArray());
    session.api = transcriptFromJson(object.value("api"_L1).toArray(), problems);
    // A session without an id gets a new one at each read, so its id stays the same only once it
    // has been written back.
    if (session.id.isEmpty())
        session.id = ChatSessions::newId();
    // createdAt must be settled before updatedAt, which falls back to it. With both missing, the
    // session counts as made and changed now.
    if (!session.createdAt.isValid())
        session.createdAt = QDateTime::currentDateTime();
    if (!session.updatedAt.isValid())
        session.updatedAt = session.createdAt;
    return session;
}

} // namespace

QJsonObject messageToJson(const LlmMessage &message)
{
    // The explicit null selects the overload with two parameters; without it this function would
    // call itself.
    return messageToJson(message, nullptr);
}

LlmMessage messageFromJson(const QJsonObject &object, QStringList *problems)
{
    LlmMessage message;
    message.role = object.value("role"_L1).toString();
    if (object.contains("parts"_L1)) {
        const QJsonArray parts = object.value("parts"_L1).toArray();
        message.parts.reserve(parts.size());
        for (const QJsonValue &value : parts)
            message.parts.append(partFromJson(value.toObject(), problems));
    } else {
        message.content = object.value("content"_L1).toString();
    }
    return message;
}

QJsonObject toJson(const QString &paperId, const QList<ChatSession> &sessions, const QString &activeSessionId)
{
    return historyToJson(paperId, sessions, activeSessionId, nullptr);
}

// The keys of stamp go in last, so they replace those of the history with the same name. Splicing
// has to follow toJson, because it looks for marks in their escaped form.
QByteArray toJsonText(const QString &paperId, const QList<ChatSession> &sessions, const QString &activeSessionId,
    const QJsonObject &stamp)
{
    LongTexts longTexts;
    QJsonObject object = historyToJson(paperId, sessions, activeSessionId, &longTexts);
    for (auto it = stamp.constBegin(); it != stamp.constEnd(); ++it)
        object.insert(it.key(), it.value());
    return longTexts.splice(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

ChatHistory fromJson(const QJsonObject &file, const QString &v1Name, QStringList *problems)
{
    ChatHistory history;
    const QJsonValue version = file.value("version"_L1);
    // A missing version is accepted silently. One that is not a whole number, such as the string
    // "2", turns into -1 and is reported. Either way reading goes on, as the keys below and not
    // the version decide how the file is read.
    if (problems && !version.isUndefined() && version.toInt(-1) != 1 && version.toInt(-1) != Version)
        problems->append(QStringLiteral("unknown version %1").arg(version.toVariant().toString().left(20)));

    if (file.contains("sessions"_L1)) {
        const QJsonArray sessions = file.value("sessions"_L1).toArray();
        history.sessions.reserve(sessions.size());
        for (const QJsonValue &value : sessions) {
            if (!value.isObject() && problems)
                problems->append(QStringLiteral("a session that is not an object"));
            // A value that is not an object is still added, as an empty session with a new id and
            // the current time.
            history.sessions.append(sessionFromJson(value.toObject(), problems));
        }
        history.activeSessionId = file.value("activeSessionId"_L1).toString();
    } else if (file.contains("messages"_L1) || file.contains("api"_L1)) {
        // The older form has one conversation at the top level and no session id, so a session is
        // made for it and becomes the active one. A file with none of these keys gives an empty
        // history.
        ChatSession session = ChatSessions::make(v1Name);
        session.rows = rowsFromJson(file.value("messages"_L1).toArray());
        session.api = transcriptFromJson(file.value("api"_L1).toArray(), problems);
        history.activeSessionId = session.id;
        history.sessions.append(session);
    }
    return history;
}

} // namespace ChatHistoryFormat
