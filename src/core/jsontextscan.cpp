/*
 * Walks a text byte by byte as JSON, without building a document, and tells whether it is one
 * whole object, the beginning of one, or something else, along with the path of the first name
 * repeated within an object. A loop reads one token per pass and keeps a stack of open objects and
 * arrays, so nesting costs heap rather than call depth. The token readers share the position and
 * report whole, open or bad; open means the text ended inside the token, which makes the result a
 * cut-short object. A scanner serves one run, since position, stack and repeated name are not
 * reset.
 */
#include "core/jsontextscan.h"

#include <QByteArray>
#include <QList>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <algorithm>

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

class Scanner
{
public:
    explicit Scanner(QByteArrayView text)
        : m_text(text)
    { }

    JsonTextScan run();

private:
    // How a token ended: whole, at the end of the text (it may go on), or
    // as nothing JSON allows.
    enum class Token { Whole, Open, Bad };

    struct Frame
    {
        // KeyOrClose and ValueOrClose hold just after the opening bracket. After a comma it is Key
        // or Value, so {"a":1,} and [1,] are refused while {} and [] pass.
        enum class Expect { KeyOrClose, Key, Colon, ValueOrClose, Value, CommaOrClose };
        bool object = true;
        Expect expect = Expect::KeyOrClose;
        QSet<QByteArray> names;
        // The key being read or whose value is open; it stays set while nested frames lie above,
        // which is what lets noteName build a path.
        QByteArray name;
    };

    Token string(QByteArray *content);
    Token number();
    Token literal();
    Token value(Frame::Expect &expect);
    void noteName(const QByteArray &name);

    QByteArrayView m_text;
    qsizetype m_pos = 0;
    QList<Frame> m_stack;
    QString m_repeated;
};

// Starts on the opening quote and stops past the closing one. Content, when not null, gets the
// bytes as written with escapes undecoded, so names are compared by their spelling.
Scanner::Token Scanner::string(QByteArray *content)
{
    ++m_pos; // the opening quote
    while (m_pos < m_text.size()) {
        const char c = m_text.at(m_pos);
        if (c == '"') {
            ++m_pos;
            return Token::Whole;
        }
        // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed and be
        // taken for control characters.
        if (static_cast<unsigned char>(c) < 0x20)
            return Token::Bad;
        if (c != '\\') {
            if (content)
                content->append(c);
            ++m_pos;
            continue;
        }
        if (m_pos + 1 >= m_text.size())
            return Token::Open;
        const char escaped = m_text.at(m_pos + 1);
        qsizetype length = 2;
        if (escaped == 'u') {
            for (length = 2; length < 6; ++length) {
                if (m_pos + length >= m_text.size())
                    return Token::Open;
                if (!isHex(m_text.at(m_pos + length)))
                    return Token::Bad;
            }
        } else if (!QByteArrayView("\"\\/bfnrt").contains(escaped)) {
            return Token::Bad;
        }
        if (content)
            content->append(m_text.sliced(m_pos, length));
        m_pos += length;
    }
    return Token::Open;
}

Scanner::Token Scanner::number()
{
    const qsizetype start = m_pos;
    while (m_pos < m_text.size() && QByteArrayView("0123456789+-.eE").contains(m_text.at(m_pos)))
        ++m_pos;
    // More digits could follow, and the enclosing object is still unclosed anyway, so a number
    // touching the end is open whatever its form.
    if (m_pos == m_text.size())
        return Token::Open;
    static const QRegularExpression form(QStringLiteral("^-?(0|[1-9][0-9]*)(\\.[0-9]+)?([eE][+-]?[0-9]+)?$"));
    return form.match(QString::fromLatin1(m_text.sliced(start, m_pos - start))).hasMatch() ? Token::Whole : Token::Bad;
}

Scanner::Token Scanner::literal()
{
    for (QByteArrayView word : { QByteArrayView("true"), QByteArrayView("false"), QByteArrayView("null") }) {
        const QByteArrayView rest = m_text.sliced(m_pos, std::min(word.size(), m_text.size() - m_pos));
        if (!word.startsWith(rest))
            continue;
        // The rest is shorter than the word just when the text ends there: "tr" is open, while
        // "trx" matches no word and is bad.
        if (rest.size() < word.size())
            return Token::Open;
        m_pos += word.size();
        return Token::Whole;
    }
    return Token::Bad;
}

// A value begins at m_pos; expect is that of the frame that holds it.
Scanner::Token Scanner::value(Frame::Expect &expect)
{
    const char c = m_text.at(m_pos);
    if (c == '{' || c == '[') {
        // Set before the append, which may move the stack's frames and leave expect dangling. When
        // the nested frame is removed, its parent is then already waiting for a comma or a close.
        expect = Frame::Expect::CommaOrClose;
        Frame frame;
        frame.object = c == '{';
        frame.expect = frame.object ? Frame::Expect::KeyOrClose : Frame::Expect::ValueOrClose;
        m_stack.append(frame);
        ++m_pos;
        return Token::Whole;
    }
    Token token = Token::Bad;
    if (c == '"')
        token = string(nullptr);
    else if (c == '-' || (c >= '0' && c <= '9'))
        token = number();
    else if (c == 't' || c == 'f' || c == 'n')
        token = literal();
    if (token == Token::Whole)
        expect = Frame::Expect::CommaOrClose;
    return token;
}

void Scanner::noteName(const QByteArray &name)
{
    Frame &frame = m_stack.last();
    if (!frame.names.contains(name)) {
        frame.names.insert(name);
        return;
    }
    // The first repeat found is kept; later ones don't replace it.
    if (!m_repeated.isEmpty())
        return;
    QStringList path;
    // Takes the open key of each enclosing object and skips arrays, so {"a":[{"b":1,"b":2}]} gives
    // "a/b".
    for (qsizetype i = 0; i + 1 < m_stack.size(); ++i) {
        if (m_stack.at(i).object)
            path.append(QString::fromUtf8(m_stack.at(i).name));
    }
    path.append(QString::fromUtf8(name));
    m_repeated = path.join(QLatin1Char('/'));
}

JsonTextScan Scanner::run()
{
    using Shape = JsonTextScan::Shape;
    using Expect = Frame::Expect;
    const auto ended = [this](Shape shape) { return JsonTextScan { shape, m_repeated }; };
    bool begun = false;
    while (true) {
        while (m_pos < m_text.size() && isSpace(m_text.at(m_pos)))
            ++m_pos;
        // Empty or blank text counts as cut short too, since nothing in it rules out an object.
        if (m_pos == m_text.size())
            return ended(begun && m_stack.isEmpty() ? Shape::WholeObject : Shape::CutShortObject);
        const char c = m_text.at(m_pos);
        if (!begun) {
            if (c != '{')
                return ended(Shape::Other);
            begun = true;
            m_stack.append(Frame());
            ++m_pos;
            continue;
        }
        if (m_stack.isEmpty())
            return ended(Shape::Other); // text after the object
        Frame &frame = m_stack.last();
        const char close = frame.object ? '}' : ']';
        Token token = Token::Whole;
        switch (frame.expect) {
        case Expect::KeyOrClose:
        case Expect::Key:
            if (c == '}' && frame.expect == Expect::KeyOrClose) {
                m_stack.removeLast();
                ++m_pos;
                break;
            }
            if (c != '"')
                return ended(Shape::Other);
            // The frame is reused for its next key and string() appends, so the previous name must
            // go first.
            frame.name.clear();
            token = string(&frame.name);
            if (token == Token::Whole) {
                frame.expect = Expect::Colon;
                noteName(frame.name);
            }
            break;
        case Expect::Colon:
            if (c != ':')
                return ended(Shape::Other);
            frame.expect = Expect::Value;
            ++m_pos;
            break;
        case Expect::ValueOrClose:
            if (c == ']') {
                m_stack.removeLast();
                ++m_pos;
                break;
            }
            token = value(frame.expect);
            break;
        case Expect::Value:
            token = value(frame.expect);
            break;
        case Expect::CommaOrClose:
            if (c == ',') {
                frame.expect = frame.object ? Expect::Key : Expect::Value;
                ++m_pos;
            } else if (c == close) {
                m_stack.removeLast();
                ++m_pos;
            } else {
                return ended(Shape::Other);
            }
            break;
        }
        if (token == Token::Open)
            return ended(Shape::CutShortObject);
        if (token == Token::Bad)
            return ended(Shape::Other);
    }
}

} // namespace

JsonTextScan JsonTextScan::of(QByteArrayView text)
{
    return Scanner(text).run();
}
