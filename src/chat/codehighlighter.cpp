/*
 * Turns source code into escaped HTML with coloured spans, in one pass of a small state machine.
 * highlightCodePart() gets the language's rules from specFor() and reads from left to right: words
 * and numbers are written at once, while comments and strings gather, already escaped, in a buffer
 * that becomes one span when they close. The mode and the open quote travel in ScanState, so the
 * parts of a block must be passed in order, with the same language and the same state object.
 * highlightCode() is the case of a single part.
 */
#include "chat/codehighlighter.h"

#include <QSet>
#include <QStringList>

#include <array>

namespace {

// What the scanner knows about one language family.
struct LanguageSpec
{
    // Compared with whole words in exact case, so Python's "None" matches and "none" does not.
    QSet<QString> keywords;
    bool slashComments = false; // "//" to the end of the line
    bool hashComments = false; // "#" to the end of the line
    bool blockComments = false; // "/*" to "*/"
    // The one rule that is on by default; a family has to switch it off if it does not want it.
    bool doubleQuotes = true;
    bool singleQuotes = false;
    bool backticks = false;
};

struct LanguageFamily
{
    // Written in lower case, because specFor() lowers the tag before it looks here.
    QStringList tags;
    LanguageSpec spec;
};

QSet<QString> toSet(const QStringList &words)
{
    return QSet<QString>(words.cbegin(), words.cend());
}

// Built once, on first use, and kept for the life of the program, so the references specFor()
// returns stay valid. The array size has to grow with a new family, and the named fields must keep
// the order in which LanguageSpec declares them.
const std::array<LanguageFamily, 5> &languageFamilies()
{
    // clang-format off
    static const std::array<LanguageFamily, 5> families = {
        LanguageFamily { { "cpp", "c", "c++", "cxx", "objc", "objcpp" }, {
            .keywords = toSet({ "alignas", "alignof", "and", "asm", "auto", "bool", "break", "case", "catch", "char",
                "class", "const", "constexpr", "continue", "default", "delete", "do", "double", "else", "enum",
                "explicit", "extern", "false", "float", "for", "friend", "goto", "if", "inline", "int", "long",
                "mutable", "namespace", "new", "noexcept", "not", "nullptr", "operator", "or", "private",
                "protected", "public", "register", "return", "short", "signed", "sizeof", "static", "struct",
                "switch", "template", "this", "throw", "true", "try", "typedef", "typeid", "typename", "union",
                "unsigned", "using", "virtual", "void", "volatile", "while", "override", "final" }),
            .slashComments = true, .blockComments = true, .singleQuotes = true } },
        LanguageFamily { { "python", "py" }, {
            .keywords = toSet({ "and", "as", "assert", "async", "await", "break", "class", "continue", "def", "del",
                "elif", "else", "except", "False", "finally", "for", "from", "global", "if", "import", "in", "is",
                "lambda", "None", "nonlocal", "not", "or", "pass", "raise", "return", "True", "try", "while", "with",
                "yield", "self", "cls", "match", "case" }),
            .hashComments = true, .singleQuotes = true } },
        LanguageFamily { { "javascript", "js", "typescript", "ts", "tsx", "jsx" }, {
            .keywords = toSet({ "async", "await", "break", "case", "catch", "class", "const", "continue",
                "debugger", "default", "delete", "do", "else", "export", "extends", "false", "finally", "for",
                "from", "function", "if", "import", "in", "instanceof", "let", "new", "null", "of", "return",
                "static", "super", "switch", "this", "throw", "true", "try", "typeof", "undefined", "var", "void",
                "while", "with", "yield", "interface", "type", "enum", "implements", "public", "private",
                "protected", "readonly", "as", "namespace", "module", "declare", "abstract" }),
            .slashComments = true, .blockComments = true, .singleQuotes = true, .backticks = true } },
        LanguageFamily { { "json" }, {
            .keywords = toSet({ "true", "false", "null" }) } },
        LanguageFamily { { "bash", "sh", "shell", "zsh" }, {
            .keywords = toSet({ "if", "then", "else", "elif", "fi", "for", "do", "done", "while", "case", "esac",
                "function", "return", "in", "exit", "local", "export", "readonly", "declare", "unset", "break",
                "continue", "echo" }),
            .hashComments = true, .singleQuotes = true } },
    };
    // clang-format on
    return families;
}

const LanguageSpec &specFor(const QString &language)
{
    // Stands for any unknown or empty tag. Its double quotes are on, yet highlightCodePart()
    // returns before using them because it has neither keywords nor comments.
    static const LanguageSpec plain;
    const QString tag = language.toLower();
    for (const LanguageFamily &family : languageFamilies()) {
        if (family.tags.contains(tag))
            return family.spec;
    }
    return plain;
}

constexpr QLatin1StringView CommentColour("#7a7a7a");
constexpr QLatin1StringView StringColour("#22863a");
constexpr QLatin1StringView KeywordColour("#d73a49");
constexpr QLatin1StringView NumberColour("#005cc5");

// Takes text that is escaped already and adds it unchanged; raw code passed here could break the
// markup.
void appendSpan(QString &out, QLatin1StringView colour, const QString &escaped)
{
    out += QLatin1String("<span style=\"color:");
    out += colour;
    out += QLatin1String("\">");
    out += escaped;
    out += QLatin1String("</span>");
}

void appendEscaped(QString &out, QChar c)
{
    switch (c.unicode()) {
    case '<':
        out += QLatin1String("&lt;");
        break;
    case '>':
        out += QLatin1String("&gt;");
        break;
    case '&':
        out += QLatin1String("&amp;");
        break;
    case '"':
        out += QLatin1String("&quot;");
        break;
    default:
        out += c;
    }
}

// A quote the language does not use is an ordinary character, such as the apostrophe in JSON or
// the backtick in bash.
bool isQuoteOn(const LanguageSpec &spec, QChar c)
{
    return (c == u'"' && spec.doubleQuotes) || (c == u'\'' && spec.singleQuotes) || (c == u'`' && spec.backticks);
}

} // namespace

QString CodeHighlighter::htmlEscape(const QString &text)
{
    QString out;
    // Leaves an eighth more room for entities, which are longer than the characters they replace;
    // the string still grows if that is too little.
    out.reserve(text.size() + text.size() / 8);
    for (QChar c : text)
        appendEscaped(out, c);
    return out;
}

QString CodeHighlighter::highlightCode(const QString &code, const QString &language)
{
    ScanState state;
    return highlightCodePart(code, language, state);
}

QString CodeHighlighter::highlightCodePart(QStringView code, const QString &language, ScanState &scan)
{
    const LanguageSpec &spec = specFor(language);
    // Without rules there is nothing to track, so the scan state is left as it came in.
    if (spec.keywords.isEmpty() && !spec.slashComments && !spec.hashComments && !spec.blockComments)
        return htmlEscape(code.toString());

    using State = ScanState::Mode;
    // Resumes where the previous part stopped. The buffer starts empty even inside a comment or
    // string, as the earlier piece was already written in its own span.
    State state = scan.mode;
    QString buffer;
    QChar quote = scan.quote;
    QString out;
    out.reserve(code.size() * 2);

    const qsizetype n = code.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = code.at(i);
        // At the end of a part this is a null character, which matches no marker: a "/" there does
        // not join a "/" that opens the next part.
        const QChar next = i + 1 < n ? code.at(i + 1) : QChar();
        switch (state) {
        case State::Normal:
            if (spec.slashComments && c == u'/' && next == u'/') {
                buffer = QStringLiteral("//");
                state = State::LineComment;
                i += 2;
            } else if (spec.blockComments && c == u'/' && next == u'*') {
                buffer = QStringLiteral("/*");
                state = State::BlockComment;
                i += 2;
            } else if (spec.hashComments && c == u'#') {
                buffer = QStringLiteral("#");
                state = State::LineComment;
                ++i;
            } else if (isQuoteOn(spec, c)) {
                quote = c;
                buffer.clear();
                // The opening quote is stored and passed here, or the string state would take it
                // for the closing one.
                appendEscaped(buffer, c);
                state = State::String;
                ++i;
            } else if (c.isLetter() || c == u'_') {
                // Takes the word whole, so the "int" in "print" gets no colour and the digit in
                // "x1" does not start a number.
                qsizetype end = i + 1;
                while (end < n && (code.at(end).isLetterOrNumber() || code.at(end) == u'_'))
                    ++end;
                const QString word = code.sliced(i, end - i).toString();
                if (spec.keywords.contains(word))
                    appendSpan(out, KeywordColour, htmlEscape(word));
                else
                    out += htmlEscape(word);
                i = end;
            } else if (c.isDigit()) {
                // Letters, dots and underscores belong to the number, which keeps 0xFF, 1.5f and
                // 1_000 each in one span.
                qsizetype end = i + 1;
                while (end < n && (code.at(end).isLetterOrNumber() || code.at(end) == u'.' || code.at(end) == u'_'))
                    ++end;
                appendSpan(out, NumberColour, htmlEscape(code.sliced(i, end - i).toString()));
                i = end;
            } else {
                appendEscaped(out, c);
                ++i;
            }
            break;
        case State::LineComment:
            appendEscaped(buffer, c);
            // The line break goes inside the span and ends the comment, so a part cut right after
            // it leaves the scan in normal mode.
            if (c == u'\n') {
                appendSpan(out, CommentColour, buffer);
                buffer.clear();
                state = State::Normal;
            }
            ++i;
            break;
        case State::BlockComment:
            if (c == u'*' && next == u'/') {
                buffer += QLatin1String("*/");
                appendSpan(out, CommentColour, buffer);
                buffer.clear();
                state = State::Normal;
                i += 2;
            } else {
                appendEscaped(buffer, c);
                ++i;
            }
            break;
        case State::String:
            // A backslash takes the next character with it, so an escaped quote does not close the
            // string and an escaped line break does not end it. The break leaves the switch, not
            // the loop.
            if (c == u'\\' && i + 1 < n) {
                appendEscaped(buffer, c);
                appendEscaped(buffer, next);
                i += 2;
                break;
            }
            appendEscaped(buffer, c);
            // A line break closes the string too, which keeps a missing quote from colouring the
            // lines after it.
            if (c == quote || c == u'\n') {
                appendSpan(out, StringColour, buffer);
                buffer.clear();
                state = State::Normal;
            }
            ++i;
            break;
        }
    }

    // Closes the span but not the state. A block comment split after its first line gives two
    // spans, one in each part, and the second part still starts inside the comment.
    if (!buffer.isEmpty()) {
        if (state == State::String)
            appendSpan(out, StringColour, buffer);
        else if (state == State::LineComment || state == State::BlockComment)
            appendSpan(out, CommentColour, buffer);
    }
    scan.mode = state;
    // The quote is kept only inside a string, so states that stand at the same point compare equal
    // whatever strings came before.
    scan.quote = state == State::String ? quote : QChar();
    return out;
}
