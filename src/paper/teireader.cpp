/*
 * Turns TEI XML into a flat list of text blocks, plus an outline of headings that point into that
 * list. A single forward pass over the stream keeps a depth counter for each container element,
 * and the counters decide whether an element becomes a heading, paragraph, caption or equation, or
 * is skipped. Each block takes its page and box from its element's coordinates, falling back to
 * the last page known. A parse error or too little text yields an empty list and an empty outline.
 * The outline can then be turned into sections, which still refer to blocks by id.
 */
#include "paper/teireader.h"

#include "paper/structurelog.h"

#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>

namespace {

using namespace Qt::StringLiterals;

constexpr int SubstantialParagraphChars = 80;
constexpr int MinSubstantialParagraphs = 3;
constexpr qsizetype MinTotalChars = 500;
constexpr int MaxHeadingLevel = 6;

// Depths of the containers whose insides are read by their own rules.
struct Depths
{
    // Counts rather than flags, so that leaving an inner figure doesn't end the outer one.
    int teiHeader = 0;
    int abstract = 0;
    int body = 0;
    int back = 0;
    int figure = 0;

    int *counterFor(QStringView name)
    {
        if (name == "teiHeader"_L1)
            return &teiHeader;
        if (name == "abstract"_L1)
            return &abstract;
        if (name == "body"_L1)
            return &body;
        if (name == "back"_L1)
            return &back;
        if (name == "figure"_L1)
            return &figure;
        return nullptr;
    }
};

// Counts the dots left after trailing ones are cut: "3.2." becomes "3.2", level 2. An unnumbered
// heading is level 1, and seven parts are capped at 6.
int headingLevel(QString number)
{
    while (number.endsWith(u'.'))
        number.chop(1);
    if (number.isEmpty())
        return 1;
    return std::min<qsizetype>(number.count(u'.') + 1, MaxHeadingLevel);
}

class TeiParser
{
public:
    explicit TeiParser(const QByteArray &tei)
        : m_reader(tei)
    { }

    bool run();

    BlockList blocks;
    QList<TeiHeading> headings;
    QString errorString;

private:
    void startElement();
    // Reads past the element's end tag, so run() never sees what is nested inside. A formula
    // within a paragraph thus stays in the paragraph's text, and a figure there leaves the depth
    // counters untouched.
    QString readText() { return m_reader.readElementText(QXmlStreamReader::IncludeChildElements).simplified(); }
    // Adds a block unless its text is empty; returns whether it was added.
    bool addBlock(const QString &text, int kind, const QRectF &box);
    void addSectionHeading(const QString &title);

    QXmlStreamReader m_reader;
    Depths m_depths;
    bool m_titleTaken = false;
    bool m_abstractAdded = false;
    bool m_referencesAdded = false;
    // Zero-based page of the latest added block that had coordinates; blocks without any inherit
    // it.
    int m_lastPage = 0;
    int m_elementPage = -1;
};

bool TeiParser::run()
{
    while (!m_reader.atEnd()) {
        const QXmlStreamReader::TokenType token = m_reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            // Containers only move their counter. Their own coordinates are not read, so a caption
            // without coordinates falls back to the last page, not to its figure's.
            if (int *depth = m_depths.counterFor(m_reader.name()))
                ++*depth;
            else
                startElement();
        } else if (token == QXmlStreamReader::EndElement) {
            if (int *depth = m_depths.counterFor(m_reader.name()); depth && *depth > 0)
                --*depth;
        }
    }
    if (m_reader.hasError()) {
        errorString = m_reader.errorString();
        return false;
    }
    return true;
}

void TeiParser::startElement()
{
    const QStringView name = m_reader.name();
    const QXmlStreamAttributes attributes = m_reader.attributes();
    QRectF box;
    parseTeiCoords(attributes.value("coords"_L1), m_elementPage, box);

    if (m_depths.abstract > 0 && name == "p"_L1) {
        // The heading is made up here, with no box of its own, but m_elementPage already holds
        // this paragraph's page, so both land on the same page.
        if (!m_abstractAdded) {
            addBlock(u"Abstract"_s, Block::Heading, QRectF());
            addSectionHeading(u"Abstract"_s);
            m_abstractAdded = true;
        }
        addBlock(readText(), Block::Paragraph, box);
        return;
    }
    // The title becomes a block but no outline entry. Later titles and subtitles are still read,
    // then discarded.
    if (m_depths.abstract == 0 && m_depths.teiHeader > 0 && name == "title"_L1) {
        const bool isMainTitle = !m_titleTaken && attributes.value("type"_L1) != "sub"_L1;
        const QString text = readText();
        if (isMainTitle) {
            addBlock(text, Block::Heading, box);
            m_titleTaken = true;
        }
        return;
    }

    // Tested before body because figures sit inside it: a figure's own head or paragraphs must not
    // pass for section headings or body text.
    if (m_depths.figure > 0) {
        if (name == "figDesc"_L1)
            addBlock(readText(), Block::Caption, box);
    } else if (m_depths.body > 0) {
        if (name == "head"_L1) {
            const QString number = attributes.value("n"_L1).toString().simplified();
            const QString title = readText();
            const QString text = number.isEmpty() ? title : (number + u' ' + title).simplified();
            // With n="2.1" and the title "Methods", the block reads "2.1 Methods" while the
            // outline keeps "Methods" at level 2. A heading with only a number uses that number as
            // its title; an empty one gets no outline entry, since there is no block to point to.
            if (addBlock(text, Block::Heading, box)) {
                const int blockCount = int(blocks.size());
                headings.append(TeiHeading { title.isEmpty() ? blocks.last().text : title, headingLevel(number),
                    blocks.last().page, blockCount - 1 });
            }
        } else if (name == "p"_L1 || name == "note"_L1) {
            addBlock(readText(), Block::Paragraph, box);
        } else if (name == "formula"_L1) {
            addBlock(readText(), Block::Equation, box);
        }
    } else if (m_depths.back > 0) {
        // Of the back matter outside figures, only raw references are kept, one paragraph each.
        if (name == "note"_L1 && attributes.value("type"_L1) == "raw_reference"_L1) {
            if (!m_referencesAdded) {
                addBlock(u"References"_s, Block::Heading, QRectF());
                addSectionHeading(u"References"_s);
                m_referencesAdded = true;
            }
            addBlock(readText(), Block::Paragraph, box);
        }
    }
}

bool TeiParser::addBlock(const QString &text, int kind, const QRectF &box)
{
    if (text.isEmpty())
        return false;
    Block b;
    // The id is also the block's index in the list, which the outline's block ids rely on.
    b.id = int(blocks.size());
    b.ord = b.id;
    if (m_elementPage >= 0)
        m_lastPage = m_elementPage;
    b.page = m_lastPage;
    b.kind = kind;
    b.text = text;
    b.bbox = box;
    blocks.append(b);
    return true;
}

void TeiParser::addSectionHeading(const QString &title)
{
    // Describes the block added last, so it must directly follow a successful addBlock().
    headings.append(TeiHeading { title, 1, blocks.last().page, blocks.last().id });
}

bool isSubstantial(const Block &b)
{
    return b.kind == Block::Paragraph && b.text.size() > SubstantialParagraphChars;
}

} // namespace

BlockList parseTei(const QByteArray &tei, QList<TeiHeading> *headings)
{
    // Cleared up front so that both early returns leave the caller an empty outline.
    if (headings)
        headings->clear();

    TeiParser parser(tei);
    if (!parser.run()) {
        qCWarning(lcStructure).noquote() << "TEI parse error:" << parser.errorString;
        return {};
    }

    const auto substantial = std::count_if(parser.blocks.cbegin(), parser.blocks.cend(), isSubstantial);
    qsizetype total = 0;
    for (const Block &b : std::as_const(parser.blocks))
        total += b.text.size();
    // Both conditions must hold: three paragraphs of 81 characters pass the first but total only
    // 243. The total counts every block, headings and captions included.
    if (substantial < MinSubstantialParagraphs || total < MinTotalChars) {
        qCWarning(lcStructure).noquote() << "TEI result too thin (" << parser.blocks.size() << "blocks," << substantial
                                         << "substantial paragraphs) — rejected";
        return {};
    }

    if (headings)
        *headings = parser.headings;
    return parser.blocks;
}

// The input is a list of "page,x,y,width,height" pieces split by semicolons, with pages from 1;
// `page` is returned from 0, or -1 if no piece is usable. The first usable piece sets the page,
// and boxes on other pages are ignored. "3,10,20,100,12;3,10,34,80,12;4,10,5,90,12" gives page 2
// and a box at 10,20 sized 100 by 26.
void parseTeiCoords(QStringView coords, int &page, QRectF &rect)
{
    page = -1;
    rect = QRectF();
    for (const QStringView piece : coords.split(u';', Qt::SkipEmptyParts)) {
        const QList<QStringView> fields = piece.split(u',');
        if (fields.size() < 5)
            continue;
        bool ok = false;
        const int pageNumber = fields.at(0).toInt(&ok);
        if (!ok || pageNumber < 1)
            continue;
        // An unreadable or non-finite number counts as 0, so the piece still supplies its page.
        const auto number = [&fields](int i) {
            bool valid = false;
            const double d = fields.at(i).toDouble(&valid);
            return valid && std::isfinite(d) ? d : 0.0;
        };
        const QRectF box(number(1), number(2), number(3), number(4));
        if (page < 0)
            page = pageNumber - 1;
        if (pageNumber - 1 == page)
            rect = rect.united(box);
    }
}

QList<Section> teiOutline(const QList<TeiHeading> &headings)
{
    QList<Section> sections;
    sections.reserve(headings.size());
    for (qsizetype i = 0; i < headings.size(); ++i) {
        const TeiHeading &h = headings.at(i);
        // Section ids follow the position in the outline, from "g1" on, and are unrelated to block
        // ids.
        sections.append(Section { u"g"_s + QString::number(i + 1), h.level, h.title, h.blockId, h.page });
    }
    return sections;
}
