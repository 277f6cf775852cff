/*
 * Writes PDF fixtures into a temporary directory, fills the paragraph model with sample rows and
 * collects URLs opened through QDesktopServices. The PDF methods return a local file URL, or an
 * empty one when the file could not be made, so callers have to check it. The directory goes away
 * with the helper, and the files with it. The paragraph model belongs to the caller and has to
 * stay alive while the row methods are in use.
 */
#include "surfaceshelper.h"

#include "core/paperid.h"
#include "paper/blockcache.h"
#include "paper/blocklistmodel.h"
#include "pdffixtures.h"
#include "unreadablefile.h"

#include <QDesktopServices>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

namespace {

// Every scheme a PDF link might carry; the allowed ones must arrive here,
// the others must never reach the desktop.
const QStringList recordedSchemes { QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("mailto"),
    QStringLiteral("file"), QStringLiteral("javascript"), QStringLiteral("x-vellora-test") };

} // namespace

SurfacesHelper::SurfacesHelper(BlockListModel *blocks, QObject *parent)
    : QObject(parent)
    , m_blocks(blocks)
{
    // Handlers hold for the whole process and find their target by method name, so openUrl must
    // stay invokable under that name.
    for (const QString &scheme : recordedSchemes)
        QDesktopServices::setUrlHandler(scheme, this, "openUrl");
}

SurfacesHelper::~SurfacesHelper()
{
    makeSplitReadable();
    // Without this the process-wide handlers would still name this object after its end.
    for (const QString &scheme : recordedSchemes)
        QDesktopServices::unsetUrlHandler(scheme);
}

QUrl SurfacesHelper::textPdf(int pages)
{
    const QString path = m_dir.filePath(QStringLiteral("text-%1.pdf").arg(pages));
    // The page count is in the file name, so a second call with the same count gets the same file.
    // Tests that need a file of their own use freshPdf.
    if (!QFile::exists(path) && !PdfFixtures::writeTextPdf(path, PdfFixtures::twoColumnDocument(pages)))
        return {};
    return QUrl::fromLocalFile(path);
}

QUrl SurfacesHelper::freshPdf(int pages, int prefixBytes)
{
    QFile plain(textPdf(pages).toLocalFile());
    if (!plain.open(QIODevice::ReadOnly))
        return {};
    // The prefix starts as zero bytes and its first nine are overwritten, without changing its
    // length. With 128, nine bytes of header are followed by 119 zeros; with 4, only the first
    // four header bytes are used; with 0, the PDF starts at once.
    QByteArray header(prefixBytes, '\0');
    header.replace(0, qMin(prefixBytes, 9), QByteArray("\x0fJCB1.pdf", 9).left(prefixBytes));
    const QString path = m_dir.filePath(QStringLiteral("fresh-%1.pdf").arg(++m_freshFiles));
    if (!PdfFixtures::writeBytes(path, header + plain.readAll()))
        return {};
    return QUrl::fromLocalFile(path);
}

QUrl SurfacesHelper::linkPdf()
{
    const QString path = m_dir.filePath(QStringLiteral("links.pdf"));
    if (!QFile::exists(path) && !PdfFixtures::writeLinkPdf(path))
        return {};
    return QUrl::fromLocalFile(path);
}

QUrl SurfacesHelper::encryptedPdf(const QString &password)
{
    const QString qpdf = QStandardPaths::findExecutable(QStringLiteral("qpdf"));
    const QUrl plain = textPdf(1);
    if (qpdf.isEmpty() || plain.isEmpty())
        return {};
    const QString path = m_dir.filePath(QStringLiteral("locked.pdf"));
    // The output name is the same for each call, so the old file goes first. A failed run then
    // cannot leave a paper locked with an earlier password.
    QFile::remove(path);
    QProcess process;
    // The password is given twice, as user and as owner password, followed by the key length in
    // bits.
    process.start(qpdf,
        { QStringLiteral("--encrypt"), password, password, QStringLiteral("256"), QStringLiteral("--"),
            plain.toLocalFile(), path });
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return {};
    return QUrl::fromLocalFile(path);
}

QUrl SurfacesHelper::pdfWithUnreadSplit()
{
    // Only one unreadable file is held at a time, so the one from an earlier call is released
    // before the next is made.
    makeSplitReadable();
    const QString path = m_dir.filePath(QStringLiteral("unread-%1.pdf").arg(++m_freshFiles));
    // The number is in the text as well as in the file name, so these papers differ in content
    // too.
    const QString title = QStringLiteral("A paper whose split cannot be read, number %1").arg(m_freshFiles);
    if (!PdfFixtures::writeTextPdf(path,
            { { { 72, 100, 14, title },
                { 72, 140, 10, QStringLiteral("Abstract. Its saved paragraphs are there but cannot be read.") } } }))
        return {};
    const QUrl url = QUrl::fromLocalFile(path);
    BlockCache cache;
    // The order matters: the cache is switched to this paper before blocks are set, and flushed
    // before its file is made unreadable, so that there is a saved split to fail on.
    cache.switchTo(paperIdForFile(path));
    Block saved;
    saved.text = QStringLiteral("The reader's own paragraph.");
    cache.setBlocks({ saved });
    cache.flush();
    m_unreadSplit = std::make_unique<UnreadableFile>(cache.filePath(), UnreadableFile::Cause::NoPermission);
    // If the file could not be made unreadable, the empty URL tells the test that its condition
    // does not hold.
    if (!m_unreadSplit->isActive()) {
        m_unreadSplit.reset();
        return {};
    }
    return url;
}

void SurfacesHelper::makeSplitReadable()
{
    m_unreadSplit.reset();
}

void SurfacesHelper::setBlocks(const QVariantList &rows)
{
    BlockList blocks;
    int id = 1;
    for (const QVariant &value : rows) {
        const QVariantMap row = value.toMap();
        Block block;
        // Ids count from 1 and positions from 0: the first row has id 1 and ord 0. Keys left out
        // fall back to page 0, an idle paragraph and both texts visible.
        block.id = id;
        block.ord = id - 1;
        ++id;
        block.page = row.value(QStringLiteral("page")).toInt();
        block.kind = row.value(QStringLiteral("kind"), int(Block::Paragraph)).toInt();
        block.text = row.value(QStringLiteral("text")).toString();
        block.translation = row.value(QStringLiteral("translation")).toString();
        block.translationStatus = row.value(QStringLiteral("status"), int(Block::Idle)).toInt();
        block.translationError = row.value(QStringLiteral("error")).toString();
        block.translationOrigin = row.value(QStringLiteral("origin")).toString();
        block.translationUnattributed = row.value(QStringLiteral("unattributed")).toBool();
        block.sourceVisible = row.value(QStringLiteral("sourceVisible"), true).toBool();
        block.translationVisible = row.value(QStringLiteral("translationVisible"), true).toBool();
        blocks.append(block);
    }
    m_blocks->setBlocks(blocks);
}

void SurfacesHelper::setManyBlocks(int count, int perPage)
{
    BlockList blocks;
    blocks.reserve(count);
    for (int i = 0; i < count; ++i) {
        Block block;
        block.id = i + 1;
        block.ord = i;
        // With 3 per page, rows 0 to 2 are on page 0 and rows 3 to 5 on page 1. A perPage of 0
        // counts as 1, which avoids a division by zero.
        block.page = i / qMax(1, perPage);
        block.text = QStringLiteral("Paragraph %1 of the long paper, with enough words to wrap onto a second line "
                                    "in a pane of ordinary width.")
                         .arg(i + 1);
        // Every third row is translated, starting with the first: of seven rows, 0, 3 and 6.
        if (i % 3 == 0) {
            block.translation = QStringLiteral("Absatz %1, übersetzt.").arg(i + 1);
            block.translationStatus = Block::Translated;
        }
        blocks.append(block);
    }
    m_blocks->setBlocks(blocks);
}

void SurfacesHelper::clearBlocks()
{
    m_blocks->clear();
}

void SurfacesHelper::streamTranslation(int row, const QString &chunk, int status)
{
    // The status goes first, with an empty error, and then the chunk is appended. Repeated calls
    // build up the text.
    m_blocks->setTranslationStatus(row, status, QString());
    m_blocks->appendTranslation(row, chunk);
}

void SurfacesHelper::clearOpenedUrls()
{
    m_openedUrls.clear();
    Q_EMIT openedUrlsChanged();
}

void SurfacesHelper::openUrl(const QUrl &url)
{
    m_openedUrls.append(url.toString());
    Q_EMIT openedUrlsChanged();
}
