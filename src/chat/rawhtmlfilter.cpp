#include "chat/rawhtmlfilter.h"

#include "chat/codehighlighter.h"

#include <QList>
#include <QSet>
#include <QUrl>

namespace {

struct Attribute
{
    QString name; // lower case
    QString value;
};

struct Tag
{
    QString name; // lower case
    QList<Attribute> attributes;
};

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isHtmlSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

// Reads the tag that starts with the "<" at `from`. Returns the index just
// past its ">", or -1 when the text there is not a tag this reader is sure
// about (the caller then escapes the "<").
qsizetype readTag(const QString &html, qsizetype from, Tag *tag)
{
    const qsizetype n = html.size();
    qsizetype i = from + 1;
    if (i < n && html.at(i) == u'/')
        ++i;
    if (i >= n || !isAsciiLetter(html.at(i)))
        return -1;
    const qsizetype nameStart = i;
    while (i < n && (isAsciiLetter(html.at(i)) || isAsciiDigit(html.at(i)) || html.at(i) == u'-' || html.at(i) == u':'))
        ++i;
    tag->name = html.mid(nameStart, i - nameStart).toLower();

    while (i < n) {
        const QChar c = html.at(i);
        if (isHtmlSpace(c) || c == u'/') {
            ++i;
            continue;
        }
        if (c == u'>')
            return i + 1;
        const qsizetype attrStart = i;
        while (i < n
            && (isAsciiLetter(html.at(i)) || isAsciiDigit(html.at(i)) || html.at(i) == u'-' || html.at(i) == u'_'
                || html.at(i) == u':' || html.at(i) == u'.'))
            ++i;
        if (i == attrStart)
            return -1; // a character no sane attribute name holds
        if (i < n && !isHtmlSpace(html.at(i)) && html.at(i) != u'=' && html.at(i) != u'>' && html.at(i) != u'/')
            return -1;
        Attribute attribute { html.mid(attrStart, i - attrStart).toLower(), QString() };
        qsizetype j = i;
        while (j < n && isHtmlSpace(html.at(j)))
            ++j;
        if (j < n && html.at(j) == u'=') {
            ++j;
            while (j < n && isHtmlSpace(html.at(j)))
                ++j;
            if (j >= n)
                return -1;
            const QChar q = html.at(j);
            if (q == u'"' || q == u'\'') {
                const qsizetype close = html.indexOf(q, j + 1);
                if (close < 0)
                    return -1;
                attribute.value = html.mid(j + 1, close - j - 1);
                // A parser that ended the tag at a bracket inside the quotes
                // would read a different tag out of the rest.
                if (attribute.value.contains(u'<') || attribute.value.contains(u'>'))
                    return -1;
                i = close + 1;
            } else {
                const qsizetype valueStart = j;
                while (j < n && !isHtmlSpace(html.at(j)) && html.at(j) != u'>') {
                    const QChar v = html.at(j);
                    if (v == u'"' || v == u'\'' || v == u'=' || v == u'<' || v == u'`')
                        return -1;
                    ++j;
                }
                if (j == valueStart)
                    return -1;
                attribute.value = html.mid(valueStart, j - valueStart);
                i = j;
            }
        }
        tag->attributes.append(attribute);
    }
    return -1;
}

// A style can fetch through url(), image-set(), @import or the old
// expression(); character references and CSS escapes could hide those words.
bool styleCouldFetch(const QString &style)
{
    const QString s = style.toLower();
    for (const char *word : { "url", "image", "import", "expression" }) {
        if (s.contains(QLatin1String(word)))
            return true;
    }
    return s.contains(u'\\') || s.contains(u'&');
}

// A link may only lead to the web or to a mail program: a click on any other
// scheme (file, javascript, a custom handler) would act on the reader's machine.
bool isSafeLinkTarget(const QString &href)
{
    const QString scheme = QUrl(href.trimmed()).scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto");
}

bool isHarmless(const Tag &tag)
{
    // clang-format off
    static const QSet<QString> loadingElements = {
        "script", "style", "link", "meta", "base", "iframe", "frame", "frameset", "object", "embed", "applet",
        "param", "svg", "math", "foreignobject", "image", "form", "input", "button", "textarea", "select",
        "audio", "video", "source", "track", "picture", "portal", "template", "noscript", "xml", "bgsound",
    };
    static const QSet<QString> urlAttributes = {
        "src", "srcset", "href", "background", "action", "formaction", "poster", "data", "codebase", "cite",
        "longdesc", "lowsrc", "dynsrc", "usemap", "ping", "xlink:href", "manifest", "archive", "classid",
        "profile",
    };
    // clang-format on
    if (loadingElements.contains(tag.name))
        return false;
    for (const Attribute &attribute : tag.attributes) {
        if (attribute.name.startsWith(QLatin1String("on")))
            return false;
        if (attribute.name == QLatin1String("style") && styleCouldFetch(attribute.value))
            return false;
        if (!urlAttributes.contains(attribute.name))
            continue;
        const bool linkTarget = tag.name == QLatin1String("a") && attribute.name == QLatin1String("href")
            && isSafeLinkTarget(attribute.value);
        const bool ownImage = tag.name == QLatin1String("img") && attribute.name == QLatin1String("src")
            && RawHtmlFilter::isOwnImageUrl(attribute.value);
        if (!linkTarget && !ownImage)
            return false;
    }
    return true;
}

} // namespace

bool RawHtmlFilter::isOwnImageUrl(const QString &url)
{
    return url.startsWith(QLatin1String("data:image/png;base64,"), Qt::CaseInsensitive);
}

QString RawHtmlFilter::neutralise(const QString &html)
{
    QString out;
    out.reserve(html.size());
    const qsizetype n = html.size();
    qsizetype i = 0;
    while (i < n) {
        const qsizetype lt = html.indexOf(u'<', i);
        if (lt < 0) {
            out += QStringView(html).mid(i);
            break;
        }
        out += QStringView(html).mid(i, lt - i);
        if (QStringView(html).mid(lt, 4) == QLatin1String("<!--")) {
            // Kept only when no reading of where it ends could uncover a tag.
            const qsizetype close = html.indexOf(QLatin1String("-->"), lt + 4);
            const QStringView body = close < 0 ? QStringView() : QStringView(html).mid(lt + 4, close - lt - 4);
            if (close >= 0 && !body.contains(u'<') && !body.contains(u'>')) {
                out += QStringView(html).mid(lt, close + 3 - lt);
                i = close + 3;
                continue;
            }
        }
        Tag tag;
        const qsizetype end = readTag(html, lt, &tag);
        if (end < 0) {
            out += QLatin1String("&lt;");
            i = lt + 1;
            continue;
        }
        const QString text = html.mid(lt, end - lt);
        out += isHarmless(tag) ? text : htmlEscape(text);
        i = end;
    }
    return out;
}
