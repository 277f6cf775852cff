// Randomised fuzzing of the two readers of outside input in the paper layer:
// the GROBID TEI reader and the paragraph cache reader. Valid seed documents
// are mutated (byte flips, insertions, deletions, duplicated ranges, tokens of
// the format, truncation, splices) and fed to the readers; the results are
// checked for the invariants the rest of the program relies on and pushed
// through the paragraph list model's edits. Any failed check aborts, so a run
// under the sanitizers ends at the first fault. Not part of CI.
//
//   fuzz_paperreaders [--target tei|cache] [--seconds N] [--seed S]

#include "paper/blockcache.h"
#include "paper/blocklistmodel.h"
#include "paper/teireader.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

// The seed cache's paperId field and the name of the file that checkCache writes both come from
// here, so the document and its file agree until a mutation touches the field.
const QByteArray PaperId = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Checks with abort rather than assert, so the checks stay in builds that define NDEBUG. The
// condition is evaluated exactly once, which matters for conditions that do work, such as the
// file.open in checkCache. The do/while wrapper makes it one statement, so it can stand under an
// if without braces.
#define FUZZ_CHECK(cond)                                                                                               \
    do {                                                                                                               \
        if (!(cond)) {                                                                                                 \
            std::fprintf(stderr, "check failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__);                             \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (false)

QByteArray seedTei()
{
    // The one arg call below replaces every %1, so this text lands in the abstract, in two body
    // paragraphs and in the note. It must hold no place marker of its own.
    const QString para = u"Deep networks read papers well when the paragraphs are clean and in reading order, "
                         "and the boxes on the page agree with the text that the reader sees. "_s;
    return (u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TEI xmlns=\"http://www.tei-c.org/ns/1.0\">"
            "<teiHeader><fileDesc><titleStmt><title type=\"sub\">Sub</title>"
            "<title level=\"a\" type=\"main\" coords=\"1,50,60,400,20\">A Study</title></titleStmt></fileDesc>"
            "<profileDesc><abstract><div><p coords=\"1,50,100,400,40\">%1</p></div></abstract></profileDesc>"
            "</teiHeader><text><body><div><head n=\"1\" coords=\"1,5,5,9,9\">Intro</head>"
            "<p coords=\"2,10,20,100,12;2,10,32,100,12;3,0,0,5,5\">%1 <ref>[1]</ref></p>"
            "<figure coords=\"3,1,1,1,1\"><head>Fig</head><figDesc>Caption &amp; more</figDesc></figure>"
            "<formula coords=\"3,5,5,50,10\">E = mc<hi>2</hi></formula></div>"
            "<div><head n=\"2.1.\">Results</head><p>%1</p><note>%1</note></div></body>"
            "<back><div><listBibl><biblStruct><note type=\"raw_reference\" coords=\"9,1,2,3,4\">Ref</note>"
            "</biblStruct></listBibl></div></back></text></TEI>"_s)
        .arg(para)
        .toUtf8();
}

QByteArray seedCache()
{
    // The seed goes through blocksToJson instead of being spelled out here, so it follows the
    // format when that changes. The six blocks cover pages 0 to 2 and kinds 0 to 4, with the
    // source hidden on block 2 and the translation on block 3. The accented letters take several
    // bytes in UTF-8, which lets a mutation cut a character in half.
    BlockList blocks;
    for (int i = 0; i < 6; ++i) {
        Block b;
        b.id = i;
        b.ord = i;
        b.page = i / 2;
        b.kind = i % 5;
        b.text = u"Paragraph %1 with some text and ünïcødé."_s.arg(i);
        b.bbox = QRectF(10 * i, 20, 300, 12.5);
        b.sourceVisible = i != 2;
        b.translationVisible = i != 3;
        blocks.append(b);
    }
    QJsonObject o { { u"paperId"_s, QString::fromLatin1(PaperId) }, { u"blocks"_s, BlockCache::blocksToJson(blocks) },
        { u"origin"_s, u"peer"_s }, { u"originLabel"_s, u"Peer"_s }, { u"originRev"_s, u"7"_s } };
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

const QList<QByteArray> &teiTokens()
{
    // Static because Mutator keeps only a reference to the list, which must outlive it. Tags are
    // listed singly, so an insertion usually leaves the nesting unbalanced. The numbers aim at
    // coordinate parsing: 2147483648 is one more than a 32-bit int can hold.
    static const QList<QByteArray> tokens {
        "<p>",
        "</p>",
        "<head n=\"3.2.1.\">",
        "</head>",
        "<figure>",
        "</figure>",
        "<figDesc>",
        "</figDesc>",
        "<abstract>",
        "</abstract>",
        "<body>",
        "</body>",
        "<back>",
        "</back>",
        "<teiHeader>",
        "</teiHeader>",
        "<formula>",
        "</formula>",
        "<note type=\"raw_reference\">",
        "</note>",
        "<title type=\"sub\">",
        "</title>",
        " coords=\"",
        "\"",
        ";",
        ",",
        "0,",
        "-1,",
        "2147483648,",
        "1e308,",
        "nan,",
        "&amp;",
        "&lt;",
        "&#0;",
        "&#x10FFFF;",
        "<![CDATA[",
        "]]>",
        "<!--",
        "-->",
        "<?pi x?>",
        "<!DOCTYPE x [<!ENTITY e \"eeee\">]>",
        "&e;",
        "xmlns:t=\"u\"",
        "<t:p>",
        "\xef\xbb\xbf",
        "\xff",
        "\x00",
        " n=\"....\"",
        "<div>",
        "</div>",
    };
    return tokens;
}

const QList<QByteArray> &jsonTokens()
{
    // Static for the same reason as the TEI tokens. Some numbers sit just outside the 32-bit range
    // on either side, and 9007199254740993 is 2^53 + 1, which a double cannot hold exactly. The
    // bbox tokens come with four numbers and with three, and transVis with a number in place of a
    // boolean.
    static const QList<QByteArray> tokens {
        "{",
        "}",
        "[",
        "]",
        ",",
        ":",
        "\"",
        "null",
        "true",
        "false",
        "0",
        "-0",
        "1.5",
        "1e308",
        "-1e308",
        "2147483647",
        "2147483648",
        "-2147483649",
        "9007199254740993",
        "\"kind\":",
        "\"id\":",
        "\"ord\":",
        "\"page\":",
        "\"text\":",
        "\"bbox\":[1,2,3,4]",
        "\"bbox\":[1,2,3]",
        "\"srcVis\":false",
        "\"transVis\":0",
        "\"blocks\":",
        "\"origin\":",
        "\"\\u0000\"",
        "\"\\ud800\"",
        "\xff",
        "\x00",
        "{\"text\":\"x\"}",
    };
    return tokens;
}

// Makes the random choices for both the inputs and the model edits from one generator. A seed
// therefore replays the same sequence for the same build and target, while an added or removed
// draw anywhere shifts everything after it. The clock in main only decides how far the sequence
// runs.
class Mutator
{
public:
    Mutator(quint32 seed, const QList<QByteArray> &tokens)
        : m_rng(seed)
        , m_tokens(tokens)
    { }

    // Gives 0 to n - 1. For n of zero or less it returns 0 without drawing a number, so callers
    // that index with the result must make sure the container is not empty.
    int below(int n) { return n <= 0 ? 0 : int(m_rng.bounded(quint32(n))); }

    // Takes the input by value, so the corpus entry it came from stays as it was. One to eight
    // rounds are applied, each to the result of the one before. The corpus must hold at least one
    // entry, because the splice case reads one from it.
    QByteArray mutate(QByteArray data, const QList<QByteArray> &corpus)
    {
        const int rounds = 1 + below(8);
        for (int r = 0; r < rounds; ++r) {
            // Taken anew each round, since the previous one may have changed the length.
            // Insertions draw from size + 1 positions so that they can also append at the end.
            const int size = int(data.size());
            switch (below(8)) {
            case 0: // flip a byte
                if (size > 0)
                    data[below(size)] = char(m_rng.bounded(256u));
                break;
            case 1: // insert random bytes
                data.insert(below(size + 1), randomBytes(1 + below(8)));
                break;
            case 2: { // delete a range
                if (size > 0) {
                    const int at = below(size);
                    // Removes 1 to 64 bytes and never more than are left: with size 100 and at 90,
                    // qMin gives 10 and the length is 1 to 10.
                    data.remove(at, 1 + below(qMin(64, size - at)));
                }
                break;
            }
            case 3: { // duplicate a range
                if (size > 0) {
                    const int at = below(size);
                    // mid stops at the end of the data, so a piece taken near the end is shorter
                    // than the length drawn.
                    const QByteArray piece = data.mid(at, 1 + below(256));
                    data.insert(below(size + 1), piece);
                }
                break;
            }
            case 4: // a token of the format
                data.insert(below(size + 1), m_tokens.at(below(int(m_tokens.size()))));
                break;
            case 5: // truncate
                data.truncate(below(size + 1));
                break;
            case 6: { // splice with another input
                const QByteArray &other = corpus.at(below(int(corpus.size())));
                // Either part may be empty, so the result ranges from nothing at all to both
                // inputs joined whole.
                data = data.left(below(size + 1)) + other.mid(below(int(other.size()) + 1));
                break;
            }
            default: // replace a digit run by an extreme number
                // Looks for the first digit from a random position on and replaces that digit
                // alone, leaving its neighbours: "400" hit at the 4 becomes "-214748364800".
                // Without a digit after the position the round changes nothing. The inner break
                // must follow the replacement at once, because size no longer matches the data.
                for (int i = below(size + 1); i < size; ++i) {
                    if (data.at(i) >= '0' && data.at(i) <= '9') {
                        data.replace(i, 1, below(2) ? "99999999999999999999" : "-2147483648");
                        break;
                    }
                }
                break;
            }
        }
        // Accepted inputs return to the corpus and can be duplicated or spliced again, so without
        // this cap of 1 MiB they could keep growing. The shift binds tighter than the comparison.
        if (data.size() > 1 << 20)
            data.truncate(1 << 20);
        return data;
    }

private:
    QByteArray randomBytes(int n)
    {
        QByteArray b(n, Qt::Uninitialized);
        for (int i = 0; i < n; ++i)
            b[i] = char(m_rng.bounded(256u));
        return b;
    }

    QRandomGenerator m_rng;
    const QList<QByteArray> &m_tokens;
};

// The reader's edits over whatever a reader produced.
void exerciseModel(const BlockList &blocks, Mutator &m)
{
    BlockListModel model;
    model.setBlocks(blocks);
    for (int i = 0; i < 12; ++i) {
        const int rows = model.rowCount();
        // Gives -1 to rows, so one row before the list and one past its end are tried along with
        // the valid ones.
        const int row = m.below(rows + 2) - 1;
        switch (m.below(5)) {
        case 0: {
            const Block *b = model.blockAt(row);
            // The split position runs from -1 to the length of the text, taking in both ends and
            // one place before the start. Where blockAt finds no block, position 1 is passed with
            // the bad row.
            model.splitBlock(row, b ? m.below(int(b->text.size()) + 2) - 1 : 1);
            break;
        }
        case 1:
            model.mergeWithNext(row);
            break;
        case 2:
            model.removeBlock(row);
            break;
        case 3:
            model.setData(model.index(qMax(0, row)), bool(m.below(2)), BlockListModel::SourceVisibleRole);
            break;
        default:
            // Two entries in one call: the first may name a row outside the list at either end,
            // the second 0 to rows. Both can name the same row.
            model.restoreTranslations({ { row, u"t"_s, {} }, { m.below(rows + 1), u"u"_s, u"o"_s } });
            break;
        }
        model.firstRowOnPage(m.below(10) - 1);
    }
    // Ids stay unique through the edits.
    const BlockList edited = model.blocks();
    QSet<int> ids;
    for (const Block &b : edited)
        ids.insert(b.id);
    QSet<int> before;
    for (const Block &b : blocks)
        before.insert(b.id);
    // Cached input may carry repeated ids, and the edits are not expected to mend those. Ids 0, 1,
    // 1 make a set of two for three blocks, so the check is skipped.
    if (before.size() == blocks.size())
        FUZZ_CHECK(ids.size() == edited.size());
}

void checkTei(const QByteArray &input, Mutator &m)
{
    QList<TeiHeading> headings;
    const BlockList blocks = parseTei(input, &headings);
    if (blocks.isEmpty()) {
        // A heading refers to a block by id, so without blocks there must be no headings either.
        FUZZ_CHECK(headings.isEmpty());
        return;
    }
    for (int i = 0; i < blocks.size(); ++i) {
        const Block &b = blocks.at(i);
        // The id equals the position in the list, which is what lets the heading checks below use
        // blockId as an index.
        FUZZ_CHECK(b.id == i && b.ord == i);
        FUZZ_CHECK(b.page >= 0);
        FUZZ_CHECK(b.kind == 0 || b.kind == 1 || b.kind == 2 || b.kind == 4);
        FUZZ_CHECK(!b.text.isEmpty() && b.text == b.text.simplified());
    }
    for (const TeiHeading &h : headings) {
        // Must come before the other heading checks, since they pass blockId to at(), which
        // requires a valid index.
        FUZZ_CHECK(h.blockId >= 0 && h.blockId < blocks.size());
        FUZZ_CHECK(blocks.at(h.blockId).kind == Block::Heading);
        FUZZ_CHECK(h.page == blocks.at(h.blockId).page);
        FUZZ_CHECK(h.level >= 1 && h.level <= 6);
        FUZZ_CHECK(!h.title.isEmpty());
    }
    const QList<Section> outline = teiOutline(headings);
    FUZZ_CHECK(outline.size() == headings.size());
    exerciseModel(blocks, m);
}

void checkCoords(const QByteArray &input)
{
    int page = 0;
    QRectF rect;
    // Hands raw input to the coordinate parser as if it were an attribute's value, whether or not
    // it looks like one. fromUtf8 replaces invalid bytes, so any input gives a string.
    parseTeiCoords(QString::fromUtf8(input.left(512)), page, rect);
    FUZZ_CHECK(page >= -1);
    if (page < 0)
        FUZZ_CHECK(rect.isNull());
}

void checkCache(const QByteArray &input, Mutator &m, BlockCache &cache, qint64 iteration)
{
    const std::optional<BlockCache::Content> content = BlockCache::parse(input);
    // Refusing a damaged document is a valid outcome; only what the reader accepts has to hold the
    // invariants.
    if (!content)
        return;
    for (const Block &b : content->blocks) {
        FUZZ_CHECK(Block::isKnownKind(b.kind));
        FUZZ_CHECK(!b.text.isEmpty());
        FUZZ_CHECK(b.translation.isEmpty() && b.translationStatus == Block::Idle);
    }
    // What is written reads back the same.
    const BlockList again = BlockCache::blocksFromJson(BlockCache::blocksToJson(content->blocks));
    // The sizes are compared first so that the loop can index both lists. Only id, text and kind
    // are compared afterwards.
    FUZZ_CHECK(again.size() == content->blocks.size());
    for (int i = 0; i < again.size(); ++i) {
        FUZZ_CHECK(again.at(i).id == content->blocks.at(i).id);
        FUZZ_CHECK(again.at(i).text == content->blocks.at(i).text);
        FUZZ_CHECK(again.at(i).kind == content->blocks.at(i).kind);
    }
    exerciseModel(content->blocks, m);

    // Now and then through the real file: written raw, read by switching.
    if (iteration % 64 == 0) {
        // Leaves the paper before its file is overwritten, so that the later switchTo is a real
        // change of paper and reads the new bytes. Rejected inputs have returned above, so not
        // every 64th iteration gets here.
        cache.switchTo(QString());
        QFile file(cache.directory() + u'/' + QString::fromLatin1(PaperId) + u".json"_s);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(input);
        file.close();
        cache.switchTo(QString::fromLatin1(PaperId));
        // The file route must yield as many blocks as parsing the same bytes directly.
        FUZZ_CHECK(cache.blocks().size() == content->blocks.size());
        cache.updateBlocks(cache.blocks());
        cache.flush();
        cache.adoptShared(QJsonDocument::fromJson(input).object(), u"peer"_s, u"Peer"_s, QString::number(iteration));
    }
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    // Set before the application and the cache exist, so that data paths looked up later fall in
    // the temporary directory and not in the user's own data. home is declared first and so is
    // removed last, after the cache is gone.
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
    QCoreApplication app(argc, argv);
    app.setApplicationName(u"vellora-fuzz"_s);
    // Silences Qt's own messages, which damaged input could produce in great number. Failed checks
    // and the final report go through stdio and still show.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});

    QString target = u"tei"_s;
    int seconds = 180;
    quint32 seed = QRandomGenerator::system()->generate();
    const QStringList args = app.arguments();
    // Options are read in pairs, so a last option without a value is ignored, as is an unknown
    // name with its value. A number that does not parse becomes 0, and with 0 seconds the loop
    // below never runs.
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args.at(i) == u"--target")
            target = args.at(i + 1);
        else if (args.at(i) == u"--seconds")
            seconds = args.at(i + 1).toInt();
        else if (args.at(i) == u"--seed")
            seed = args.at(i + 1).toUInt();
    }
    const bool tei = target == u"tei";
    if (!tei && target != u"cache") {
        std::fprintf(stderr, "unknown target %s\n", qPrintable(target));
        return 2;
    }

    Mutator mutator(seed, tei ? teiTokens() : jsonTokens());
    QList<QByteArray> corpus { tei ? seedTei() : seedCache() };
    BlockCache cache;
    qint64 iterations = 0;
    qint64 accepted = 0;
    QElapsedTimer clock;
    clock.start();
    // The time is looked at only between inputs, so a slow one can overrun the limit. The product
    // is taken in 64 bits because a large number of seconds would overflow an int.
    while (clock.elapsed() < qint64(seconds) * 1000) {
        const QByteArray input = mutator.mutate(corpus.at(mutator.below(int(corpus.size()))), corpus);
        if (tei) {
            checkTei(input, mutator);
            checkCoords(input);
            // An input the reader still gets blocks from joins the corpus, so later mutations
            // build on earlier ones and move further from the seed. After 256 entries the corpus
            // stays fixed. This second parse also runs the reader without a list for headings.
            if (!parseTei(input).isEmpty()) {
                ++accepted;
                if (corpus.size() < 256)
                    corpus.append(input);
            }
        } else {
            checkCache(input, mutator, cache, iterations);
            if (const auto content = BlockCache::parse(input); content && !content->blocks.isEmpty()) {
                ++accepted;
                if (corpus.size() < 256)
                    corpus.append(input);
            }
        }
        ++iterations;
    }
    std::printf("target %s seed %u: %lld iterations in %d s, %lld inputs still usable, no failed check\n",
        qPrintable(target), seed, iterations, seconds, accepted);
    return 0;
}
