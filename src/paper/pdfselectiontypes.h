#pragma once

#include <QList>
#include <QMetaType>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QUrl>

// Values shared by the text-line reader, the paragraph splitter and text
// selection. Indexes are UTF-16 positions in the text Qt PDF returns for a
// page; rectangles are page points, origin top-left, y downwards.
namespace PdfSelection {

// One piece of a visual text line: [start, end) of the page text and its
// bounding rectangle (null when the piece has no geometry).
struct Span
{
    int start = 0;
    int end = 0;
    QRectF rect;

    friend bool operator==(const Span &a, const Span &b)
    {
        return a.start == b.start && a.end == b.end && a.rect == b.rect;
    }
};

// One clickable rectangle of a link and where the link leads.
struct LinkArea
{
    QRectF rect;
    int page = -1;
    QPointF location;
    qreal zoom = 0;
    QUrl url;
};

// Everything the selection thread prepares for one page; the only value that
// crosses from that thread to the GUI thread.
struct PageBundle
{
    int page = -1;
    QString text;
    QList<Span> spans;
    QList<LinkArea> links;
    // One box per character of `text` (null between words); empty when the
    // page was read without character geometry.
    QList<QRectF> charBoxes;
};

// One end of a text selection: a page and a position in that page's text.
struct TextPosition
{
    int page = -1;
    int index = 0;

    friend bool operator==(const TextPosition &a, const TextPosition &b)
    {
        return a.page == b.page && a.index == b.index;
    }
    friend bool operator<(const TextPosition &a, const TextPosition &b)
    {
        return a.page != b.page ? a.page < b.page : a.index < b.index;
    }
};

// Registers PageBundle under its qualified name so that it can travel through
// queued connections; safe to call more than once.
void registerMetaTypes();

} // namespace PdfSelection

Q_DECLARE_METATYPE(PdfSelection::Span)
Q_DECLARE_METATYPE(PdfSelection::LinkArea)
Q_DECLARE_METATYPE(PdfSelection::PageBundle)
