/*
 * Checks the functions that keep a system of paper categories as a QJsonObject: how a name becomes
 * a key, what an edit by hand writes, how a model's answer is folded into the stored system, and
 * how two sets of edits made from one base are joined. Most tests are tables: a data method fills
 * rows, and the method it is named after fetches a row, makes the call and compares. Edits travel
 * through the rows as functions that change a system in place and return whether they applied.
 * Expected systems are mostly the Base fixture with one part changed by a helper, or are written
 * out as JSON. Ids made during a run can't be foreseen, so whole comparisons go through maskNewIds
 * first, while tests that need just names and papers compare the lines of shapeOf.
 */
#include "research/categoryconcurrentedits.h"
#include "research/categorysystem.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>

#include <functional>

using namespace Qt::StringLiterals;

using Edit = std::function<bool(QJsonObject &)>;
// Makes the function type known to QMetaType, through which QTest carries the values of its
// columns, so that a row can hold the edit itself. It has to stand at global scope, ahead of the
// addColumn and QFETCH calls that use the type.
Q_DECLARE_METATYPE(Edit)

namespace {

// Parses a fixture and aborts the whole run when the JSON is broken. Without that check a typing
// error would give an empty object, and a row that expects an empty object would pass for the
// wrong reason.
QJsonObject obj(const char *json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("bad fixture: %s", qPrintable(error.errorString()));
    // For a document whose top level is an array this gives an empty object without an error. That
    // is why the array fixtures in queries() are wrapped as an object with the one key a, which
    // the caller then reads out.
    return doc.object();
}

// Dense and Sparse under "method_route" (Sparse locked), Long under
// "input_type" (the reader's own), one ambiguous paper.
const char *const Base = R"({
    "dimensions": [
        { "dimension": "method_route", "categories": [
            { "id": "aaaaaaaa-aaa", "key": "method_route|dense", "name": "Dense", "description": "d-A",
              "paperIds": ["p1", "p2", "p1"], "locked": false, "confirmed": false, "source": "ai" },
            { "id": "bbbbbbbb-bbb", "key": "method_route|sparse", "name": "Sparse", "description": "d-B",
              "paperIds": ["p2", "p3"], "locked": true, "confirmed": true, "source": "ai" } ] },
        { "dimension": "input_type", "categories": [
            { "id": "cccccccc-ccc", "key": "input_type|long", "name": "Long", "description": "d-C",
              "paperIds": ["p1"], "locked": false, "confirmed": true, "source": "user" } ] } ],
    "ambiguous": [ { "paperId": "p4", "note": "n" } ],
    "generatedAt": "2026-01-01T00:00:00Z",
    "extra": 7
})";

// Ids made during the test read as "new", so that results compare whole.
QJsonValue maskNewIds(const QJsonValue &value)
{
    // The ids the fixtures use. An id of a new fixture has to be added here, or it will read as
    // new in the result and no longer match the id written in the expected system.
    static const QStringList known { u"aaaaaaaa-aaa"_s, u"bbbbbbbb-bbb"_s, u"cccccccc-ccc"_s, u"dddddddd-ddd"_s };
    // Eight lowercase hex digits, a dash and three more, anchored at both ends, so an id that is
    // too long or has capitals does not match.
    static const QRegularExpression idShape(u"^[0-9a-f]{8}-[0-9a-f]{3}$"_s);
    // Categories sit in arrays within arrays, so the walk goes through every element. The array is
    // rebuilt because the value passed in is const.
    if (value.isArray()) {
        QJsonArray out;
        for (const QJsonValue &v : value.toArray())
            out.append(maskNewIds(v));
        return out;
    }
    if (!value.isObject())
        return value;
    QJsonObject o = value.toObject();
    // Writes through the iterator change the local copy. The caller's value keeps its ids, which
    // matters where the ids are needed again after a comparison.
    for (auto it = o.begin(); it != o.end(); ++it) {
        // A known id takes the other branch, where it is a plain string and comes back as it was.
        // Just the value under the key id is masked: ids that serve as keys in mergedInto, or as
        // values in retiredKeys, stay as they are, so rows that check those records use fixture
        // ids.
        if (it.key() == "id"_L1 && !known.contains(it.value().toString())) {
            // A malformed id stays visible and fails the comparison.
            if (idShape.match(it.value().toString()).hasMatch())
                *it = u"new"_s;
        } else {
            *it = maskNewIds(*it);
        }
    }
    return o;
}

// Gives the result as indented text for the failure message of QVERIFY2, since two large objects
// that differ would otherwise be reported without their content. The caller reads constData()
// within the same statement, while the returned array still exists.
QByteArray shown(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

// The base system with one category (found by id) or one top-level key replaced.
QJsonObject withCategory(QJsonObject system, const QString &id, const std::function<void(QJsonObject &)> &change)
{
    // Values read from Qt's JSON classes are copies, so a change made deep down has to be put back
    // level by level: category into list, list into dimension, dimension into dims, dims into the
    // system. Leaving out one of these steps loses the change without an error.
    QJsonArray dims = system.value("dimensions"_L1).toArray();
    for (qsizetype d = 0; d < dims.size(); ++d) {
        QJsonObject dim = dims.at(d).toObject();
        QJsonArray cats = dim.value("categories"_L1).toArray();
        for (qsizetype c = 0; c < cats.size(); ++c) {
            QJsonObject cat = cats.at(c).toObject();
            // An id that is not found changes nothing and gives no error. A misspelled id in a row
            // therefore yields the unchanged system as the expected one.
            if (cat.value("id"_L1).toString() != id)
                continue;
            change(cat);
            cats.replace(c, cat);
            dim.insert("categories"_L1, cats);
            dims.replace(d, dim);
        }
    }
    system.insert("dimensions"_L1, dims);
    return system;
}

// Builds the record expected from addCategory and splitCategory: locked, confirmed and marked as
// the user's, with the id as maskNewIds leaves it. An empty description is still written, as an
// empty string, whereas a category the model makes without a description has no such key at all.
QJsonObject userCategory(const QString &key, const QString &name, const QString &description, const QJsonArray &papers)
{
    return QJsonObject { { "id", "new" }, { "key", key }, { "name", name }, { "description", description },
        { "paperIds", papers }, { "locked", true }, { "confirmed", true }, { "source", "user" } };
}

// The categories of every dimension, in order.
QList<QJsonObject> categoriesOf(const QJsonObject &system)
{
    QList<QJsonObject> out;
    // A missing or wrongly typed list reads as an empty array, so a system without dimensions
    // gives no categories instead of failing.
    for (const QJsonValue &d : system.value("dimensions"_L1).toArray()) {
        for (const QJsonValue &c : d.toObject().value("categories"_L1).toArray())
            out << c.toObject();
    }
    return out;
}

// Keeps the stored order and repeated ids, both of which the comparisons rely on: Dense in Base
// gives "p1 p2 p1". A category without papers gives an empty string, so its line in shapeOf ends
// in a colon and a space, as in "Hybrid: ".
QString papersOf(const QJsonObject &category)
{
    QStringList papers;
    for (const QJsonValue &p : category.value("paperIds"_L1).toArray())
        papers << p.toString();
    return papers.join(u' ');
}

// The categories of a system in order, each "name: its papers".
QStringList shapeOf(const QJsonObject &system)
{
    // The dimension is not part of a line. A category's place in the list is what shows where it
    // landed: in the row where each writer adds one, Hybrid comes before Long because it was added
    // to the dimension ahead of it.
    QStringList shape;
    for (const QJsonObject &c : categoriesOf(system))
        shape << c.value("name"_L1).toString() + u": "_s + papersOf(c);
    return shape;
}

// Needed for categories made during a test, whose ids are not known beforehand. The first category
// of that name is taken, and an unknown name gives an empty id.
QString idOf(const QJsonObject &system, const QString &name)
{
    for (const QJsonObject &c : categoriesOf(system)) {
        if (c.value("name"_L1).toString() == name)
            return c.value("id"_L1).toString();
    }
    return {};
}

// The system noting the keys it held before a key was made by today's rule
// (for Base, every key it holds).
QJsonObject withEarlierKeys(QJsonObject system,
    const QJsonArray &keys = { u"input_type|long"_s, u"method_route|dense"_s, u"method_route|sparse"_s })
{
    // The list is compared in order, and the order is that of the sorted keys, not of the
    // categories: input_type|long comes first although method_route is the first dimension in
    // Base. The rows below expect the list from edits that make a key, adding and splitting, and
    // not from renaming, removing or merging.
    system.insert("earlierKeys"_L1, keys);
    return system;
}

// A negative position appends, and so does a position equal to the number of categories, as the
// split rows use with 2. The dimension must exist already, so a row that expects a new dimension
// builds it by hand.
QJsonObject insertCategory(QJsonObject system, int dim, int at, const QJsonObject &category)
{
    QJsonArray dims = system.value("dimensions"_L1).toArray();
    QJsonObject d = dims.at(dim).toObject();
    QJsonArray cats = d.value("categories"_L1).toArray();
    cats.insert(at < 0 ? cats.size() : at, category);
    d.insert("categories"_L1, cats);
    dims.replace(dim, d);
    system.insert("dimensions"_L1, dims);
    return system;
}

// The system noting the key of a category merged away or deleted.
QJsonObject retired(QJsonObject system, const QString &key, const QString &id)
{
    // Maps the key to the id that held it. The whole object is replaced, so this helper can
    // describe one retired category, not several.
    system.insert("retiredKeys"_L1, QJsonObject { { key, id } });
    return system;
}

// The system noting that one category was merged into another.
QJsonObject mergedInto(QJsonObject system, const QString &fromId, const QString &fromKey, const QString &intoId)
{
    // The category that went is named first here, whereas mergeCategories takes the one that stays
    // first: after mergeCategories(s, B, A) the expected record is from A into B. A merge also
    // retires the key of the category that went, hence the second step.
    system.insert("mergedInto"_L1, QJsonObject { { fromId, intoId } });
    return retired(system, fromKey, fromId);
}

// The dimension stays even when its last category goes, since the edits leave it in place too.
QJsonObject removeAt(QJsonObject system, int dim, int at)
{
    QJsonArray dims = system.value("dimensions"_L1).toArray();
    QJsonObject d = dims.at(dim).toObject();
    QJsonArray cats = d.value("categories"_L1).toArray();
    cats.removeAt(at);
    d.insert("categories"_L1, cats);
    dims.replace(dim, d);
    system.insert("dimensions"_L1, dims);
    return system;
}

// The ids of Dense, Sparse and Long in Base. The test of keys stored earlier gives A and B to
// categories with other names, and relies on the first letter of each id to tell them apart.
const QString A = u"aaaaaaaa-aaa"_s;
const QString B = u"bbbbbbbb-bbb"_s;
const QString C = u"cccccccc-ccc"_s;

} // namespace

// Qt Test calls the private slots by name and runs a slot ending in _data before the slot it is
// named after, so the two must be renamed together or the QFETCH calls find no columns. The class
// has no fields: each test builds its systems from the fixtures, and none depends on what another
// left behind.
class TestCategorySystem : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void categoryKey_data();
    void categoryKey();
    void namesDifferingByASign_data();
    void namesDifferingByASign();
    void keysStoredByAnEarlierVersion();
    void edits_data();
    void edits();
    void queries();
    void mergeRegenerated_data();
    void mergeRegenerated();
    void applyPlacements_data();
    void applyPlacements();
    void concurrentEdits_data();
    void concurrentEdits();
};

// A key is the dimension, a bar and the folded name. Folding trims the name, turns each run of
// white space into one space and lowers the case, and keeps signs, symbols and marks. Keys decide
// which categories count as the same, so a change to the folding changes what stored systems
// match.
void TestCategorySystem::categoryKey_data()
{
    QTest::addColumn<QString>("dimension");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("key");
    QTest::newRow("words") << u"method_route"_s << u"Graph Neural Nets"_s << u"method_route|graph neural nets"_s;
    // The tab and the no-break space count as white space like the plain blanks around them, so
    // each run shrinks to a single space and the result equals that of the row above.
    QTest::newRow("spacing around and within")
        << u"method_route"_s << u"  Graph \t Neural\u00a0 Nets "_s << u"method_route|graph neural nets"_s;
    QTest::newRow("digits and punctuation")
        << u"input_type"_s << u"3D point-clouds (LiDAR)"_s << u"input_type|3d point-clouds (lidar)"_s;
    // Just the outer blank goes. A name made of signs still has a key of its own instead of an
    // empty one that all such names would share.
    QTest::newRow("punctuation only") << u"method_route"_s << u" -- !"_s << u"method_route|-- !"_s;
    QTest::newRow("other scripts") << u"scenario"_s << u"图 神经网络 ΣΑΡ"_s << u"scenario|图 神经网络 σαρ"_s;
    // Lowering maps one character to one character: the sharp s stays. Full case folding would
    // turn it into two letters and give a different key.
    QTest::newRow("simple case mapping") << u"x"_s << u"Straße"_s << u"x|straße"_s;
    // These characters take two UTF-16 units each, so code that looks at single units could break
    // them. The bold capital has no lowercase form and stays as it is.
    QTest::newRow("outside the basic plane") << u"x"_s << u"𝐀bc 🔬"_s << u"x|𝐀bc 🔬"_s;
    // Names that read differently stay apart.
    QTest::newRow("vowel signs: art") << u"x"_s << u"कला"_s << u"x|कला"_s;
    // Has the same letters and the same vowel sign as the name in the row above, with the sign in
    // another place. Folding that dropped combining marks would give both names one key.
    QTest::newRow("vowel signs: time") << u"x"_s << u"काल"_s << u"x|काल"_s;
    QTest::newRow("symbols: at least") << u"metric"_s << u"≥ 90 %"_s << u"metric|≥ 90 %"_s;
    // Differs from the row above in the symbol alone. Without symbols the two names, which mean
    // opposite things, would share a key.
    QTest::newRow("symbols: below") << u"metric"_s << u"< 90 %"_s << u"metric|< 90 %"_s;
    QTest::newRow("tone mark") << u"x"_s << u"ข้าว"_s << u"x|ข้าว"_s;
    QTest::newRow("a sign: #") << u"x"_s << u"C#"_s << u"x|c#"_s;
    // With the signs dropped, this name and the one in the next row would both become opt13b.
    QTest::newRow("a sign: .") << u"x"_s << u"OPT-1.3B"_s << u"x|opt-1.3b"_s;
    QTest::newRow("a sign: -") << u"x"_s << u"OPT-13B"_s << u"x|opt-13b"_s;
    // The dimension goes into the key as given, capitals and blank included; the name alone is
    // folded.
    QTest::newRow("dimension unchanged") << u"Method Route"_s << u"A"_s << u"Method Route|a"_s;
}

void TestCategorySystem::categoryKey()
{
    QFETCH(QString, dimension);
    QFETCH(QString, name);
    QFETCH(QString, key);
    QCOMPARE(CategorySystem::categoryKey(dimension, name), key);
}

void TestCategorySystem::namesDifferingByASign_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<bool>("apart");
    QTest::newRow("#") << u"C#"_s << u"C"_s << true;
    QTest::newRow("+") << u"C++"_s << u"C"_s << true;
    QTest::newRow(".") << u"OPT-1.3B"_s << u"OPT-13B"_s << true;
    QTest::newRow("-") << u"OPT-13B"_s << u"OPT13B"_s << true;
    // The one row where both names fold to the same key, graph neural nets. Without it, a rule
    // that kept every two spellings apart would pass the whole table.
    QTest::newRow("control: case and spacing") << u"Graph Neural Nets"_s << u" graph  neural NETS"_s << false;
}

// The model's `first` and `second`, together, beside her own `first`, after
// she deleted the model's `first` or merged it into Java, and "Add
// category" named `second` beside her `first`: names that differ by a sign
// are two categories throughout, names that differ in case or spacing one.
void TestCategorySystem::namesDifferingByASign()
{
    using namespace CategorySystem;
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(bool, apart);
    const QString at = u"2026-06-01T12:00:00Z"_s;
    // Builds a model's answer with the single dimension method_route, in which each category has
    // one paper, so that the papers in a result show which entries of the answer went where.
    const auto answer = [](const QList<std::pair<QString, const char *>> &categories) {
        QJsonArray list;
        for (const auto &[name, paper] : categories)
            list.append(QJsonObject { { "name", name }, { "paperIds", QJsonArray { paper } } });
        return QJsonObject { { "dimensions",
            QJsonArray { QJsonObject { { "dimension", "method_route" }, { "categories", list } } } } };
    };
    // Starting from nothing, both names come from the same answer. If they are one category, the
    // spelling given first stays and the papers are joined in order: p1 from the first entry, then
    // p2 from the second.
    const QJsonObject both = CategorySystem::mergeRegenerated({}, answer({ { first, "p1" }, { second, "p2" } }), at);
    QCOMPARE(shapeOf(both),
        (apart ? QStringList { first + u": p1"_s, second + u": p2"_s } : QStringList { first + u": p1 p2"_s }));

    QJsonObject hers;
    // Adding to an empty object also creates the dimension. The new id is looked up by name on the
    // next line, because addCategory returns whether it applied and not the id.
    QVERIFY(addCategory(hers, u"method_route"_s, first));
    QVERIFY(assignPaper(hers, u"p1"_s, idOf(hers, first), true));
    // The answer names just the second spelling. If the names are apart, the new category comes
    // first and hers, which the answer left out, is kept after it. If they are one, hers keeps its
    // name and its p1 and takes p2 as well.
    QCOMPARE(shapeOf(CategorySystem::mergeRegenerated(hers, answer({ { second, "p2" } }), at)),
        (apart ? QStringList { second + u": p2"_s, first + u": p1"_s } : QStringList { first + u": p1 p2"_s }));

    // The shared starting point of the next two cases. Each works on its own copy, so the deletion
    // does not reach the merge.
    const QJsonObject made = CategorySystem::mergeRegenerated({}, answer({ { first, "p1" }, { u"Java"_s, "p3" } }), at);
    QJsonObject deleted = made;
    QVERIFY(removeCategory(deleted, idOf(made, first)));
    // If the names are one, the deletion holds for the second spelling too, and its p2 ends up in
    // no category. If they are apart, the second is simply a new category.
    QCOMPARE(shapeOf(CategorySystem::mergeRegenerated(deleted, answer({ { second, "p2" }, { u"Java"_s, "p3" } }), at)),
        (apart ? QStringList { second + u": p2"_s, u"Java: p3"_s } : QStringList { u"Java: p3"_s }));
    QJsonObject merged = made;
    QVERIFY(mergeCategories(merged, idOf(made, u"Java"_s), idOf(made, first)));
    // Java is the model's and not locked, so it takes its papers from this answer, and the p1 it
    // gained through the merge is gone. If the names are one, p2 follows the merge into Java and
    // comes after p3. If they are apart, Java has p3 alone.
    QCOMPARE(shapeOf(CategorySystem::mergeRegenerated(merged, answer({ { second, "p2" }, { u"Java"_s, "p3" } }), at)),
        (apart ? QStringList { second + u": p2"_s, u"Java: p3"_s } : QStringList { u"Java: p3 p2"_s }));

    // The calls to mergeRegenerated returned new systems, so hers still holds just her first
    // category. Adding is refused when the key is taken, which is why the return value equals
    // apart.
    QCOMPARE(addCategory(hers, u"method_route"_s, second), apart);
}

// A system stored before names kept their signs holds keys made without
// them, and records none: a category renamed then still answers to the name
// it was made with, and one deleted then stays deleted, each as that
// version folded the name. Her categories folded then stay as they are, and
// keys made since keep their signs.
void TestCategorySystem::keysStoredByAnEarlierVersion()
{
    using namespace CategorySystem;
    const QString at = u"2026-06-01T12:00:00Z"_s;
    // The first and the last of these keys have neither blanks nor signs, and there is no
    // earlierKeys entry, which is what tells the merge that keys may have been folded the earlier
    // way. RAG has been renamed, so just its key still leads back to the name it was made with.
    const QJsonObject stored = obj(R"({ "dimensions": [ { "dimension": "method_route", "categories": [
        { "id": "aaaaaaaa-aaa", "key": "method_route|retrievalaugmentedgeneration", "name": "RAG",
          "paperIds": ["p1"], "locked": false, "confirmed": true, "source": "ai" },
        { "id": "bbbbbbbb-bbb", "key": "method_route|c", "name": "C", "paperIds": ["p2", "p3"],
          "locked": false, "confirmed": false, "source": "ai" } ] } ],
      "retiredKeys": { "method_route|visionlanguagemodels": "cccccccc-ccc" } })");
    // Reads a short notation, name:papers;name:papers, with blanks between the papers. Each entry
    // needs its colon, because the part after it is read without a check, and a name can hold
    // neither a colon nor a semicolon.
    const auto answer = [](const char *names) {
        QJsonArray list;
        for (const QString &named : QString::fromUtf8(names).split(u';')) {
            const QStringList parts = named.split(u':');
            list.append(QJsonObject { { "name", parts.at(0) },
                { "paperIds", QJsonArray::fromStringList(parts.at(1).split(u' ', Qt::SkipEmptyParts)) } });
        }
        return QJsonObject { { "dimensions",
            QJsonArray { QJsonObject { { "dimension", "method_route" }, { "categories", list } } } } };
    };
    // Adds the first letter of a fixture id, or new, to each line. This tells a stored category
    // that was matched from one made again under the same name, which the plain shapeOf could not
    // show.
    const auto shape = [](const QJsonObject &system) {
        QStringList out;
        for (const QJsonObject &c : categoriesOf(system)) {
            const QString id = c.value("id"_L1).toString();
            out << c.value("name"_L1).toString() + u" ("_s + (id == A || id == B ? id.left(1) : u"new"_s) + u"): "_s
                    + papersOf(c);
        }
        return out;
    };

    // The long name folded the earlier way gives RAG's key, so RAG keeps its id and its new name.
    // Vision-Language Models folds to the retired key and stays away, and p5 with it. C# would
    // also fold to c the earlier way, but the answer has C for that category, so C# becomes a new
    // one.
    QJsonObject system = CategorySystem::mergeRegenerated(
        stored, answer("Retrieval-Augmented Generation:p1 p4;Vision-Language Models:p5;C:p2;C#:p3;OPT13B:p6"), at);
    QCOMPARE(
        shape(system), (QStringList { u"RAG (a): p1 p4"_s, u"C (b): p2"_s, u"C# (new): p3"_s, u"OPT13B (new): p6"_s }));
    // The merge notes which keys were there before, the retired one included, in sorted order. The
    // keys it makes itself for C# and OPT13B are not in the list, so later merges do not read
    // those the earlier way.
    QCOMPARE(system.value("earlierKeys"_L1).toArray(),
        (QJsonArray {
            "method_route|c", "method_route|retrievalaugmentedgeneration", "method_route|visionlanguagemodels" }));

    // Deleted now: a name that folds to its key the earlier way is another.
    QVERIFY(removeCategory(system, idOf(system, u"OPT13B"_s)));
    // The key of the deleted OPT13B was made by today's rule, so it blocks that name alone:
    // OPT-13B is new with p6, and p7 goes nowhere. Vision-Language Models stays deleted in this
    // second merge as well, because its key is in the stored list.
    system = CategorySystem::mergeRegenerated(
        system, answer("Retrieval-Augmented Generation:p1;Vision-Language Models:p5;C:p2;OPT-13B:p6;OPT13B:p7"), at);
    // C# is absent because this answer does not name it and it is an unlocked, unconfirmed
    // category of the model's.
    QCOMPARE(shape(system), (QStringList { u"RAG (a): p1"_s, u"C (b): p2"_s, u"OPT-13B (new): p6"_s }));
    // The list is set once and does not grow. If later merges added to it, keys that keep their
    // signs would be taken for ones folded the earlier way.
    QCOMPARE(system.value("earlierKeys"_L1).toArray().size(), 3);

    // Her "C#" and the model's "OPT-1.3B", stored then under the keys "C"
    // and "OPT13B" have now: those names are other categories, beside hers
    // and after she added a "C" of her own.
    QJsonObject signs = obj(R"({ "dimensions": [ { "dimension": "method_route", "categories": [
        { "id": "aaaaaaaa-aaa", "key": "method_route|c", "name": "C#", "paperIds": ["p1"],
          "locked": true, "confirmed": true, "source": "user" },
        { "id": "bbbbbbbb-bbb", "key": "method_route|opt13b", "name": "OPT-1.3B", "paperIds": ["p2"],
          "locked": false, "confirmed": false, "source": "ai" } ] } ] })");
    // The name C has the very key her C# is stored under, yet it gets a category of its own. C#
    // finds hers and adds p4 to her p1, while OPT-1.3B, the model's, swaps p2 for p6.
    QCOMPARE(shape(CategorySystem::mergeRegenerated(signs, answer("C:p3;C#:p4;OPT13B:p5;OPT-1.3B:p6"), at)),
        (QStringList { u"C (new): p3"_s, u"C# (a): p1 p4"_s, u"OPT13B (new): p5"_s, u"OPT-1.3B (b): p6"_s }));
    // Works on the stored system, not on the result of the merge above. The addition goes through
    // although the key of C is already held by her C#.
    QVERIFY(addCategory(signs, u"method_route"_s, u"C"_s));
    // Her added C reads as new because its id was made in this run, but it is the category p3 goes
    // into. OPT-1.3B is not in this answer and is neither locked nor confirmed, so it drops out.
    QCOMPARE(shape(CategorySystem::mergeRegenerated(signs, answer("C#:p4;C:p3"), at)),
        (QStringList { u"C# (a): p1 p4"_s, u"C (new): p3"_s }));
}

// Each row gives an edit, whether it should apply, and the whole system expected afterwards. A
// refused edit expects the plain base, so a half-done change before the refusal would show up as a
// difference.
void TestCategorySystem::edits_data()
{
    using namespace CategorySystem;
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<bool>("applies");
    QTest::addColumn<QJsonObject>("expected");

    const QJsonObject base = obj(Base);
    // Gives Base with one field of one category replaced, for the rows where an edit touches a
    // single value.
    auto set = [&](const QString &id, const char *key, const QJsonValue &value) {
        return withCategory(base, id, [&](QJsonObject &c) { c.insert(QLatin1StringView(key), value); });
    };

    // The key still says dense after the rename. That keeps the category within reach of the name
    // the model gave it, so a later answer that says Dense updates it instead of making a second
    // one.
    QTest::newRow("rename trims and confirms, key stays")
        << Edit([](QJsonObject &s) { return renameCategory(s, A, u"  Dense nets "_s); }) << true
        << withCategory(base, A, [](QJsonObject &c) {
               c.insert("name"_L1, u"Dense nets"_s);
               c.insert("confirmed"_L1, true);
           });
    QTest::newRow("rename to blanks") << Edit([](QJsonObject &s) { return renameCategory(s, A, u" \t"_s); }) << false
                                      << base;
    QTest::newRow("rename unknown id") << Edit([](QJsonObject &s) { return renameCategory(s, u"zz"_s, u"X"_s); })
                                       << false << base;
    // Dense starts out unconfirmed in Base, so this row shows that locking sets both flags. The
    // next one shows that unlocking takes back the lock alone.
    QTest::newRow("lock confirms") << Edit([](QJsonObject &s) { return setCategoryLocked(s, A, true); }) << true
                                   << withCategory(base, A, [](QJsonObject &c) {
                                          c.insert("locked"_L1, true);
                                          c.insert("confirmed"_L1, true);
                                      });
    QTest::newRow("unlock keeps confirmed")
        << Edit([](QJsonObject &s) { return setCategoryLocked(s, B, false); }) << true << set(B, "locked", false);
    QTest::newRow("unconfirm") << Edit([](QJsonObject &s) { return setCategoryConfirmed(s, C, false); }) << true
                               << set(C, "confirmed", false);
    // The retired key is what keeps a later answer of the model's from bringing the category back.
    QTest::newRow("remove leaves an empty dimension") << Edit([](QJsonObject &s) { return removeCategory(s, C); })
                                                      << true << retired(removeAt(base, 1, 0), u"input_type|long"_s, C);
    QTest::newRow("remove unknown id") << Edit([](QJsonObject &s) { return removeCategory(s, u"zz"_s); }) << false
                                       << base;
    QTest::newRow("assign appends and confirms")
        << Edit([](QJsonObject &s) { return assignPaper(s, u"p3"_s, A, true); }) << true
        << withCategory(base, A, [](QJsonObject &c) {
               c.insert("paperIds"_L1, QJsonArray { "p1", "p2", "p1", "p3" });
               c.insert("confirmed"_L1, true);
           });
    // Refused as a whole: Dense is not marked confirmed either, although adding a paper would do
    // so.
    QTest::newRow("assign a listed paper")
        << Edit([](QJsonObject &s) { return assignPaper(s, u"p2"_s, A, true); }) << false << base;
    // Base lists p1 twice in Dense, so p1 p2 p1 becomes p2 p1. The paper is still in the category,
    // and for that reason it is not noted as taken out, unlike p3 in the next row, whose single
    // entry goes.
    QTest::newRow("unassign removes the first occurrence only")
        << Edit([](QJsonObject &s) { return assignPaper(s, u"p1"_s, A, false); }) << true
        << withCategory(base, A, [](QJsonObject &c) {
               c.insert("paperIds"_L1, QJsonArray { "p2", "p1" });
               c.insert("confirmed"_L1, true);
           });
    QTest::newRow("unassign notes the paper as taken out")
        << Edit([](QJsonObject &s) { return assignPaper(s, u"p3"_s, B, false); }) << true
        << withCategory(base, B, [](QJsonObject &c) {
               c.insert("paperIds"_L1, QJsonArray { "p2" });
               c.insert("paperIdsTakenOut"_L1, QJsonArray { "p3" });
           });
    // Putting the paper back removes the whole paperIdsTakenOut key rather than leaving an empty
    // list, or the result would differ from base. The order matches as well, because p3 was the
    // last paper and is appended again at the end.
    QTest::newRow("taken out and put back by hand: nothing noted")
        << Edit([](QJsonObject &s) { return assignPaper(s, u"p3"_s, B, false) && assignPaper(s, u"p3"_s, B, true); })
        << true << base;
    // Taking out a paper the category does not have leaves no note, so it can still be placed
    // there later.
    QTest::newRow("unassign an absent paper")
        << Edit([](QJsonObject &s) { return assignPaper(s, u"p9"_s, A, false); }) << false << base;
    QTest::newRow("add to a dimension") << Edit([](QJsonObject &s) {
        return addCategory(s, u"method_route"_s, u"  Field robots  "_s);
    }) << true
                                        << insertCategory(withEarlierKeys(base), 0, -1,
                                               userCategory(u"method_route|field robots"_s, u"Field robots"_s, {}, {}));
    {
        // Written out by hand because insertCategory needs a dimension that exists. The new
        // dimension goes after the ones already there.
        QJsonObject expected = withEarlierKeys(base);
        QJsonArray dims = expected.value("dimensions"_L1).toArray();
        dims.append(QJsonObject { { "dimension", "scenario" },
            { "categories", QJsonArray { userCategory(u"scenario|field robots"_s, u"Field robots"_s, {}, {}) } } });
        expected.insert("dimensions"_L1, dims);
        QTest::newRow("add in a new dimension")
            << Edit([](QJsonObject &s) { return addCategory(s, u"scenario"_s, u"Field robots"_s); }) << true
            << expected;
    }
    // edits() starts each row from Base, so the edit itself empties the system first. The empty
    // earlierKeys list is expected, and is not the same as a missing one: it says that no key came
    // before today's rule.
    QTest::newRow("add to an empty system")
        << Edit([](QJsonObject &s) {
               s = QJsonObject();
               return addCategory(s, u"scenario"_s, u"Field"_s);
           })
        << true
        << QJsonObject {
               { "dimensions",
                   QJsonArray { QJsonObject { { "dimension", "scenario" },
                       { "categories", QJsonArray { userCategory(u"scenario|field"_s, u"Field"_s, {}, {}) } } } } },
               { "earlierKeys", QJsonArray() }
           };
    // Folds to method_route|dense, which Base already has.
    QTest::newRow("add a duplicate key") << Edit([](QJsonObject &s) {
        return addCategory(s, u"method_route"_s, u" DENSE "_s);
    }) << false << base;
    // The dimension is part of the key, so input_type|dense is free although method_route|dense is
    // taken.
    QTest::newRow("add the same name in another dimension")
        << Edit([](QJsonObject &s) { return addCategory(s, u"input_type"_s, u"Dense"_s); }) << true
        << insertCategory(withEarlierKeys(base), 1, -1, userCategory(u"input_type|dense"_s, u"Dense"_s, {}, {}));
    // p9 is not in Sparse and is passed over, so p3 alone moves. Sparse notes it as taken out,
    // which keeps a later answer from putting it back, and the new category starts with the
    // description of the one it came from.
    QTest::newRow("split moves the listed papers in their order")
        << Edit([](QJsonObject &s) {
               return splitCategory(s, B, u" BM25 "_s, { u"p3"_s, u"p9"_s });
           })
        << true
        << insertCategory(withCategory(withEarlierKeys(base), B,
                              [](QJsonObject &c) {
                                  c.insert("paperIds"_L1, QJsonArray { "p2" });
                                  c.insert("paperIdsTakenOut"_L1, QJsonArray { "p3" });
                              }),
               0, 2, userCategory(u"method_route|bm25"_s, u"BM25"_s, u"d-B"_s, QJsonArray { "p3" }));
    // The papers are asked for as p3, p2 but arrive as p2, p3, the order they had in the category.
    // The emptied category stays in the system.
    QTest::newRow("split off every paper")
        << Edit([](QJsonObject &s) {
               return splitCategory(s, B, u"All"_s, { u"p3"_s, u"p2"_s });
           })
        << true
        << insertCategory(withCategory(withEarlierKeys(base), B,
                              [](QJsonObject &c) {
                                  c.insert("paperIds"_L1, QJsonArray());
                                  c.insert("paperIdsTakenOut"_L1, QJsonArray { "p2", "p3" });
                              }),
               0, 2, userCategory(u"method_route|all"_s, u"All"_s, u"d-B"_s, QJsonArray { "p2", "p3" }));
    // Unlike p9 two rows up, which was passed over beside a paper that could move, nothing is left
    // to move here, so no empty category is made.
    QTest::newRow("split with none of its papers")
        << Edit([](QJsonObject &s) { return splitCategory(s, B, u"X"_s, { u"p1"_s }); }) << false << base;
    QTest::newRow("split without papers")
        << Edit([](QJsonObject &s) { return splitCategory(s, B, u"X"_s, {}); }) << false << base;
    QTest::newRow("split to a blank name")
        << Edit([](QJsonObject &s) { return splitCategory(s, B, u" "_s, { u"p2"_s }); }) << false << base;
    QTest::newRow("split to a duplicate key")
        << Edit([](QJsonObject &s) { return splitCategory(s, B, u"dense"_s, { u"p2"_s }); }) << false << base;
    // The target comes first in the call. Sparse has p2 p3, and Dense's p1 p2 p1 adds just the
    // first p1, which gives p2 p3 p1.
    QTest::newRow("merge appends papers once and confirms")
        << Edit([](QJsonObject &s) { return mergeCategories(s, B, A); }) << true
        << mergedInto(removeAt(withCategory(base, B,
                                   [](QJsonObject &c) {
                                       c.insert("paperIds"_L1, QJsonArray { "p2", "p3", "p1" });
                                   }),
                          0, 0),
               A, u"method_route|dense"_s, B);
    // Dense has p1 already, so its papers stay as they are, its own repeated p1 included, and the
    // confirmed flag is what changes. The dimension Long leaves stays behind empty.
    QTest::newRow("merge across dimensions")
        << Edit([](QJsonObject &s) { return mergeCategories(s, A, C); }) << true
        << mergedInto(removeAt(set(A, "confirmed", true), 1, 0), C, u"input_type|long"_s, A);
    // After p2 is taken out, Dense holds p1 twice, which Long already has. Long takes over the
    // note about p2, or a later answer could put that paper into Long by way of the merged
    // category.
    QTest::newRow("merge keeps what was taken out of the merged one out")
        << Edit([](QJsonObject &s) { return assignPaper(s, u"p2"_s, A, false) && mergeCategories(s, C, A); }) << true
        << mergedInto(removeAt(withCategory(base, C,
                                   [](QJsonObject &c) { c.insert("paperIdsTakenOut"_L1, QJsonArray { "p2" }); }),
                          0, 0),
               A, u"method_route|dense"_s, C);
    // A merge removes its source, so source and target have to be different categories.
    QTest::newRow("merge into itself") << Edit([](QJsonObject &s) { return mergeCategories(s, A, A); }) << false
                                       << base;
    // The source still stands after the refusal, so the target has to be found before anything is
    // removed.
    QTest::newRow("merge into an unknown target")
        << Edit([](QJsonObject &s) { return mergeCategories(s, u"zz"_s, A); }) << false << base;
    QTest::newRow("merge from an unknown source")
        << Edit([](QJsonObject &s) { return mergeCategories(s, A, u"zz"_s); }) << false << base;
}

// The return value is compared first, then the whole system with new ids masked. Base is parsed
// again for each row, so no edit sees what another did.
void TestCategorySystem::edits()
{
    QFETCH(Edit, edit);
    QFETCH(bool, applies);
    QFETCH(QJsonObject, expected);
    QJsonObject system = obj(Base);
    QCOMPARE(edit(system), applies);
    const QJsonObject masked = maskNewIds(system).toObject();
    QVERIFY2(masked == expected, shown(masked).constData());
}

void TestCategorySystem::queries()
{
    using namespace CategorySystem;
    const QJsonObject base = obj(Base);
    QCOMPARE(categoryPaperIds(base, A), (QStringList { u"p1"_s, u"p2"_s, u"p1"_s }));
    QVERIFY(categoryPaperIds(base, u"zz"_s).isEmpty());
    // p4 appears just in the ambiguous list, so it still counts as new, while the papers in
    // categories do not.
    QCOMPARE(papersNotNew(base), (QSet<QString> { u"p1"_s, u"p2"_s, u"p3"_s }));
    // A paper she took out of its only category is not new either.
    QJsonObject takenOut = base;
    QVERIFY(assignPaper(takenOut, u"p3"_s, B, false));
    // Sparse was the one category with p3. The note of what was taken out is what still gives the
    // paper away as seen.
    QCOMPARE(papersNotNew(takenOut), (QSet<QString> { u"p1"_s, u"p2"_s, u"p3"_s }));

    // Locked or the reader's own, with their dimension, in reading order.
    QCOMPARE(fixedCategories(base),
        obj(R"({ "a": [ { "dimension": "method_route", "name": "Sparse", "description": "d-B" },
                        { "dimension": "input_type", "name": "Long", "description": "d-C" } ] })")
            .value("a"_L1)
            .toArray());

    // Every category is offered, confirmed or not; hers are marked as hers.
    const QJsonArray all = obj(R"({ "a": [
        { "id": "aaaaaaaa-aaa", "dimension": "method_route", "name": "Dense", "description": "d-A" },
        { "id": "bbbbbbbb-bbb", "dimension": "method_route", "name": "Sparse", "description": "d-B",
          "fixedByTheReader": true },
        { "id": "cccccccc-ccc", "dimension": "input_type", "name": "Long", "description": "d-C",
          "fixedByTheReader": true } ] })")
                               .value("a"_L1)
                               .toArray();
    // The mark is left out for a category of the model's rather than written as false. Sparse has
    // it for its lock and Long for being the user's.
    QCOMPARE(offeredCategories(base), all);
    // Neither clearing the confirmed flag nor removing it changes the result, mark included, since
    // the lock on Sparse and the source of Long are untouched.
    QJsonObject none = withCategory(base, B, [](QJsonObject &c) { c.insert("confirmed"_L1, false); });
    none = withCategory(none, C, [](QJsonObject &c) { c.remove("confirmed"_L1); });
    QCOMPARE(offeredCategories(none), all);
}

// Each row gives a stored system, an answer of the model's and the system expected from merging
// them. New ids read as new there, and earlierKeys is left out because the test removes it before
// comparing.
void TestCategorySystem::mergeRegenerated_data()
{
    QTest::addColumn<QJsonObject>("stored");
    QTest::addColumn<QJsonObject>("answer");
    QTest::addColumn<QJsonObject>("expected");

    const QJsonObject base = obj(Base);
    // Must be the same time as the one mergeRegenerated() passes to the call and the one written
    // in the JSON of the rows.
    const QString at = u"2026-06-01T12:00:00Z"_s;

    // Dense keeps its id and stored spelling but takes the new description and papers. Sparse is
    // locked and Long is the user's, so both survive though the answer leaves them out: Sparse
    // after the answer's categories, Long in a dimension after the answer's. The other top-level
    // entries come from the answer, so the extra of Base is gone and the ambiguous list is
    // replaced.
    QTest::newRow("matched by key, fixed ones kept where they were")
        << base << obj(R"({ "dimensions": [ { "dimension": "method_route", "categories": [
                           { "name": "dense", "description": "new", "paperIds": ["p5"] },
                           { "name": "Graph Neural Nets", "paperIds": ["p6"] } ] },
                         { "dimension": "task_type", "categories": [
                           { "name": "Dense", "description": "other", "paperIds": [] } ] } ],
                       "ambiguous": [ { "paperId": "p7", "note": "m" } ], "summary": "s" })")
        << obj(R"({ "dimensions": [
                 { "dimension": "method_route", "categories": [
                   { "id": "aaaaaaaa-aaa", "key": "method_route|dense", "name": "Dense", "description": "new",
                     "paperIds": ["p5"], "locked": false, "confirmed": false, "source": "ai" },
                   { "id": "new", "key": "method_route|graph neural nets", "name": "Graph Neural Nets",
                     "paperIds": ["p6"], "locked": false, "confirmed": false, "source": "ai" },
                   { "id": "bbbbbbbb-bbb", "key": "method_route|sparse", "name": "Sparse", "description": "d-B",
                     "paperIds": ["p2", "p3"], "locked": true, "confirmed": true, "source": "ai" } ] },
                 { "dimension": "task_type", "categories": [
                   { "id": "new", "key": "task_type|dense", "name": "Dense", "description": "other",
                     "paperIds": [], "locked": false, "confirmed": false, "source": "ai" } ] },
                 { "dimension": "input_type", "categories": [
                   { "id": "cccccccc-ccc", "key": "input_type|long", "name": "Long", "description": "d-C",
                     "paperIds": ["p1"], "locked": false, "confirmed": true, "source": "user" } ] } ],
               "ambiguous": [ { "paperId": "p7", "note": "m" } ], "summary": "s",
               "generatedAt": "2026-06-01T12:00:00Z" })");

    // Sparse is locked and the model's, so name, description and papers stand and p9 is dropped.
    // Long is the user's but not locked, so it keeps its name and flags and takes the model's
    // description and papers. Dense, unlocked and not in the answer, goes.
    QTest::newRow("locked keeps its papers, unlocked confirmed takes the model's") << base << obj(R"({ "dimensions": [
                         { "dimension": "method_route", "categories": [
                           { "name": "SPARSE", "description": "model", "paperIds": ["p9"] } ] },
                         { "dimension": "input_type", "categories": [
                           { "name": "long", "description": "model", "paperIds": ["p9"] } ] } ] })")
                                                                                   << obj(R"({ "dimensions": [
                 { "dimension": "method_route", "categories": [
                   { "id": "bbbbbbbb-bbb", "key": "method_route|sparse", "name": "Sparse", "description": "d-B",
                     "paperIds": ["p2", "p3"], "locked": true, "confirmed": true, "source": "ai" } ] },
                 { "dimension": "input_type", "categories": [
                   { "id": "cccccccc-ccc", "key": "input_type|long", "name": "Long", "description": "model",
                     "paperIds": ["p9"], "locked": false, "confirmed": true, "source": "user" } ] } ],
               "generatedAt": "2026-06-01T12:00:00Z" })");

    // Renamed from "Dense" to "Renamed": matched under its name as well as
    // under the one it was made with.
    QTest::newRow("a renamed model category answered by its name") << withCategory(base, A,
        [](QJsonObject &c) {
            // The key stays method_route|dense, so the match has to come from the present name.
            // The id and the confirmed flag survive, and as the answer has no description, the
            // stored one goes instead of being kept.
            c.insert("name"_L1, u"Renamed"_s);
            c.insert("confirmed"_L1, true);
        }) << obj(R"({ "dimensions": [ { "dimension": "method_route", "categories": [
                 { "name": "Renamed", "paperIds": ["p1"] } ] } ] })")
                                                                   << obj(R"({ "dimensions": [
                 { "dimension": "method_route", "categories": [
                   { "id": "aaaaaaaa-aaa", "key": "method_route|dense", "name": "Renamed",
                     "paperIds": ["p1"], "locked": false, "confirmed": true, "source": "ai" },
                   { "id": "bbbbbbbb-bbb", "key": "method_route|sparse", "name": "Sparse", "description": "d-B",
                     "paperIds": ["p2", "p3"], "locked": true, "confirmed": true, "source": "ai" } ] },
                 { "dimension": "input_type", "categories": [
                   { "id": "cccccccc-ccc", "key": "input_type|long", "name": "Long", "description": "d-C",
                     "paperIds": ["p1"], "locked": false, "confirmed": true, "source": "user" } ] } ],
               "generatedAt": "2026-06-01T12:00:00Z" })");

    // Three spellings meet in one category: p1 p2 from the first, p3 from the second, whose p2 is
    // a repeat, and p5 from the second block of the same dimension. The name and description given
    // first win.
    QTest::newRow("one key named twice and one dimension given twice are folded") << QJsonObject()
                                                                                  << obj(R"({ "dimensions": [
                 { "dimension": "method_route", "categories": [
                   { "name": "Dense", "description": "first", "paperIds": ["p1", "p2"] },
                   { "name": " dense ", "description": "second", "paperIds": ["p2", "p3"] } ] },
                 { "dimension": "method_route", "categories": [
                   { "name": "Sparse", "paperIds": ["p4"] },
                   { "name": "DENSE", "paperIds": ["p5"] } ] } ] })") << obj(R"({ "dimensions": [
                 { "dimension": "method_route", "categories": [
                   { "id": "new", "key": "method_route|dense", "name": "Dense", "description": "first",
                     "paperIds": ["p1", "p2", "p3", "p5"], "locked": false, "confirmed": false, "source": "ai" },
                   { "id": "new", "key": "method_route|sparse", "name": "Sparse",
                     "paperIds": ["p4"], "locked": false, "confirmed": false, "source": "ai" } ] } ],
               "generatedAt": "2026-06-01T12:00:00Z" })");

    // Two fixed categories that share a key (an older version wrote them):
    // the later is matched, the earlier is still kept.
    QTest::newRow("stored categories sharing a key both survive")
        << insertCategory(
               base, 0, 0, obj(R"({ "id": "dddddddd-ddd", "key": "method_route|sparse", "name": "sparse - mine",
                        "paperIds": ["p8"], "source": "user" })"))
        << obj(R"({ "dimensions": [ { "dimension": "method_route", "categories": [
                 { "name": "Sparse", "paperIds": ["p9"] } ] } ] })")
        << obj(R"({ "dimensions": [
                 { "dimension": "method_route", "categories": [
                   { "id": "bbbbbbbb-bbb", "key": "method_route|sparse", "name": "Sparse", "description": "d-B",
                     "paperIds": ["p2", "p3"], "locked": true, "confirmed": true, "source": "ai" },
                   { "id": "dddddddd-ddd", "key": "method_route|sparse", "name": "sparse - mine",
                     "paperIds": ["p8"], "source": "user" } ] },
                 { "dimension": "input_type", "categories": [
                   { "id": "cccccccc-ccc", "key": "input_type|long", "name": "Long", "description": "d-C",
                     "paperIds": ["p1"], "locked": false, "confirmed": true, "source": "user" } ] } ],
               "generatedAt": "2026-06-01T12:00:00Z" })");

    // The reader's edits stand: what she took out stays out, what she
    // merged away or deleted does not come back.
    const auto edited = [&](QJsonObject system, const Edit &edit) {
        // Makes the stored system with the real edit functions, so that it carries the notes they
        // write. A refused edit stops the run, since the row would otherwise go on to test an
        // unedited system.
        if (!edit(system))
            qFatal("fixture edit refused");
        return system;
    };
    // Sparse as it should come out of the rows where nothing may touch it, which its lock ensures.
    const char *const keptB = R"({ "id": "bbbbbbbb-bbb", "key": "method_route|sparse", "name": "Sparse",
        "description": "d-B", "paperIds": ["p2", "p3"], "locked": true, "confirmed": true, "source": "ai" })";
    const QJsonObject keptC = obj(R"({ "dimension": "input_type", "categories": [
        { "id": "cccccccc-ccc", "key": "input_type|long", "name": "Long", "description": "d-C",
          "paperIds": ["p1"], "locked": false, "confirmed": true, "source": "user" } ] })");
    // Builds the expected system for the rows below: the given categories in method_route, then
    // Long, which these answers do not name and which stays because it is the user's. The records
    // argument gives the notes of merges and deletions expected at the top level.
    const auto system = [&](const QJsonArray &methodRoutes, const char *records) {
        QJsonObject expected = obj(records);
        expected.insert("dimensions"_L1,
            QJsonArray { QJsonObject { { "dimension", "method_route" }, { "categories", methodRoutes } }, keptC });
        expected.insert("generatedAt"_L1, at);
        return expected;
    };
    // The answer has p2 p1 p5, and p1 p5 is what remains. The note itself must be carried into the
    // result, or the next answer would bring p2 back. Dense is confirmed because taking a paper
    // out by hand confirms it.
    QTest::newRow("a paper taken out is not put back")
        << edited(base, [](QJsonObject &s) { return CategorySystem::assignPaper(s, u"p2"_s, A, false); })
        << obj(R"({ "dimensions": [ { "dimension": "method_route", "categories": [
                 { "name": "Dense", "description": "new", "paperIds": ["p2", "p1", "p5"] } ] } ] })")
        << system(QJsonArray { obj(R"({ "id": "aaaaaaaa-aaa", "key": "method_route|dense", "name": "Dense",
                       "description": "new", "paperIds": ["p1", "p5"], "paperIdsTakenOut": ["p2"],
                       "locked": false, "confirmed": true, "source": "ai" })"),
                      obj(keptB) },
               "{}");
    // Sparse is unlocked first so that it takes papers from the answer. Its own entry gives p2,
    // and the entry for the merged Dense adds p1 and p5 after it; p3, which the answer does not
    // have, goes.
    QTest::newRow("merged away: its papers join the one it went into")
        << edited(withCategory(base, B, [](QJsonObject &c) { c.insert("locked"_L1, false); }),
               [](QJsonObject &s) { return CategorySystem::mergeCategories(s, B, A); })
        << obj(R"({ "dimensions": [ { "dimension": "method_route", "categories": [
                 { "name": "Dense", "paperIds": ["p1", "p5"] },
                 { "name": "Sparse", "description": "terms", "paperIds": ["p2"] } ] } ] })")
        << system(QJsonArray { obj(R"({ "id": "bbbbbbbb-bbb", "key": "method_route|sparse", "name": "Sparse",
                       "description": "terms", "paperIds": ["p2", "p1", "p5"], "locked": false, "confirmed": true,
                       "source": "ai" })") },
               R"({ "mergedInto": { "aaaaaaaa-aaa": "bbbbbbbb-bbb" },
                    "retiredKeys": { "method_route|dense": "aaaaaaaa-aaa" } })");
    // Sparse holds p2 p3 p1 from the merge and is locked, so the p5 the answer gives to Dense does
    // not follow the merge into it. The note of the merge stays for later answers.
    QTest::newRow("merged into a locked one the model leaves out")
        << edited(base, [](QJsonObject &s) { return CategorySystem::mergeCategories(s, B, A); })
        << obj(R"({ "dimensions": [ { "dimension": "method_route", "categories": [
                 { "name": "Dense", "paperIds": ["p5"] } ] } ] })")
        << system(QJsonArray { obj(R"({ "id": "bbbbbbbb-bbb", "key": "method_route|sparse", "name": "Sparse",
                       "description": "d-B", "paperIds": ["p2", "p3", "p1"], "locked": true, "confirmed": true,
                       "source": "ai" })") },
               R"({ "mergedInto": { "aaaaaaaa-aaa": "bbbbbbbb-bbb" },
                    "retiredKeys": { "method_route|dense": "aaaaaaaa-aaa" } })");
    // Dense is not made again, and its p1 is left just where Long has it already. Sparse is
    // locked, so p9 does not get in either.
    QTest::newRow("deleted: not back, its papers nowhere")
        << edited(base, [](QJsonObject &s) { return CategorySystem::removeCategory(s, A); })
        << obj(R"({ "dimensions": [ { "dimension": "method_route", "categories": [
                 { "name": "Dense", "paperIds": ["p1"] }, { "name": "Sparse", "paperIds": ["p9"] } ] } ] })")
        << system(QJsonArray { obj(keptB) }, R"({ "retiredKeys": { "method_route|dense": "aaaaaaaa-aaa" } })");

    // Locked, then renamed: the model, sent its name, answers it; it stays one.
    QTest::newRow("a locked category answered by its new name")
        << withCategory(base, B, [](QJsonObject &c) { c.insert("name"_L1, u"Sparse (BM25)"_s); })
        << obj(R"j({ "dimensions": [ { "dimension": "method_route", "categories": [
                 { "name": "Sparse (BM25)", "description": "model", "paperIds": ["p9"] },
                 { "name": "sparse", "paperIds": ["p8"] } ] } ] })j")
        << obj(R"j({ "dimensions": [
                 { "dimension": "method_route", "categories": [
                   { "id": "bbbbbbbb-bbb", "key": "method_route|sparse", "name": "Sparse (BM25)", "description": "d-B",
                     "paperIds": ["p2", "p3"], "locked": true, "confirmed": true, "source": "ai" } ] },
                 { "dimension": "input_type", "categories": [
                   { "id": "cccccccc-ccc", "key": "input_type|long", "name": "Long", "description": "d-C",
                     "paperIds": ["p1"], "locked": false, "confirmed": true, "source": "user" } ] } ],
               "generatedAt": "2026-06-01T12:00:00Z" })j");
    // One she made takes what the model sorts into it, beside her own
    // papers, but for one she took out of it.
    QTest::newRow("her own category takes the model's papers") << insertCategory(
        base, 1, -1, obj(R"({ "id": "dddddddd-ddd", "key": "input_type|scans", "name": "Scans", "description": "mine",
                        "paperIds": ["p4"], "paperIdsTakenOut": ["p6"], "locked": true, "confirmed": true,
                        "source": "user" })")) << obj(R"({ "dimensions": [ { "dimension": "input_type", "categories": [
                 { "name": "scans", "description": "model", "paperIds": ["p5", "p4", "p6"] } ] } ] })")
                                                               << obj(R"({ "dimensions": [
                 { "dimension": "input_type", "categories": [
                   { "id": "dddddddd-ddd", "key": "input_type|scans", "name": "Scans", "description": "mine",
                     "paperIds": ["p4", "p5"], "paperIdsTakenOut": ["p6"], "locked": true, "confirmed": true,
                     "source": "user" },
                   { "id": "cccccccc-ccc", "key": "input_type|long", "name": "Long", "description": "d-C",
                     "paperIds": ["p1"], "locked": false, "confirmed": true, "source": "user" } ] },
                 { "dimension": "method_route", "categories": [
                   { "id": "bbbbbbbb-bbb", "key": "method_route|sparse", "name": "Sparse", "description": "d-B",
                     "paperIds": ["p2", "p3"], "locked": true, "confirmed": true, "source": "ai" } ] } ],
               "generatedAt": "2026-06-01T12:00:00Z" })");
    // Runs the pairs from the key table through a whole merge: each name keeps its own category
    // and its own paper, and the key holds the marks and symbols as written.
    QTest::newRow("names that differ in vowel signs or symbols stay apart") << QJsonObject() << obj(R"({ "dimensions": [
                 { "dimension": "research_problem", "categories": [
                   { "name": "कला", "paperIds": ["p1"] }, { "name": "काल", "paperIds": ["p2"] } ] },
                 { "dimension": "metric", "categories": [
                   { "name": "≥ 90 %", "paperIds": ["p1"] }, { "name": "< 90 %", "paperIds": ["p2"] } ] } ] })")
                                                                            << obj(R"({ "dimensions": [
                 { "dimension": "research_problem", "categories": [
                   { "id": "new", "key": "research_problem|कला", "name": "कला",
                     "paperIds": ["p1"], "locked": false, "confirmed": false, "source": "ai" },
                   { "id": "new", "key": "research_problem|काल", "name": "काल",
                     "paperIds": ["p2"], "locked": false, "confirmed": false, "source": "ai" } ] },
                 { "dimension": "metric", "categories": [
                   { "id": "new", "key": "metric|≥ 90 %", "name": "≥ 90 %",
                     "paperIds": ["p1"], "locked": false, "confirmed": false, "source": "ai" },
                   { "id": "new", "key": "metric|< 90 %", "name": "< 90 %",
                     "paperIds": ["p2"], "locked": false, "confirmed": false, "source": "ai" } ] } ],
               "generatedAt": "2026-06-01T12:00:00Z" })");
    // She merged Dense away and made a Dense of her own: the model's Dense is hers.
    QTest::newRow("made by hand under a name merged away")
        << edited(edited(withCategory(base, B, [](QJsonObject &c) { c.insert("locked"_L1, false); }),
                      [](QJsonObject &s) { return CategorySystem::mergeCategories(s, B, A); }),
               [](QJsonObject &s) { return CategorySystem::addCategory(s, u"method_route"_s, u"Dense"_s); })
        << obj(R"({ "dimensions": [ { "dimension": "method_route", "categories": [
                 { "name": "Dense", "paperIds": ["p1", "p5"] },
                 { "name": "Sparse", "description": "terms", "paperIds": ["p2"] } ] } ] })")
        << system(QJsonArray { userCategory(u"method_route|dense"_s, u"Dense"_s, QString(), QJsonArray { "p1", "p5" }),
                      obj(R"({ "id": "bbbbbbbb-bbb", "key": "method_route|sparse", "name": "Sparse",
                       "description": "terms", "paperIds": ["p2"], "locked": false, "confirmed": true,
                       "source": "ai" })") },
               R"({ "mergedInto": { "aaaaaaaa-aaa": "bbbbbbbb-bbb" },
                    "retiredKeys": { "method_route|dense": "aaaaaaaa-aaa" } })");

    // An answer without a usable category must not erase the system.
    QTest::newRow("no dimensions") << base << obj(R"({ "dimensions": [] })") << QJsonObject();
    // An empty name, no name and a number for a name count alike as unusable. The result is an
    // empty object, not base, so the caller can tell that there is nothing to store.
    QTest::newRow("only nameless categories")
        << base << obj(R"({ "dimensions": [ { "dimension": "metric", "categories": [
                           { "name": "", "paperIds": ["p1"] }, { "paperIds": ["p2"] }, { "name": 5 } ] } ] })")
        << QJsonObject();
    // An object where the list should be reads as a list without entries, so the outcome is that
    // of the first of these rows.
    QTest::newRow("dimensions of the wrong type") << base << obj(R"({ "dimensions": { "a": 1 } })") << QJsonObject();
}

void TestCategorySystem::mergeRegenerated()
{
    QFETCH(QJsonObject, stored);
    QFETCH(QJsonObject, answer);
    QFETCH(QJsonObject, expected);
    QJsonObject merged
        = maskNewIds(CategorySystem::mergeRegenerated(stored, answer, u"2026-06-01T12:00:00Z"_s)).toObject();
    // Which keys an earlier version made is keysStoredByAnEarlierVersion's.
    merged.remove("earlierKeys"_L1);
    QVERIFY2(merged == expected, shown(merged).constData());
}

// The column placed counts papers, not places: p5 put into two categories counts once. The column
// unknown counts the answer's references to categories that could not be resolved.
void TestCategorySystem::applyPlacements_data()
{
    QTest::addColumn<QJsonObject>("system");
    QTest::addColumn<QJsonObject>("answer");
    QTest::addColumn<QJsonObject>("expected");
    QTest::addColumn<int>("placed");
    QTest::addColumn<int>("unknown");

    const QJsonObject base = obj(Base);
    auto papers = [](QJsonObject system, const QString &id, const QJsonArray &list) {
        return withCategory(system, id, [&](QJsonObject &c) { c.insert("paperIds"_L1, list); });
    };
    auto ambiguous = [](QJsonObject system, const QJsonArray &list) {
        system.insert("ambiguous"_L1, list);
        return system;
    };

    // The papers go to the end of each list. Dense stays unconfirmed, unlike after assignPaper,
    // because here the model and not the reader puts the paper in.
    QTest::newRow("two dimensions, flags untouched")
        << base << obj(R"({ "assignments": [ { "paperId": "p5", "categoryIds": ["aaaaaaaa-aaa", "cccccccc-ccc"] } ] })")
        << papers(papers(base, A, QJsonArray { "p1", "p2", "p1", "p5" }), C, QJsonArray { "p1", "p5" }) << 1 << 0;
    // p1 was not among the papers sent. The empty id is in the set the test passes, so an entry
    // without a paper has to be turned away for being empty, not for being absent from the set.
    // None of the three leaves a trace, not even in the ambiguous list.
    QTest::newRow("papers that were not sent, or no paper")
        << base << obj(R"({ "assignments": [ { "paperId": "p1", "categoryIds": ["bbbbbbbb-bbb"] },
                                      { "paperId": "", "categoryIds": ["bbbbbbbb-bbb"] },
                                      { "categoryIds": ["bbbbbbbb-bbb"], "ambiguous": true } ] })")
        << base << 0 << 0;
    // p5 is given Long three times over two entries and gets in once. For p6 the unknown zz counts
    // once though it is named twice, and does not keep the paper out of Long.
    QTest::newRow("never twice in one category")
        << base << obj(R"({ "assignments": [ { "paperId": "p5", "categoryIds": ["cccccccc-ccc", "cccccccc-ccc"] },
                                      { "paperId": "p5", "categoryIds": ["cccccccc-ccc"] },
                                      { "paperId": "p6", "categoryIds": ["zz", "cccccccc-ccc", "zz"] } ] })")
        << papers(base, C, QJsonArray { "p1", "p5", "p6" }) << 2 << 1;
    // Being ambiguous does not stop p5 from going into Sparse, and neither does the lock on
    // Sparse. The later entry for p5 replaces its note in place, so p5 stays ahead of p6, and p4
    // stays from before. p6 names no category, hence one paper placed.
    QTest::newRow("ambiguous: listed once with the latest note, placed where named")
        << base << obj(R"({ "assignments": [ { "paperId": "p5", "categoryIds": ["bbbbbbbb-bbb"], "ambiguous": true,
                                        "note": "first" },
                                      { "paperId": "p6", "categoryIds": [], "ambiguous": true, "note": "x" },
                                      { "paperId": "p5", "ambiguous": true, "note": "second" } ] })")
        << ambiguous(papers(base, B, QJsonArray { "p2", "p3", "p5" }),
               QJsonArray { QJsonObject { { "paperId", "p4" }, { "note", "n" } },
                   QJsonObject { { "paperId", "p5" }, { "note", "second" } },
                   QJsonObject { { "paperId", "p6" }, { "note", "x" } } })
        << 1 << 0;
    QTest::newRow("no assignments") << base << obj(R"({ "assignments": [] })") << base << 0 << 0;
    // A model answers with names in place of ids now and then; a name two
    // offered categories share stands for neither.
    QTest::newRow("a category's name for its id")
        << base << obj(R"({ "assignments": [ { "paperId": "p5", "categoryIds": [" Long "] } ] })")
        << papers(base, C, QJsonArray { "p1", "p5" }) << 1 << 0;
    // Dense is renamed so that both A and C are called Long. The name then leads to no category,
    // and the next row expects one unknown reference and an unchanged system.
    const QJsonObject twoLongs = withCategory(base, A, [](QJsonObject &c) { c.insert("name"_L1, u"Long"_s); });
    QTest::newRow("a name two categories share")
        << twoLongs << obj(R"({ "assignments": [ { "paperId": "p5", "categoryIds": ["Long"] } ] })") << twoLongs << 0
        << 1;
    // She took p5 out of Dense: it goes only where else the model puts it.
    const QJsonObject takenOut
        = withCategory(base, A, [](QJsonObject &c) { c.insert("paperIdsTakenOut"_L1, QJsonArray { "p5" }); });
    // The refusal for Dense is passed over quietly and is not an unknown category. p5 still counts
    // as placed because it reaches Long, and p6 shows that Dense takes other papers.
    QTest::newRow("not into a category she took it out of")
        << takenOut << obj(R"({ "assignments": [ { "paperId": "p5", "categoryIds": ["aaaaaaaa-aaa", "cccccccc-ccc"] },
                                      { "paperId": "p6", "categoryIds": ["aaaaaaaa-aaa"] } ] })")
        << papers(papers(takenOut, C, QJsonArray { "p1", "p5" }), A, QJsonArray { "p1", "p2", "p1", "p6" }) << 2 << 0;
    // The category is known and the paper was sent, yet nothing is placed, so both counts stay at
    // zero.
    QTest::newRow("only into a category she took it out of")
        << takenOut << obj(R"({ "assignments": [ { "paperId": "p5", "categoryIds": ["aaaaaaaa-aaa"] } ] })") << takenOut
        << 0 << 0;
}

void TestCategorySystem::applyPlacements()
{
    QFETCH(QJsonObject, system);
    QFETCH(QJsonObject, answer);
    QFETCH(QJsonObject, expected);
    QFETCH(int, placed);
    QFETCH(int, unknown);
    // The empty string is there on purpose, for the row with entries that have no paper id.
    const QSet<QString> sent { u"p5"_s, u"p6"_s, QString() };
    // Every category was offered, under the name it has.
    QHash<QString, QString> offered;
    // Built from the row's own system, so names changed by a row, such as the two called Long, are
    // offered as they stand.
    for (const QJsonValue &d : system.value("dimensions"_L1).toArray()) {
        for (const QJsonValue &c : d.toObject().value("categories"_L1).toArray())
            offered.insert(c.toObject().value("id"_L1).toString(), c.toObject().value("name"_L1).toString());
    }
    // The outcome has three parts, and all are checked: a wrong count could otherwise hide behind
    // a right system, as in the rows where nothing is placed.
    const CategorySystem::Placement placement = CategorySystem::applyPlacements(system, answer, sent, offered);
    QVERIFY2(placement.system == expected, shown(placement.system).constData());
    QCOMPARE(placement.placed, placed);
    QCOMPARE(placement.unknownCategories, unknown);
}

// Each row gives two edits, both applied to Base on their own, and what is left once they are
// joined. Where they clash the newer one stands, and lost names the categories for which a change
// of the older one was dropped.
void TestCategorySystem::concurrentEdits_data()
{
    using namespace CategorySystem;
    QTest::addColumn<Edit>("newer");
    QTest::addColumn<Edit>("older");
    // The merged system's categories in order, each "name: its papers".
    QTest::addColumn<QStringList>("categories");
    QTest::addColumn<QStringList>("lost");

    const Edit renameDense = [](QJsonObject &s) { return renameCategory(s, A, u"Dense retrieval"_s); };
    const Edit mergeDenseIntoSparse = [](QJsonObject &s) { return mergeCategories(s, B, A); };
    const Edit splitSparse = [](QJsonObject &s) { return splitCategory(s, B, u"BM25"_s, { u"p3"_s }); };
    // Both steps must apply for the edit to count. Moving a paper thus changes two categories,
    // Long and Sparse, which matters when one of them clashes with the other writer's change.
    const Edit moveP3ToLong
        = [](QJsonObject &s) { return assignPaper(s, u"p3"_s, C, true) && assignPaper(s, u"p3"_s, B, false); };
    const Edit renameSparse = [](QJsonObject &s) { return renameCategory(s, B, u"Sparse terms"_s); };

    QTest::newRow("a rename and a removal of others")
        << renameDense << Edit([](QJsonObject &s) { return removeCategory(s, C); })
        << QStringList { u"Dense retrieval: p1 p2 p1"_s, u"Sparse: p2 p3"_s } << QStringList();
    // Hybrid joins method_route and so comes before Long, while Robots comes last in its new
    // dimension. Both are empty, hence nothing after the colon.
    QTest::newRow("each adds one") << Edit([](QJsonObject &s) {
        return addCategory(s, u"method_route"_s, u"Hybrid"_s);
    }) << Edit([](QJsonObject &s) {
        return addCategory(s, u"scenario"_s, u"Robots"_s);
    }) << QStringList { u"Dense: p1 p2 p1"_s, u"Sparse: p2 p3"_s, u"Hybrid: "_s, u"Long: p1"_s, u"Robots: "_s }
                                   << QStringList();
    // The split touches Sparse and makes BM25, and the rename touches Dense, so the two have
    // nothing in common to clash over.
    QTest::newRow("the older split one") << renameDense << splitSparse
                                         << QStringList { u"Dense retrieval: p1 p2 p1"_s, u"Sparse: p2"_s,
                                                u"BM25: p3"_s, u"Long: p1"_s }
                                         << QStringList();
    // The removal gives way to the newer rename. The name reported is the one from Base, as the
    // older side no longer has the category.
    QTest::newRow("the older removed what the newer renamed")
        << renameDense << Edit([](QJsonObject &s) { return removeCategory(s, A); })
        << QStringList { u"Dense retrieval: p1 p2 p1"_s, u"Sparse: p2 p3"_s, u"Long: p1"_s }
        << QStringList { u"Dense"_s };
    // The category stays gone, and the name reported is the one the older side gave it.
    QTest::newRow("the newer removed what the older renamed")
        << Edit([](QJsonObject &s) { return removeCategory(s, A); }) << renameDense
        << QStringList { u"Sparse: p2 p3"_s, u"Long: p1"_s } << QStringList { u"Dense retrieval"_s };
    // Two equal changes are not a clash, so nothing is reported as lost.
    QTest::newRow("the same change on both")
        << renameDense << renameDense
        << QStringList { u"Dense retrieval: p1 p2 p1"_s, u"Sparse: p2 p3"_s, u"Long: p1"_s } << QStringList();
    // One edit sets the name and the other the lock. Both also set the confirmed flag, but to the
    // same value, so the edits fit together within one category.
    QTest::newRow("a rename and a lock of one category")
        << renameDense << Edit([](QJsonObject &s) { return setCategoryLocked(s, A, true); })
        << QStringList { u"Dense retrieval: p1 p2 p1"_s, u"Sparse: p2 p3"_s, u"Long: p1"_s } << QStringList();

    // A merge or a split stands whole or not at all.
    QTest::newRow("the older merged what the newer renamed")
        << renameDense << mergeDenseIntoSparse
        << QStringList { u"Dense retrieval: p1 p2 p1"_s, u"Sparse: p2 p3"_s, u"Long: p1"_s }
        << QStringList { u"Sparse"_s, u"Dense"_s };
    // The newer merge stands whole, so there is no Dense left to carry the older name.
    QTest::newRow("the newer merged what the older renamed")
        << mergeDenseIntoSparse << renameDense << QStringList { u"Sparse: p2 p3 p1"_s, u"Long: p1"_s }
        << QStringList { u"Dense retrieval"_s };
    // The paper follows its category: p5 was put into Dense, Dense went into Sparse, and p5 ends
    // up last there.
    QTest::newRow("the older put a paper into what the newer merged")
        << mergeDenseIntoSparse << Edit([](QJsonObject &s) { return assignPaper(s, u"p5"_s, A, true); })
        << QStringList { u"Sparse: p2 p3 p1 p5"_s, u"Long: p1"_s } << QStringList();
    // The two edits meet in Sparse but change different things, its name and its papers, so both
    // hold.
    QTest::newRow("the newer merged into what the older renamed")
        << mergeDenseIntoSparse << renameSparse << QStringList { u"Sparse terms: p2 p3 p1"_s, u"Long: p1"_s }
        << QStringList();
    // Dense can go to one place only, so the newer target wins. The older merge is dropped
    // altogether: Long keeps its single p1, and both of its categories are reported, the target
    // first.
    QTest::newRow("both merged one, into different ones")
        << mergeDenseIntoSparse << Edit([](QJsonObject &s) { return mergeCategories(s, C, A); })
        << QStringList { u"Sparse: p2 p3 p1"_s, u"Long: p1"_s } << QStringList { u"Long"_s, u"Dense"_s };
    // Both edits took p3 out of Sparse. Had the split been kept, p3 would be in BM25 as well as in
    // Long, so it is dropped whole and no empty BM25 stays behind.
    QTest::newRow("the older split off a paper the newer moved")
        << moveP3ToLong << splitSparse << QStringList { u"Dense: p1 p2 p1"_s, u"Sparse: p2"_s, u"Long: p1 p3"_s }
        << QStringList { u"Sparse"_s, u"BM25"_s };
    // The reverse case: the older move is dropped on both sides. Long does not keep the p3 it was
    // given, and Sparse and Long are both reported.
    QTest::newRow("the older moved a paper the newer split off")
        << splitSparse << moveP3ToLong
        << QStringList { u"Dense: p1 p2 p1"_s, u"Sparse: p2"_s, u"BM25: p3"_s, u"Long: p1"_s }
        << QStringList { u"Sparse"_s, u"Long"_s };
    // A name on one side and papers on the other go together, and the category split off is kept
    // as well.
    QTest::newRow("the older split what the newer renamed")
        << renameSparse << splitSparse
        << QStringList { u"Dense: p1 p2 p1"_s, u"Sparse terms: p2"_s, u"BM25: p3"_s, u"Long: p1"_s } << QStringList();
}

// Edits two writers made of one system before either had the other's.
void TestCategorySystem::concurrentEdits()
{
    QFETCH(Edit, newer);
    QFETCH(Edit, older);
    QFETCH(QStringList, categories);
    QFETCH(QStringList, lost);
    const QJsonObject base = obj(Base);
    // Both writers start from the same base and neither sees the other's edit. The merge needs all
    // three systems, since the base is what shows who changed what.
    QJsonObject newerSystem = base;
    QJsonObject olderSystem = base;
    QVERIFY(newer(newerSystem));
    QVERIFY(older(olderSystem));
    QStringList lostNames;
    const QJsonObject merged = CategorySystem::mergeConcurrent(base, newerSystem, olderSystem, &lostNames);
    QCOMPARE(shapeOf(merged), categories);
    QCOMPARE(lostNames, lost);
    // A top-level entry the edits do not touch must survive this merge, whereas mergeRegenerated
    // drops it.
    QCOMPARE(merged.value("extra"_L1), QJsonValue(7));
    // A merge is recorded where its category is gone, and only there.
    const QJsonObject mergedInto = merged.value("mergedInto"_L1).toObject();
    // For each recorded merge the id that went must have no papers in the result, and categoryNow
    // must still lead from it to some category. This catches a record left over from a merge that
    // was dropped, as when the newer rename of Dense wins. Rows without a recorded merge pass
    // through without a check here.
    for (auto it = mergedInto.constBegin(); it != mergedInto.constEnd(); ++it)
        QVERIFY2(CategorySystem::categoryPaperIds(merged, it.key()).isEmpty()
                && !CategorySystem::categoryNow(merged, it.key()).isEmpty(),
            qPrintable(it.key()));
}

// Supplies a main function with a QCoreApplication, so the tests run without a display. The moc
// file is included below because the class with Q_OBJECT is defined in a source file and not in a
// header.
QTEST_GUILESS_MAIN(TestCategorySystem)
#include "tst_categorysystem.moc"
