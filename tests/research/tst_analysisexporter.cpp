/*
 * Checks the Markdown written for one paper and for a whole project, the file names suggested for
 * it and the saving to disk. The helpers build analysis records from JSON fixtures with fixed
 * facts, and the cases pass them straight to the PaperMarkdown and ProjectMarkdown functions. Full
 * exports are compared with golden files, while edge cases spell out the expected text in their
 * data rows. AnalysisExporter itself is built with four null pointers, which is enough for its
 * fallbacks and for save().
 */
#include "analysis/analysisstore.h"
#include "research/analysisexporter.h"
#include "research/papermarkdown.h"
#include "research/projectmarkdown.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Aborts the whole program when a file is missing, because a broken setup would otherwise look
// like a wrong export.
QByteArray readData(const QString &name)
{
    QFile f(QStringLiteral(RESEARCH_TEST_DATA "/") + name);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing test data %s", qPrintable(name));
    // Opened without text mode, so line ends reach the comparison as they are stored.
    return f.readAll();
}

QString golden(const QString &name)
{
    return QString::fromUtf8(readData(name));
}

QJsonObject fixture(const QString &name)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(readData(name), &error);
    // Only a parse error stops the run. A valid file whose top level is an array would come back
    // as an empty object.
    if (error.error != QJsonParseError::NoError)
        qFatal("bad fixture %s: %s", qPrintable(name), qPrintable(error.errorString()));
    return doc.object();
}

// Model, author and time are the same for every record, so that expected texts can spell out the
// line of facts. The valid flag sets it apart from a default AnalysisRecord, which the cases use
// for "nothing stored".
AnalysisRecord record(const QString &kind, const QString &title, const QJsonObject &result)
{
    AnalysisRecord r;
    r.valid = true;
    r.kind = kind;
    // The same value as PaperId, written out because that constant is defined further down.
    r.paperId = u"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"_s;
    r.title = title;
    r.model = u"model-x"_s;
    r.authorEmail = u"ana@example.org"_s;
    r.updatedAt = u"2026-12-01T10:00:00Z"_s;
    r.result = result;
    return r;
}

// The title holds Markdown asterisks, so the golden text also fixes how those are written.
AnalysisRecord quickRecord()
{
    return record(u"quick"_s, u"Chunked Retrieval for *Long* Documents"_s, fixture(u"export-quick.json"_s));
}

// Differs from the quick record in its model and has no author, which shows whose facts were used
// and that an empty one leaves no gap between separators.
AnalysisRecord deepRecord()
{
    AnalysisRecord r = record(u"deep"_s, u"Deep title"_s, fixture(u"export-deep.json"_s));
    r.model = u"model-y"_s;
    r.authorEmail = QString();
    return r;
}

const QString PaperId = u"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"_s;
const QString Disclaimer = u"_Interpreted by Vellora. Every statement carries where it came from, and every page "
                           "reference was checked against the paper before it was written down._\n\n"_s;

// A page of 0 or less and an empty section leave their keys out altogether, so the rows can test
// absent values. Quote and block id are fixed, as the expected lines show neither of them.
QJsonObject ev(bool verified, int page, const QString &section = {})
{
    QJsonObject e { { "quote"_L1, u"q"_s }, { "blockId"_L1, 4 }, { "verified"_L1, verified } };
    if (page > 0)
        e.insert("page"_L1, page);
    if (!section.isEmpty())
        e.insert("section"_L1, section);
    return e;
}

// Rebuilds in memory what the project export is given: one record per kind of analysis, the quick
// records of the papers, and a function that names a paper by its id.
ProjectMarkdown::Report projectReport()
{
    const QJsonObject data = fixture(u"export-project.json"_s);
    ProjectMarkdown::Report report;
    report.projectName = u"Long-document retrieval"_s;
    report.profileBlock = u"The reader's research project:\n- Research goal: Cheaper retrieval\n"
                          "- Core questions: Does chunking matter?\nWhich index wins?\n"_s;
    const QJsonObject analyses = data.value("analyses"_L1).toObject();
    for (auto it = analyses.constBegin(); it != analyses.constEnd(); ++it) {
        const QJsonObject stored = it.value().toObject();
        AnalysisRecord r;
        r.valid = true;
        r.kind = it.key();
        r.authorEmail = stored.value("authorEmail"_L1).toString();
        r.paperCount = stored.value("paperCount"_L1).toInt();
        r.updatedAt = stored.value("updatedAt"_L1).toString();
        r.result = stored.value("result"_L1).toObject();
        // Stored under its kind, the fixture's key, so the kinds in the JSON file decide which
        // analyses the report has.
        report.analyses.insert(it.key(), r);
    }
    QHash<QString, QString> titles;
    for (const QJsonValue &value : data.value("papers"_L1).toArray()) {
        const QJsonObject paper = value.toObject();
        AnalysisRecord r;
        r.valid = true;
        r.kind = u"quick"_s;
        r.paperId = paper.value("paperId"_L1).toString();
        r.title = paper.value("title"_L1).toString();
        r.result = paper.value("result"_L1).toObject();
        report.papers << r;
        titles.insert(r.paperId, r.title);
    }
    // As the research service names papers: a paper without a title is untitled.
    report.paperTitle = [titles](const QString &id) {
        // The titles are captured by value because the function outlives this helper. An unknown
        // id gives an empty string from the hash and so ends as "(untitled)" too.
        const QString title = titles.value(id);
        return title.isEmpty() ? u"(untitled)"_s : title;
    };
    return report;
}

} // namespace

// Holds no state: every case builds its own records, exporter and folder, so the cases can run in
// any order or alone. A slot ending in _data supplies the rows of the slot it is named after.
class TestAnalysisExporter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void paperGolden();
    void paperVariants_data();
    void paperVariants();
    void statementLine_data();
    void statementLine();
    void closeReadingModules();
    void suggestedName_data();
    void suggestedName();
    void projectGolden();
    void projectWithoutAnalyses();
    void renderValue_data();
    void renderValue();
    void exporterWithoutStore();
    void save();
    void saveFailures_data();
    void saveFailures();
};

// Covers the full shape with quick reading, close reading and note together. The comparison is
// exact, so a changed blank line is a failure as well.
void TestAnalysisExporter::paperGolden()
{
    const QString md
        = PaperMarkdown::paperMarkdown(PaperId, quickRecord(), deepRecord(), fixture(u"export-note.json"_s));
    QCOMPARE(md, golden(u"export-paper.md"_s));
}

void TestAnalysisExporter::paperVariants_data()
{
    QTest::addColumn<AnalysisRecord>("quick");
    QTest::addColumn<AnalysisRecord>("deep");
    QTest::addColumn<QJsonObject>("note");
    QTest::addColumn<QString>("expected");

    // A note alone is not worth a file: the result is empty, and save() refuses an empty text.
    QTest::newRow("nothing stored") << AnalysisRecord() << AnalysisRecord() << fixture(u"export-note.json"_s)
                                    << QString();

    // The section is taken from the function under test on purpose. This row checks the frame
    // around it, that is title, disclaimer and facts; the section has a case of its own.
    const QString deepOnly = u"# Deep title\n\n"_s + Disclaimer + u"_model-y · 2026-12-01T10:00:00Z_\n\n"_s
        + PaperMarkdown::closeReadingSection(deepRecord().result);
    QTest::newRow("close reading only") << AnalysisRecord() << deepRecord() << QJsonObject() << deepOnly;

    // A valid record with nothing in it: the id stands in for the title and the line of facts
    // disappears, but the heading of the quick interpretation stays.
    AnalysisRecord bare = record(u"quick"_s, QString(), QJsonObject());
    bare.model.clear();
    bare.authorEmail.clear();
    bare.updatedAt.clear();
    QTest::newRow("empty quick result, no title, no facts")
        << bare << AnalysisRecord()
        << QJsonObject { { "notes"_L1, QJsonArray { QJsonObject { { "text"_L1, u"n"_s } } } } }
        << u"# "_s + PaperId + u"\n\n"_s + Disclaimer + u"## Quick interpretation\n\n## My notes\n\n- n\n\n"_s;

    // Neither value is empty, yet both are blank. The one-liner still gives a quote line with no
    // text after the mark, while the reason adds nothing to the verdict, which falls back to its
    // wording for a missing code.
    QTest::newRow("verdict with a missing code") << record(u"quick"_s, u"T"_s,
        QJsonObject { { "relevance"_L1, QJsonObject { { "reason"_L1, u" \n "_s } } }, { "oneLiner"_L1, u"\n"_s } })
                                                 << AnalysisRecord() << QJsonObject()
                                                 << u"# T\n\n"_s + Disclaimer
            + u"_model-x · ana@example.org · 2026-12-01T10:00:00Z_\n\n"
              "## Quick interpretation\n\n> \n\n"
              "**Verdict:** Not enough information — check by hand · relevance unclear\n\n"_s;
}

void TestAnalysisExporter::paperVariants()
{
    QFETCH(AnalysisRecord, quick);
    QFETCH(AnalysisRecord, deep);
    QFETCH(QJsonObject, note);
    QFETCH(QString, expected);
    QCOMPARE(PaperMarkdown::paperMarkdown(PaperId, quick, deep, note), expected);
}

void TestAnalysisExporter::statementLine_data()
{
    QTest::addColumn<QJsonObject>("statement");
    QTest::addColumn<int>("depth");
    QTest::addColumn<QString>("expected");

    // Fixes the order of the tags: source, missing evidence, type, citations. Of the two pieces of
    // evidence only the verified one is cited with its page; the other turns into "unverified",
    // and page 7 is not shown.
    QTest::newRow("all tags") << QJsonObject {
        { "text"_L1, u"It works."_s }, { "source"_L1, u"ai_analysis"_s }, { "unsupported"_L1, true },
        { "type"_L1, u"finding"_s }, { "evidence"_L1, QJsonArray { ev(true, 4, u"Methods"_s), ev(false, 7) } }
    } << 0 << u"- It works.  _(AI analysis · no evidence found · finding · Methods, p4, unverified)_\n"_s;
    // Evidence cannot carry a line by itself: a statement whose text is blank is dropped together
    // with its source and citations.
    QTest::newRow("citations but no text") << QJsonObject { { "text"_L1, u" \n"_s }, { "source"_L1, u"experimental"_s },
        { "evidence"_L1, QJsonArray { ev(true, 2) } } }
                                           << 0 << QString();
    // Two spaces of indent per level give four at depth 2, and the line break inside the text
    // becomes a space so that the list item stays on one line.
    QTest::newRow("no tags, depth 2") << QJsonObject { { "text"_L1, u"Plain\nline"_s } } << 2
                                      << u"    - Plain line\n"_s;
    // A source outside the known ones is shown as AI analysis. Verified evidence without a page
    // reads p0, and a section of only a line break is left out, which leaves p3.
    QTest::newRow("unknown source, verified without page or section") << QJsonObject { { "text"_L1, u"x"_s },
        { "source"_L1, u"guess"_s }, { "evidence"_L1, QJsonArray { ev(true, 0), ev(true, 3, u"\n"_s) } } }
                                                                      << 0 << u"- x  _(AI analysis · p0, p3)_\n"_s;
    // A section may contain "%2". Filling a template with chained arg() calls would take it for a
    // placeholder and put other text there.
    QTest::newRow("section holding a placeholder")
        << QJsonObject { { "text"_L1, u"x"_s }, { "evidence"_L1, QJsonArray { ev(true, 5, u"Table %2"_s) } } } << 1
        << u"  - x  _(Table %2, p5)_\n"_s;
    // The number 1 does not count as true, so the evidence is unverified and its page 2 is held
    // back.
    QTest::newRow("verified must be true, not truthy") << QJsonObject { { "text"_L1, u"x"_s },
        { "evidence"_L1, QJsonArray { QJsonObject { { "verified"_L1, 1 }, { "page"_L1, 2 } } } } }
                                                       << 0 << u"- x  _(unverified)_\n"_s;
}

void TestAnalysisExporter::statementLine()
{
    QFETCH(QJsonObject, statement);
    QFETCH(int, depth);
    QFETCH(QString, expected);
    QCOMPARE(PaperMarkdown::statementLine(statement, depth), expected);
}

void TestAnalysisExporter::closeReadingModules()
{
    // The fixture also holds a module under an unknown id and an empty one, which the first two
    // checks expect to be absent from the text.
    const QString md = PaperMarkdown::closeReadingSection(deepRecord().result);
    // A module under an id outside the nine and an empty module give nothing.
    QVERIFY(!md.contains(u"stored under an id outside the nine"_s));
    QVERIFY(!md.contains(u"### Experiments"_s));
    // Steps keep their position, also an empty one.
    QVERIFY(
        md.contains(u"1. Split into 512-token chunks. _(prior work)_\n2.  _(new here)_\n"
                    "3. Merge chunk scores per document. _(new here)_\n4. Rerank the top 100. _(prior work)_\n\n"_s));
    // No modules at all give no section, not even its heading. One module is enough for the
    // heading, even if its single value is a number and yields no text.
    QCOMPARE(PaperMarkdown::closeReadingSection(QJsonObject { { "modules"_L1, QJsonObject() } }), QString());
    QCOMPARE(PaperMarkdown::closeReadingSection(
                 QJsonObject { { "modules"_L1, QJsonObject { { "summary"_L1, QJsonObject { { "a"_L1, 1 } } } } } }),
        u"## Close reading\n\n"_s);
}

void TestAnalysisExporter::suggestedName_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("expected");
    // The title is cut to 80 characters and the extension comes on top of that.
    QTest::newRow("100 characters") << u"x"_s.repeated(100) << u"x"_s.repeated(80) + u".md"_s;
    // The cut falls after 79 letters and one space, and trimming afterwards removes that space. In
    // the other order the name would end in a blank before ".md".
    QTest::newRow("cut then trimmed") << u"a"_s.repeated(79) + u"  tail"_s << u"a"_s.repeated(79) + u".md"_s;
    // Refused characters are removed, not replaced, so "A/B" closes up to "AB".
    QTest::newRow("refused characters") << u"A/B: test?"_s << u"AB test.md"_s;
    QTest::newRow("all nine") << u"a/b\\c:d*e?f\"g<h>i|j"_s << u"abcdefghij.md"_s;
    QTest::newRow("empty title") << QString() << PaperId + u".md"_s;
    QTest::newRow("only refused characters and spaces") << u" /:* ? "_s << u".md"_s;
    // A paper added without metadata carries its file name as its title.
    QTest::newRow("file name") << u"paper-b.pdf"_s << u"paper-b.md"_s;
    // The suffix is recognised in any case, and the blanks around the title do not hide it. Inside
    // a title, as in the next row, ".pdf" is left alone.
    QTest::newRow("file name, upper case, spaced") << u" Sleep and recall.PDF "_s << u"Sleep and recall.md"_s;
    QTest::newRow("pdf inside the title stays") << u"Reading a.pdf file"_s << u"Reading a.pdf file.md"_s;
}

void TestAnalysisExporter::suggestedName()
{
    QFETCH(QString, title);
    QFETCH(QString, expected);
    // The quick record names the file here; the deep one is empty.
    QCOMPARE(PaperMarkdown::suggestedPaperName(PaperId, record(u"quick"_s, title, {}), AnalysisRecord()), expected);
    // The close reading names the file when there is no quick record.
    QCOMPARE(PaperMarkdown::suggestedPaperName(PaperId, AnalysisRecord(), record(u"deep"_s, title, {})), expected);
    QCOMPARE(PaperMarkdown::suggestedPaperName(PaperId, AnalysisRecord(), AnalysisRecord()), PaperId + u".md"_s);
}

void TestAnalysisExporter::projectGolden()
{
    QCOMPARE(ProjectMarkdown::projectMarkdown(projectReport()), golden(u"export-project.md"_s));
}

// Takes the parts away step by step: without analyses, name and profile the list of papers
// remains, and without papers just the heading and the explanation.
void TestAnalysisExporter::projectWithoutAnalyses()
{
    ProjectMarkdown::Report report = projectReport();
    report.analyses.clear();
    report.projectName.clear();
    report.profileBlock.clear();
    const QString head = u"# Research report\n\n_Generated by Vellora from the interpretations of the papers in this "
                         "project. It describes this collection, not the field: work that is not collected here is "
                         "not work that does not exist._\n\n"_s;
    // An empty project name turns the title into "Research report". The last paper has no one-line
    // summary, so nothing stands between the dash and the relevance, which leaves two spaces.
    QCOMPARE(ProjectMarkdown::projectMarkdown(report),
        head
            + u"## The papers\n\n"
              "- **Chunked Retrieval for Long Documents** — Chunks beat pages. _(highly relevant)_\n"
              "- **p2** — Sparse still works. _(somewhat relevant)_\n"
              "- **Dense Passage Retrieval** —  _(relevance unclear)_\n\n"_s);
    report.papers.clear();
    QCOMPARE(ProjectMarkdown::projectMarkdown(report), head);
}

void TestAnalysisExporter::renderValue_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<QString>("expected");
    // Numbers and flags have no text of their own, and an object made up only of them must not
    // leave its key behind as an empty item.
    QTest::newRow("only numbers and flags")
        << QJsonValue(QJsonObject { { "a"_L1, 1 }, { "b"_L1, QJsonObject { { "c"_L1, true } } } }) << QString();
    // An empty list of ids is dropped with its key, while the other entries stay.
    QTest::newRow("empty paper ids") << QJsonValue(QJsonObject { { "paperIds"_L1, QJsonArray {} }, { "x"_L1, u"y"_s } })
                                     << u"- **x**: y\n"_s;
    // No naming function is passed, so ids appear as they are, joined by "; " on one line instead
    // of as a nested list.
    QTest::newRow("unknown ids joined") << QJsonValue(
        QJsonObject { { "opposingPaperIds"_L1, QJsonArray { u"u1"_s, u"u2"_s } } })
                                        << u"- **opposingPaperIds**: u1; u2\n"_s;
    // The key alone does not make a list of papers: a plain string under it is written like any
    // other text.
    QTest::newRow("paper ids as text stay text")
        << QJsonValue(QJsonObject { { "paperIds"_L1, u"p1"_s } }) << u"- **paperIds**: p1\n"_s;
    // The timestamp is left out at every depth, so the outer object starts with "inner" and its
    // own entries sit two spaces further in.
    QTest::newRow("generatedAt nowhere") << QJsonValue(QJsonArray { QJsonObject { { "generatedAt"_L1, u"t"_s },
        { "inner"_L1, QJsonObject { { "generatedAt"_L1, u"t"_s }, { "k"_L1, u"v"_s } } } } })
                                         << u"- **inner**\n  - **k**: v\n"_s;
    // Line breaks are folded and blanks trimmed, the empty string gives no item, and the inner
    // array continues at the same level.
    QTest::newRow("strings nested") << QJsonValue(QJsonArray { u" a\nb "_s, u""_s, QJsonArray { u"c"_s } })
                                    << u"- a b\n- c\n"_s;
}

void TestAnalysisExporter::renderValue()
{
    QFETCH(QJsonValue, value);
    QFETCH(QString, expected);
    QCOMPARE(ProjectMarkdown::renderValue(value, 0, {}), expected);
}

// With no stores to ask, a paper export is empty, a project export still has its heading, and the
// file name falls back to the id.
void TestAnalysisExporter::exporterWithoutStore()
{
    AnalysisExporter exporter(nullptr, nullptr, nullptr, nullptr);
    QCOMPARE(exporter.paperMarkdown(PaperId), QString());
    QVERIFY(exporter.projectMarkdown().startsWith(u"# Research report\n\n_Generated by Vellora"_s));
    QCOMPARE(exporter.suggestedPaperName(PaperId), PaperId + u".md"_s);
}

void TestAnalysisExporter::save()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    AnalysisExporter exporter(nullptr, nullptr, nullptr, nullptr);
    QSignalSpy errors(&exporter, &AnalysisExporter::lastErrorChanged);
    const QString path = dir.filePath(u"report.md"_s);
    // Umlauts, Chinese and curly quotes need several bytes in UTF-8, so a save in a local encoding
    // would not match below.
    const QString text = u"# Über\n\n- 中文 — “quotes”\n"_s;

    // The first text is longer than the second on purpose: if the file were overwritten in place,
    // the old ending would be left behind the new text.
    QVERIFY(exporter.save(u"old content that is longer than the new one\n"_s, QUrl::fromLocalFile(path)));
    QVERIFY(exporter.save(text, QUrl::fromLocalFile(path)));
    QCOMPARE(exporter.lastError(), QString());
    // The error was empty before and after, so two successful saves must not signal a change.
    QCOMPARE(errors.count(), 0);

    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QByteArray expected = text.toUtf8();
#ifdef Q_OS_WIN
    // On Windows the file is expected with the platform's line ends.
    expected.replace("\n", "\r\n");
#endif
    // Replaced whole, UTF-8 without a byte-order mark.
    QCOMPARE(f.readAll(), expected);
    // No temporary file is left beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList { u"report.md"_s });

    // A failure is reported; a later success clears it.
    QVERIFY(!exporter.save(text, QUrl::fromLocalFile(dir.filePath(u"missing/report.md"_s))));
    QVERIFY(!exporter.lastError().isEmpty());
    // One signal for the error that appeared; the success that follows clears it and brings the
    // count to 2.
    QCOMPARE(errors.count(), 1);
    QVERIFY(exporter.save(text, QUrl::fromLocalFile(path)));
    QCOMPARE(exporter.lastError(), QString());
    QCOMPARE(errors.count(), 2);
}

// Each row breaks one condition and keeps the other input valid, so the message can be tied to its
// cause.
void TestAnalysisExporter::saveFailures_data()
{
    QTest::addColumn<QString>("markdown");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("error");
    QTest::newRow("empty text") << QString() << u"report.md"_s << u"There is nothing to export yet."_s;
    QTest::newRow("no file") << u"x"_s << QString() << u"No file was chosen for the export."_s;
    QTest::newRow("missing folder") << u"x"_s << u"missing/report.md"_s << u"Could not write"_s;
    // "." resolves to the temporary folder itself, which exists and cannot be replaced by a file.
    QTest::newRow("a folder") << u"x"_s << u"."_s << u"Could not write"_s;
}

void TestAnalysisExporter::saveFailures()
{
    QFETCH(QString, markdown);
    QFETCH(QString, target);
    QFETCH(QString, error);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    AnalysisExporter exporter(nullptr, nullptr, nullptr, nullptr);
    // An empty target needs an empty URL of its own, because filePath() with an empty name would
    // give the folder.
    const QUrl url = target.isEmpty() ? QUrl() : QUrl::fromLocalFile(dir.filePath(target));
    QVERIFY(!exporter.save(markdown, url));
    // Compared by its beginning, since the system's own reason can follow "Could not write" and
    // differs between platforms.
    QVERIFY2(exporter.lastError().startsWith(error), qPrintable(exporter.lastError()));
    // The reason ends as a sentence: the pane shows it after a text of its own.
    QVERIFY2(exporter.lastError().endsWith(u'.'), qPrintable(exporter.lastError()));
    // Nothing is written when the export fails.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot), QStringList());
}

// The guiless variant creates a QCoreApplication, so these cases run without a display.
QTEST_GUILESS_MAIN(TestAnalysisExporter)
#include "tst_analysisexporter.moc"
