/*
 * Exercises BlockListModel through its public calls, its roles and the signals it raises. Before
 * each run init() builds a fresh model with an item-model tester attached, so no state passes from
 * one test or data row to the next. A typical test loads blocks with setBlocks(), attaches its
 * signal spies only afterwards so that the loading reset stays out of the counts, makes one
 * change, and then compares the stored blocks and the signal arguments. Refused calls are checked
 * the same way, by unchanged content and silent spies. Functions ending in _data supply the rows
 * for the test that shares their name.
 */
#include "paper/blocklistmodel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

#include <limits>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Sets ord to the same value as id, so a test that has to tell the two apart overrides ord
// afterwards. The kind is a plain int, which lets kindAndStatusNames() pass codes outside the
// enum.
Block makeBlock(int id, const QString &text, int page = 0, int kind = Block::Paragraph)
{
    Block b;
    b.id = id;
    b.ord = id;
    b.page = page;
    b.kind = kind;
    b.text = text;
    return b;
}

// Works on its own copy of the block, so the caller's block stays as it was. Status and text are
// set together because the split and merge tests check that both are cleared.
Block translated(Block b, const QString &translation, const QString &origin = {})
{
    b.translation = translation;
    b.translationStatus = Block::Translated;
    b.translationOrigin = origin;
    return b;
}

// The roles are the third argument of dataChanged, hence index 2. The i-th emission must exist, so
// callers compare the spy's count first or know it from an earlier step.
QList<int> changedRoles(const QSignalSpy &spy, int i)
{
    return spy.at(i).at(2).value<QList<int>>();
}

} // namespace

class TestBlockListModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls init() and cleanup() around every test function, and around every data row of
    // a data-driven one.
    void init();
    void cleanup();

    void rolesAndNames();
    void dataOutsideTheList();
    void kindAndStatusNames_data();
    void kindAndStatusNames();
    void lookups();
    void bboxOfRow();
    void setBlocksAndClear();

    void split_data();
    void split();
    void splitRefused_data();
    void splitRefused();
    void splitGivesFreshIdAndKeepsOthers();
    void splitWithLargestPossibleIdIsRefused();

    void merge_data();
    void merge();
    void mergeRefused();
    void remove();

    void visibilitySwitches();
    void setDataRefusals();

    void translationWriters();
    void statusClearsOriginOnlyForNewRuns_data();
    void statusClearsOriginOnlyForNewRuns();
    void restoreTranslations();

private:
    std::unique_ptr<BlockListModel> m_model;
    // Declared after the model so that it is destroyed first; it watches the model through a raw
    // pointer.
    std::unique_ptr<QAbstractItemModelTester> m_tester;
};

void TestBlockListModel::init()
{
    m_model = std::make_unique<BlockListModel>();
    // In QtTest mode a broken model contract, such as an insert announced with the wrong row
    // range, is reported as a failure of the running test, even where the test itself doesn't look
    // for it.
    m_tester = std::make_unique<QAbstractItemModelTester>(
        m_model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
}

void TestBlockListModel::cleanup()
{
    // The tester goes before the model it points to.
    m_tester.reset();
    m_model.reset();
}

void TestBlockListModel::rolesAndNames()
{
    const QHash<int, QByteArray> names = m_model->roleNames();
    const QList<QByteArray> expected { "text", "kind", "kindName", "page", "ord", "blockId", "translation",
        "translationStatus", "translationStatusName", "translationError", "translationOrigin", "sourceVisible",
        "translationVisible", "translationUnattributed" };
    // The loop below looks up only the expected names, so the size check is what catches an extra
    // role.
    QCOMPARE(names.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(names.value(257 + i), expected.at(i));

    // The ord is changed to 9 while the id stays 4, so mixing up those two roles would show.
    // Likewise sourceVisible is switched off while translationVisible keeps its default of true.
    Block b = makeBlock(4, u"Text"_s, 2, Block::Caption);
    b.ord = 9;
    b.translation = u"Texte"_s;
    b.translationStatus = Block::Failed;
    b.translationError = u"timeout"_s;
    b.translationOrigin = u"Ana"_s;
    b.translationUnattributed = true;
    b.bbox = QRectF(1, 2, 3, 4);
    b.sourceVisible = false;
    m_model->setBlocks({ b });
    const QModelIndex idx = m_model->index(0);
    QCOMPARE(idx.data(BlockListModel::TextRole).toString(), u"Text"_s);
    QCOMPARE(idx.data(BlockListModel::KindRole).toInt(), 2);
    QCOMPARE(idx.data(BlockListModel::KindNameRole).toString(), u"caption"_s);
    QCOMPARE(idx.data(BlockListModel::PageRole).toInt(), 2);
    QCOMPARE(idx.data(BlockListModel::OrdRole).toInt(), 9);
    QCOMPARE(idx.data(BlockListModel::BlockIdRole).toInt(), 4);
    QCOMPARE(idx.data(BlockListModel::TranslationRole).toString(), u"Texte"_s);
    QCOMPARE(idx.data(BlockListModel::TranslationStatusRole).toInt(), 4);
    QCOMPARE(idx.data(BlockListModel::TranslationStatusNameRole).toString(), u"failed"_s);
    QCOMPARE(idx.data(BlockListModel::TranslationErrorRole).toString(), u"timeout"_s);
    QCOMPARE(idx.data(BlockListModel::TranslationOriginRole).toString(), u"Ana"_s);
    QCOMPARE(idx.data(BlockListModel::SourceVisibleRole).toBool(), false);
    QCOMPARE(idx.data(BlockListModel::TranslationVisibleRole).toBool(), true);
    QCOMPARE(idx.data(BlockListModel::TranslationUnattributedRole).toBool(), true);
}

void TestBlockListModel::dataOutsideTheList()
{
    m_model->setBlocks({ makeBlock(0, u"a"_s) });
    // An invalid index, a standard role the model doesn't serve and the number just past the last
    // role all yield an invalid QVariant.
    QVERIFY(!m_model->data(QModelIndex(), BlockListModel::TextRole).isValid());
    QVERIFY(!m_model->index(0).data(Qt::DisplayRole).isValid());
    QVERIFY(!m_model->index(0).data(BlockListModel::TranslationUnattributedRole + 1).isValid());
    // The list is flat, so a valid row used as a parent has no children.
    QCOMPARE(m_model->rowCount(m_model->index(0)), 0);
    QVERIFY(!m_model->blockAt(1));
    QVERIFY(!m_model->blockAt(-1));
    QCOMPARE(m_model->blockAt(0)->text, u"a"_s);
}

// One code is used for both kind and status. Code 5 is where they part: it is a valid status,
// "skipped", but no kind, so the kind name falls back to "paragraph". Codes 6 and -1 are unknown
// to both and give "paragraph" and "idle".
void TestBlockListModel::kindAndStatusNames_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("kindName");
    QTest::addColumn<QString>("statusName");
    QTest::newRow("0") << 0 << u"paragraph"_s << u"idle"_s;
    QTest::newRow("1") << 1 << u"heading"_s << u"queued"_s;
    QTest::newRow("2") << 2 << u"caption"_s << u"translating"_s;
    QTest::newRow("3") << 3 << u"list"_s << u"translated"_s;
    QTest::newRow("4") << 4 << u"equation"_s << u"failed"_s;
    QTest::newRow("5") << 5 << u"paragraph"_s << u"skipped"_s;
    QTest::newRow("6") << 6 << u"paragraph"_s << u"idle"_s;
    QTest::newRow("-1") << -1 << u"paragraph"_s << u"idle"_s;
}

void TestBlockListModel::kindAndStatusNames()
{
    QFETCH(int, code);
    QFETCH(QString, kindName);
    QFETCH(QString, statusName);
    Block b = makeBlock(0, u"x"_s, 0, code);
    b.translationStatus = code;
    m_model->setBlocks({ b });
    QCOMPARE(m_model->index(0).data(BlockListModel::KindNameRole).toString(), kindName);
    QCOMPARE(m_model->index(0).data(BlockListModel::TranslationStatusNameRole).toString(), statusName);
}

void TestBlockListModel::lookups()
{
    QCOMPARE(m_model->firstRowOnPage(0), -1);
    // The pages by row are 0, 0, 2 and 5, with gaps at 1, 3 and 4, and the id 7 appears twice.
    m_model->setBlocks(
        { makeBlock(0, u"a"_s, 0), makeBlock(7, u"b"_s, 0), makeBlock(2, u"c"_s, 2), makeBlock(7, u"d"_s, 5) });
    // Page 3 has no block, so the answer is the first row on a later page: row 3, on page 5. Page
    // 6 lies past the last block and gives -1. A negative page also gives -1 rather than row 0.
    QCOMPARE(m_model->firstRowOnPage(3), 3);
    QCOMPARE(m_model->firstRowOnPage(2), 2);
    QCOMPARE(m_model->firstRowOnPage(0), 0);
    QCOMPARE(m_model->firstRowOnPage(6), -1);
    QCOMPARE(m_model->firstRowOnPage(-1), -1);
    QCOMPARE(m_model->pageOfRow(2), 2);
    QCOMPARE(m_model->pageOfRow(4), -1);
    QCOMPARE(m_model->pageOfRow(-1), -1);
    // With a duplicate id the first matching row wins, here row 1 and not row 3.
    QCOMPARE(m_model->rowForBlockId(7), 1);
    QCOMPARE(m_model->rowForBlockId(3), -1);
}

// A block without a box and a row outside the list both give an empty rectangle, so a caller can't
// tell the two cases apart from the result.
void TestBlockListModel::bboxOfRow()
{
    Block placed = makeBlock(4, u"placed"_s, 1);
    placed.bbox = QRectF(72, 140, 220, 48);
    m_model->setBlocks({ makeBlock(3, u"unplaced"_s, 0), placed });
    QCOMPARE(m_model->bboxOfRow(1), QRectF(72, 140, 220, 48));
    QVERIFY(m_model->bboxOfRow(0).isEmpty());
    QVERIFY(m_model->bboxOfRow(2).isEmpty());
    QVERIFY(m_model->bboxOfRow(-1).isEmpty());
}

void TestBlockListModel::setBlocksAndClear()
{
    QSignalSpy reset(m_model.get(), &QAbstractItemModel::modelReset);
    m_model->setBlocks({});
    QCOMPARE(reset.count(), 1); // a reset even from empty to empty
    m_model->clear();
    QCOMPARE(reset.count(), 1); // nothing to empty, nothing announced
    m_model->setBlocks({ makeBlock(0, u"a"_s), makeBlock(1, u"b"_s) });
    QCOMPARE(m_model->rowCount(), 2);
    m_model->clear();
    // The resets so far: one for the empty setBlocks(), none for clear() on an empty model, one
    // for loading two blocks and one for clearing them.
    QCOMPARE(reset.count(), 3);
    QCOMPARE(m_model->rowCount(), 0);
}

void TestBlockListModel::split_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("left");
    QTest::addColumn<QString>("right");
    // Splitting at 5 leaves " world" on the right and splitting at 6 leaves "Hello " on the left.
    // The space at the cut is dropped either way, so both offsets give the same pair.
    QTest::newRow("at the space") << u"Hello world"_s << 5 << u"Hello"_s << u"world"_s;
    QTest::newRow("after the space") << u"Hello world"_s << 6 << u"Hello"_s << u"world"_s;
    QTest::newRow("inside a word") << u"Hello world"_s << 2 << u"He"_s << u"llo world"_s;
    // Offsets count UTF-16 units. U+1D400 takes two of them, so offset 2 falls just behind the
    // whole character and the right side " b" is trimmed to "b".
    QTest::newRow("utf16 units") << u"\U0001D400 b"_s << 2 << u"\U0001D400"_s << u"b"_s;
}

void TestBlockListModel::split()
{
    QFETCH(QString, text);
    QFETCH(int, offset);
    QFETCH(QString, left);
    QFETCH(QString, right);

    // The block starts with a translation, an origin, an error, a box and a hidden source, so the
    // checks below can tell what the split keeps, copies or resets.
    Block b = translated(makeBlock(3, text, 4, Block::Heading), u"Bonjour"_s, u"Ana"_s);
    b.translationError = u"old"_s;
    b.ord = 1;
    b.bbox = QRectF(10, 20, 30, 40);
    b.sourceVisible = false;
    m_model->setBlocks({ makeBlock(0, u"before"_s), b, makeBlock(1, u"after"_s) });

    QSignalSpy changed(m_model.get(), &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(m_model.get(), &QAbstractItemModel::rowsInserted);
    QSignalSpy mutated(m_model.get(), &BlockListModel::blocksMutated);
    QSignalSpy meta(m_model.get(), &BlockListModel::blockMetaChanged);

    QVERIFY(m_model->splitBlock(1, offset));

    QCOMPARE(m_model->rowCount(), 4);
    const Block *kept = m_model->blockAt(1);
    QCOMPARE(kept->text, left);
    QCOMPARE(kept->id, 3);
    QCOMPARE(kept->ord, 1);
    QCOMPARE(kept->page, 4);
    QCOMPARE(kept->kind, int(Block::Heading));
    QCOMPARE(kept->bbox, QRectF(10, 20, 30, 40));
    QCOMPARE(kept->sourceVisible, false);
    // The translation belonged to the whole text and no longer fits the left half, so the text,
    // error, origin and status are reset together.
    QVERIFY(kept->translation.isEmpty());
    QVERIFY(kept->translationError.isEmpty());
    QVERIFY(kept->translationOrigin.isEmpty());
    QCOMPARE(kept->translationStatus, int(Block::Idle));

    const Block *added = m_model->blockAt(2);
    QCOMPARE(added->text, right);
    // The largest id among 0, 3 and 1 is 3, so the new block gets 4. Its ord follows that new id:
    // the existing ords are 0, 1 and 1, and counting on from them would give 2.
    QCOMPARE(added->id, 4);
    QCOMPARE(added->ord, 4);
    QCOMPARE(added->page, 4);
    QCOMPARE(added->kind, int(Block::Heading));
    QCOMPARE(added->bbox, QRectF(10, 20, 30, 40));
    // Page, kind and box are copied to the new half, but the visibility switches are not. The left
    // half keeps its hidden source while the right half starts visible.
    QVERIFY(added->sourceVisible);
    QVERIFY(added->translationVisible);
    QCOMPARE(added->translationStatus, int(Block::Idle));
    QCOMPARE(m_model->blockAt(3)->text, u"after"_s);

    // A split is announced in two parts: dataChanged for the shortened row 1 and rowsInserted for
    // the new row 2. On top of that blocksMutated fires once for the whole operation.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 1);
    // The comparison is exact, so the order of the roles counts too. The extra parentheses keep
    // the preprocessor from reading the commas in the braces as macro argument separators.
    QCOMPARE(changedRoles(changed, 0),
        (QList<int> { BlockListModel::TextRole, BlockListModel::TranslationRole, BlockListModel::TranslationStatusRole,
            BlockListModel::TranslationStatusNameRole, BlockListModel::TranslationErrorRole,
            BlockListModel::TranslationOriginRole, BlockListModel::TranslationUnattributedRole }));
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(inserted.at(0).at(1).toInt(), 2);
    QCOMPARE(inserted.at(0).at(2).toInt(), 2);
    QCOMPARE(mutated.count(), 1);
    QCOMPARE(meta.count(), 0);
}

// "Hello world" has 11 units, so the accepted offsets on row 0 run from 1 to 10. In "  abc  "
// offset 2 leaves only spaces on the left and offset 5 only spaces on the right; a half that would
// be empty after trimming refuses the split. With two blocks loaded, row 2 is the first one
// outside.
void TestBlockListModel::splitRefused_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("offset");
    QTest::newRow("offset 0") << 0 << 0;
    QTest::newRow("negative offset") << 0 << -3;
    QTest::newRow("offset at the length") << 0 << 11;
    QTest::newRow("offset past the length") << 0 << 50;
    QTest::newRow("left side only space") << 1 << 2;
    QTest::newRow("right side only space") << 1 << 5;
    QTest::newRow("row outside") << 2 << 3;
    QTest::newRow("negative row") << -1 << 3;
}

void TestBlockListModel::splitRefused()
{
    QFETCH(int, row);
    QFETCH(int, offset);
    // Both blocks are translated, so a refusal that had already cleared the translation would be
    // noticed.
    const BlockList before { translated(makeBlock(0, u"Hello world"_s), u"Hallo Welt"_s),
        translated(makeBlock(1, u"  abc  "_s), u"x"_s) };
    m_model->setBlocks(before);
    QSignalSpy changed(m_model.get(), &QAbstractItemModel::dataChanged);
    QSignalSpy mutated(m_model.get(), &BlockListModel::blocksMutated);
    QVERIFY(!m_model->splitBlock(row, offset));
    QCOMPARE(m_model->rowCount(), 2);
    QCOMPARE(m_model->blockAt(0)->translation, u"Hallo Welt"_s);
    QCOMPARE(m_model->blockAt(1)->text, u"  abc  "_s);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(mutated.count(), 0);
}

void TestBlockListModel::splitGivesFreshIdAndKeepsOthers()
{
    Block second = makeBlock(9, u"two parts"_s);
    second.ord = 1;
    m_model->setBlocks({ makeBlock(2, u"first"_s), second, makeBlock(5, u"third"_s) });
    QVERIFY(m_model->splitBlock(0, 2));
    // The new id comes from the largest id in the whole list, 9, and not from the split block's
    // own 2. The ords then read 2, 10, 1, 5 from top to bottom: the other blocks aren't
    // renumbered, and row order doesn't follow ord.
    QCOMPARE(m_model->blockAt(1)->id, 10);
    QCOMPARE(m_model->blockAt(1)->ord, 10);
    QCOMPARE(m_model->blockAt(2)->id, 9);
    QCOMPARE(m_model->blockAt(2)->ord, 1);
    QCOMPARE(m_model->blockAt(3)->id, 5);
    QCOMPARE(m_model->blockAt(3)->ord, 5);

    // All ids negative: the largest is taken as 0.
    m_model->setBlocks({ makeBlock(-4, u"neg ative"_s) });
    QVERIFY(m_model->splitBlock(0, 3));
    QCOMPARE(m_model->blockAt(1)->id, 1);
}

void TestBlockListModel::splitWithLargestPossibleIdIsRefused()
{
    // Ids come from cache files; no id above the largest int exists.
    m_model->setBlocks({ makeBlock(std::numeric_limits<int>::max(), u"two parts"_s) });
    QSignalSpy mutated(m_model.get(), &BlockListModel::blocksMutated);
    // Offset 3 would otherwise be a valid cut, into "two" and "parts", so the id alone causes the
    // refusal. Adding one to the largest int would overflow, and the check has to come before the
    // text is cut.
    QVERIFY(!m_model->splitBlock(0, 3));
    QCOMPARE(m_model->rowCount(), 1);
    QCOMPARE(m_model->blockAt(0)->text, u"two parts"_s);
    QCOMPARE(mutated.count(), 0);
}

// The parts are joined by exactly one space, whether or not either side already brings its own.
void TestBlockListModel::merge_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("merged");
    QTest::newRow("no spaces") << u"abc"_s << u"def"_s << u"abc def"_s;
    QTest::newRow("trailing space") << u"abc "_s << u"def"_s << u"abc def"_s;
    QTest::newRow("leading space") << u"abc"_s << u" def"_s << u"abc def"_s;
}

void TestBlockListModel::merge()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QString, merged);

    // The two blocks differ in id, page and kind, and the first has its translation hidden. The
    // result must take all of these from the first block.
    Block a = translated(makeBlock(4, first, 1, Block::Caption), u"A"_s);
    a.bbox = QRectF(0, 0, 10, 10);
    a.translationVisible = false;
    Block b = translated(makeBlock(8, second, 2, Block::Paragraph), u"B"_s);
    b.bbox = QRectF(20, 30, 10, 10);
    // A third, translated block shows that only the merged pair loses its translation.
    const Block c = translated(makeBlock(9, u"rest"_s), u"C"_s);
    m_model->setBlocks({ a, b, c });

    QSignalSpy removed(m_model.get(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(m_model.get(), &QAbstractItemModel::dataChanged);
    QSignalSpy mutated(m_model.get(), &BlockListModel::blocksMutated);
    QVERIFY(m_model->mergeWithNext(0));

    QCOMPARE(m_model->rowCount(), 2);
    const Block *m = m_model->blockAt(0);
    QCOMPARE(m->text, merged);
    // The box is the union of both: from (0, 0) to the far corner of the second box, 20 + 10 = 30
    // by 30 + 10 = 40. The boxes are united even though the blocks lie on pages 1 and 2.
    QCOMPARE(m->bbox, QRectF(0, 0, 30, 40));
    QCOMPARE(m->id, 4);
    QCOMPARE(m->page, 1);
    QCOMPARE(m->kind, int(Block::Caption));
    QCOMPARE(m->translationVisible, false);
    QVERIFY(m->translation.isEmpty());
    QCOMPARE(m->translationStatus, int(Block::Idle));
    QCOMPARE(m_model->blockAt(1)->translation, u"C"_s);

    QCOMPARE(removed.count(), 1);
    // The second block's row is removed and the first row is reported as changed, so a view keeps
    // its item for row 0.
    QCOMPARE(removed.at(0).at(1).toInt(), 1);
    QCOMPARE(removed.at(0).at(2).toInt(), 1);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 0);
    QVERIFY(changedRoles(changed, 0).contains(BlockListModel::TextRole));
    QCOMPARE(mutated.count(), 1);
}

void TestBlockListModel::mergeRefused()
{
    m_model->setBlocks({ makeBlock(0, u"a"_s), makeBlock(1, u"b"_s) });
    QSignalSpy mutated(m_model.get(), &BlockListModel::blocksMutated);
    // Row 1 is the last row and has no successor to merge with.
    QVERIFY(!m_model->mergeWithNext(1));
    QVERIFY(!m_model->mergeWithNext(-1));
    QVERIFY(!m_model->mergeWithNext(5));
    QCOMPARE(m_model->rowCount(), 2);
    QCOMPARE(mutated.count(), 0);
}

void TestBlockListModel::remove()
{
    m_model->setBlocks({ makeBlock(0, u"a"_s), makeBlock(1, u"b"_s), makeBlock(2, u"c"_s) });
    QSignalSpy removed(m_model.get(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy mutated(m_model.get(), &BlockListModel::blocksMutated);
    QVERIFY(!m_model->removeBlock(3));
    QVERIFY(!m_model->removeBlock(-1));
    // Refused removals stay silent; the single signal counted at the end comes from the one that
    // succeeds.
    QCOMPARE(mutated.count(), 0);
    QVERIFY(m_model->removeBlock(1));
    QCOMPARE(m_model->rowCount(), 2);
    QCOMPARE(m_model->blockAt(0)->id, 0);
    // The block behind the gap moves up a row but keeps its id and ord of 2, so ids stay stable
    // across a removal.
    QCOMPARE(m_model->blockAt(1)->id, 2);
    QCOMPARE(m_model->blockAt(1)->ord, 2);
    QCOMPARE(removed.count(), 1);
    QCOMPARE(mutated.count(), 1);
}

// Visibility is reported through blockMetaChanged and never through blocksMutated, which split,
// merge and remove use for changes to the blocks themselves.
void TestBlockListModel::visibilitySwitches()
{
    m_model->setBlocks({ makeBlock(0, u"a"_s), makeBlock(1, u"b"_s) });
    QSignalSpy changed(m_model.get(), &QAbstractItemModel::dataChanged);
    QSignalSpy meta(m_model.get(), &BlockListModel::blockMetaChanged);
    QSignalSpy mutated(m_model.get(), &BlockListModel::blocksMutated);

    const QModelIndex idx = m_model->index(1);
    // Writing the value that is already set returns false and raises no signal.
    QVERIFY(!m_model->setData(idx, true, BlockListModel::SourceVisibleRole)); // already true
    QCOMPARE(meta.count(), 0);
    QCOMPARE(changed.count(), 0);

    QVERIFY(m_model->setData(idx, false, BlockListModel::SourceVisibleRole));
    QCOMPARE(m_model->blockAt(1)->sourceVisible, false);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toModelIndex(), idx);
    QCOMPARE(changed.at(0).at(1).toModelIndex(), idx);
    QCOMPARE(changedRoles(changed, 0), QList<int> { BlockListModel::SourceVisibleRole });
    QCOMPARE(meta.count(), 1);

    QVERIFY(m_model->setData(idx, 0, BlockListModel::TranslationVisibleRole)); // read as a bool
    QCOMPARE(m_model->blockAt(1)->translationVisible, false);
    QCOMPARE(changedRoles(changed, 1), QList<int> { BlockListModel::TranslationVisibleRole });
    QCOMPARE(meta.count(), 2);
    QCOMPARE(mutated.count(), 0);
}

void TestBlockListModel::setDataRefusals()
{
    m_model->setBlocks({ makeBlock(0, u"a"_s) });
    QSignalSpy meta(m_model.get(), &BlockListModel::blockMetaChanged);
    // Text and kind can be read through their roles but not written through setData().
    QVERIFY(!m_model->setData(m_model->index(0), u"new"_s, BlockListModel::TextRole));
    QVERIFY(!m_model->setData(m_model->index(0), 5, BlockListModel::KindRole));
    QVERIFY(!m_model->setData(m_model->index(0), false, Qt::EditRole));
    QVERIFY(!m_model->setData(QModelIndex(), false, BlockListModel::SourceVisibleRole));
    QCOMPARE(m_model->blockAt(0)->text, u"a"_s);
    QCOMPARE(meta.count(), 0);
}

void TestBlockListModel::translationWriters()
{
    m_model->setBlocks({ makeBlock(0, u"a"_s) });
    QSignalSpy changed(m_model.get(), &QAbstractItemModel::dataChanged);
    QSignalSpy mutated(m_model.get(), &BlockListModel::blocksMutated);
    QSignalSpy meta(m_model.get(), &BlockListModel::blockMetaChanged);

    // Pieces are added to what is already there, so "Bon" and "jour" become "Bonjour". Each
    // effective call raises one dataChanged; an empty piece or a row outside the list raises none.
    m_model->appendTranslation(0, u"Bon"_s);
    m_model->appendTranslation(0, u"jour"_s);
    m_model->appendTranslation(0, QString()); // ignored
    m_model->appendTranslation(3, u"x"_s); // ignored
    QCOMPARE(m_model->blockAt(0)->translation, u"Bonjour"_s);
    QCOMPARE(changed.count(), 2);
    QCOMPARE(changedRoles(changed, 1), QList<int> { BlockListModel::TranslationRole });

    m_model->setTranslation(0, u"Bonjour"_s); // unchanged: ignored
    QCOMPARE(changed.count(), 2);
    m_model->setTranslation(0, u"Salut"_s);
    QCOMPARE(m_model->blockAt(0)->translation, u"Salut"_s);
    QCOMPARE(changed.count(), 3);

    m_model->setTranslationStatus(0, Block::Failed, u"timeout"_s);
    QCOMPARE(m_model->blockAt(0)->translationStatus, int(Block::Failed));
    QCOMPARE(m_model->blockAt(0)->translationError, u"timeout"_s);
    // A failure keeps the text that has arrived so far.
    QCOMPARE(m_model->blockAt(0)->translation, u"Salut"_s);
    // This is the fourth emission, hence index 3. The origin and unattributed roles are announced
    // with every status change seen here, although Failed leaves both values alone.
    QCOMPARE(changedRoles(changed, 3),
        (QList<int> { BlockListModel::TranslationStatusRole, BlockListModel::TranslationStatusNameRole,
            BlockListModel::TranslationErrorRole, BlockListModel::TranslationOriginRole,
            BlockListModel::TranslationUnattributedRole }));
    m_model->setTranslationStatus(0, Block::Failed, u"timeout"_s); // unchanged: ignored
    m_model->setTranslationStatus(-1, Block::Queued, QString());
    QCOMPARE(changed.count(), 4);

    // Translation writes reach views through dataChanged only; neither of the model's own two
    // signals fires.
    QCOMPARE(mutated.count(), 0);
    QCOMPARE(meta.count(), 0);
}

// Queued and Translating begin a new run, so the note on where the old translation came from is
// dropped. Translated and Failed end a run and leave it in place.
void TestBlockListModel::statusClearsOriginOnlyForNewRuns_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("originKept");
    QTest::newRow("queued") << int(Block::Queued) << false;
    QTest::newRow("translating") << int(Block::Translating) << false;
    QTest::newRow("translated") << int(Block::Translated) << true;
    QTest::newRow("failed") << int(Block::Failed) << true;
}

void TestBlockListModel::statusClearsOriginOnlyForNewRuns()
{
    QFETCH(int, status);
    QFETCH(bool, originKept);
    Block b = translated(makeBlock(0, u"a"_s), u"x"_s, u"shared in this project"_s);
    b.translationUnattributed = true;
    // translated() has left the status at Translated. Without this reset the "translated" row
    // would set an unchanged status, which the model ignores, and the test would pass without a
    // write.
    b.translationStatus = Block::Idle;
    m_model->setBlocks({ b });
    m_model->setTranslationStatus(0, status, QString());
    QCOMPARE(m_model->blockAt(0)->translationOrigin.isEmpty(), !originKept);
    QCOMPARE(m_model->blockAt(0)->translationUnattributed, originKept);
}

void TestBlockListModel::restoreTranslations()
{
    BlockList blocks;
    // Nine blocks take rows 0 to 8, so the entry numbered 9 further down is the first one outside
    // the list.
    for (int i = 0; i < 9; ++i)
        blocks.append(makeBlock(i, QString::number(i)));
    // Block 5 starts as failed with an error, to show that restoring a translation also clears the
    // error and replaces the status.
    blocks[5].translationError = u"old"_s;
    blocks[5].translationStatus = Block::Failed;
    m_model->setBlocks(blocks);
    QSignalSpy changed(m_model.get(), &QAbstractItemModel::dataChanged);

    // When no entry matches a block, nothing is written and no signal goes out.
    m_model->restoreTranslations({ { 9, u"x"_s, {} }, { -1, u"y"_s, {} } });
    QCOMPARE(changed.count(), 0);

    // The entries are unsorted and 12 matches nothing. All of them together raise one dataChanged,
    // running from the lowest restored row, 3, to the highest, 7; the unmatched 12 doesn't widen
    // that span.
    m_model->restoreTranslations(
        { { 7, u"sept"_s, u"Ana"_s }, { 12, u"z"_s, {} }, { 3, u"trois"_s, {} }, { 5, u"cinq"_s, {} } });
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 3);
    QCOMPARE(changed.at(0).at(1).toModelIndex().row(), 7);
    QCOMPARE(changedRoles(changed, 0),
        (QList<int> { BlockListModel::TranslationRole, BlockListModel::TranslationStatusRole,
            BlockListModel::TranslationStatusNameRole, BlockListModel::TranslationErrorRole,
            BlockListModel::TranslationOriginRole, BlockListModel::TranslationUnattributedRole }));
    QCOMPARE(m_model->blockAt(7)->translation, u"sept"_s);
    QCOMPARE(m_model->blockAt(7)->translationOrigin, u"Ana"_s);
    QCOMPARE(m_model->blockAt(7)->translationStatus, int(Block::Translated));
    QCOMPARE(m_model->blockAt(5)->translationStatus, int(Block::Translated));
    QVERIFY(m_model->blockAt(5)->translationError.isEmpty());
    // Row 4 lies inside the announced range but had no entry, so it must stay untouched and idle.
    QVERIFY(m_model->blockAt(4)->translation.isEmpty());
    QCOMPARE(m_model->blockAt(4)->translationStatus, int(Block::Idle));
}

// Runs on a QCoreApplication, so no display is needed. The moc include that follows is required
// because the class with Q_OBJECT is defined in a source file rather than a header.
QTEST_GUILESS_MAIN(TestBlockListModel)
#include "tst_blocklistmodel.moc"
