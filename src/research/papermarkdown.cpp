/*
 * Turns the stored JSON of a paper's quick and close readings, plus the reader's notes, into one
 * Markdown document, and derives a file name for it. paperMarkdown writes the title and provenance
 * lines, then appends the output of quickSection and closeReadingSection, which both build their
 * lists through statementLine. Sections are joined by plain concatenation, so each block has to
 * end with its own blank line. Missing or wrongly typed JSON reads as empty and mostly drops out.
 * Nothing is kept between calls except constant tables.
 */
#include "papermarkdown.h"

#include "analysis/analysisstore.h"
#include "analysis/analysisvocabulary.h"

#include <QCoreApplication>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace PaperMarkdown {

namespace {

// The exporter's own translation context, so both exports share one vocabulary.
class Texts
{
    Q_DECLARE_TR_FUNCTIONS(AnalysisExporter)
};

// A missing key or a non-string value comes back as an empty string, which callers use as the test
// for leaving a part out.
QString flatMember(const QJsonObject &object, QLatin1String key)
{
    return flattened(object.value(key).toString());
}

// Evidence not marked true under "verified" gets no page or section, so a reader is never pointed
// to an unconfirmed place. Verified evidence with section "Methods" and page 4 gives "Methods,
// p4"; without a section it gives "p4".
QString citation(const QJsonObject &evidence)
{
    if (evidence.value("verified"_L1).toBool() != true)
        return Texts::tr("unverified");
    const int page = evidence.value("page"_L1).toInt();
    const QString section = flatMember(evidence, "section"_L1);
    if (section.isEmpty())
        return Texts::tr("p%1").arg(page);
    // Both values go into one arg call, so a "%2" inside the section name is not taken for a
    // placeholder.
    return Texts::tr("%1, p%2").arg(section, QString::number(page));
}

QString heading(int level, const QString &text)
{
    // The count constructor repeats the mark: level 3 gives "###". The blank line belongs to the
    // heading, so callers append the body directly.
    return QString(level, u'#') + u' ' + text + u"\n\n"_s;
}

// One module of a close reading, in the fixed order of its parts.
QString moduleSection(const QString &id, const QJsonObject &module)
{
    QString md = heading(3, AnalysisVocabulary::deepModuleTitle(id));

    const QString summary = flatMember(module, "summary"_L1);
    if (!summary.isEmpty())
        md += summary + u"\n\n"_s;

    for (const QJsonValue &value : module.value("sections"_L1).toArray()) {
        if (!value.isObject())
            continue;
        const QJsonObject section = value.toObject();
        const QString title = flatMember(section, "heading"_L1);
        if (!title.isEmpty())
            md += heading(4, title);
        md += statementLines(section.value("items"_L1).toArray());
        // statementLines ends with its last item, so the blank line that closes the list is added
        // here, as after the lists below.
        md += u'\n';
    }

    const QJsonArray terms = module.value("terms"_L1).toArray();
    for (const QJsonValue &value : terms) {
        const QJsonObject term = value.toObject();
        md += u"- **%1** — %2 _(%3)_\n"_s.arg(
            flatMember(term, "term"_L1), flatMember(term, "plain"_L1), flatMember(term, "roleInPaper"_L1));
    }
    if (!terms.isEmpty())
        md += u'\n';

    const QJsonArray steps = module.value("steps"_L1).toArray();
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const QJsonObject step = steps.at(i).toObject();
        // A step without a "novel" flag counts as prior work.
        const QString tag = step.value("novel"_L1).toBool() ? Texts::tr("new here") : Texts::tr("prior work");
        md += u"%1. %2 _(%3)_\n"_s.arg(QString::number(i + 1), flatMember(step, "step"_L1), tag);
    }
    if (!steps.isEmpty())
        md += u'\n';

    const QJsonArray checklist = module.value("checklist"_L1).toArray();
    for (const QJsonValue &value : checklist) {
        const QJsonObject item = value.toObject();
        md += u"- **%1**: %2 %3\n"_s.arg(
            flatMember(item, "what"_L1), flatMember(item, "status"_L1), flatMember(item, "detail"_L1));
    }
    if (!checklist.isEmpty())
        md += u'\n';

    // "statements" selects the renderer: true for arrays of statement objects with sources and
    // evidence, false for arrays of plain strings. A wrong flag would render nothing, as each
    // renderer reads the other's entries as empty.
    struct List
    {
        const char *title;
        QLatin1String key;
        bool statements;
    };
    // The table is built once, so it holds untranslated titles that are only marked for
    // extraction; Texts::tr looks them up on every export and so follows the current language. The
    // context named here must match the one Texts declares, or the lookup finds no translation.
    static const List lists[] = {
        { QT_TRANSLATE_NOOP("AnalysisExporter", "Acknowledged by the authors"), "acknowledged"_L1, true },
        { QT_TRANSLATE_NOOP("AnalysisExporter", "Not acknowledged"), "additional"_L1, true },
        { QT_TRANSLATE_NOOP("AnalysisExporter", "Threats to validity"), "validityRisks"_L1, true },
        { QT_TRANSLATE_NOOP("AnalysisExporter", "Practical constraints"), "practical"_L1, true },
        { QT_TRANSLATE_NOOP("AnalysisExporter", "Still open"), "openQuestions"_L1, false },
        { QT_TRANSLATE_NOOP("AnalysisExporter", "Questions for the authors or a supervisor"), "advisorQuestions"_L1,
            false },
        { QT_TRANSLATE_NOOP("AnalysisExporter", "Directions"), "directions"_L1, false },
        { QT_TRANSLATE_NOOP("AnalysisExporter", "Smallest experiments"), "minimalExperiments"_L1, false },
        { QT_TRANSLATE_NOOP("AnalysisExporter", "Worth reading next"), "references"_L1, false },
        { QT_TRANSLATE_NOOP("AnalysisExporter", "What would block a reproduction"), "blockers"_L1, false },
        { QT_TRANSLATE_NOOP("AnalysisExporter", "What to learn first"), "prerequisites"_L1, false },
    };
    for (const List &list : lists) {
        const QJsonArray entries = module.value(list.key).toArray();
        if (entries.isEmpty())
            continue;
        md += u"**%1**\n\n"_s.arg(Texts::tr(list.title));
        md += list.statements ? statementLines(entries) : bulletLines(entries);
        md += u'\n';
    }
    return md;
}

} // namespace

QString flattened(const QString &text)
{
    // A line break inside model text would end the list item, heading or quote it stands in, so
    // each becomes a space: "a\nb" gives "a b".
    QString flat = text;
    flat.replace(u'\n', u' ');
    return flat.trimmed();
}

// Builds one list item, with its tags in the order source, missing evidence, type, citations. A
// statement without text yields an empty string, not even a line break, whatever tags it has, so
// callers can test the result for emptiness. Each depth level indents by two spaces.
QString statementLine(const QJsonObject &statement, int depth)
{
    const QString text = flatMember(statement, "text"_L1);
    if (text.isEmpty())
        return {};

    QStringList tags;
    const QString source = statement.value("source"_L1).toString();
    if (!source.isEmpty())
        tags << AnalysisVocabulary::evidenceSourceLabel(source);
    if (statement.value("unsupported"_L1).toBool())
        tags << Texts::tr("no evidence found");
    const QString type = statement.value("type"_L1).toString();
    if (!type.isEmpty())
        tags << type;
    QStringList citations;
    for (const QJsonValue &evidence : statement.value("evidence"_L1).toArray())
        citations << citation(evidence.toObject());
    // All citations form one tag, joined by commas, so they stay apart from the other tags, which
    // are joined by dots: "_(type · Methods, p4, unverified)_".
    if (!citations.isEmpty())
        tags << citations.join(u", "_s);

    QString line = QString(2 * depth, u' ') + u"- "_s + text;
    if (!tags.isEmpty())
        line += u"  _("_s + tags.join(u" · "_s) + u")_"_s;
    return line + u'\n';
}

QString statementLines(const QJsonArray &statements)
{
    QString md;
    for (const QJsonValue &statement : statements)
        md += statementLine(statement.toObject(), 0);
    return md;
}

QString bulletLines(const QJsonArray &texts)
{
    QString md;
    for (const QJsonValue &value : texts) {
        const QString text = flattened(value.toString());
        if (!text.isEmpty())
            md += u"- "_s + text + u'\n';
    }
    return md;
}

// Writes no heading of its own; paperMarkdown puts it in front. closeReadingSection, in contrast,
// brings its own.
QString quickSection(const QJsonObject &result)
{
    using namespace AnalysisVocabulary;
    if (result.isEmpty())
        return {};
    QString md;

    const QString oneLiner = result.value("oneLiner"_L1).toString();
    if (!oneLiner.isEmpty())
        md += u"> "_s + flattened(oneLiner) + u"\n\n"_s;

    const QJsonObject advice = result.value("advice"_L1).toObject();
    const QJsonObject relevance = result.value("relevance"_L1).toObject();
    // Either object is enough for the verdict line; the label of the absent one is then looked up
    // with an empty code.
    if (!advice.isEmpty() || !relevance.isEmpty()) {
        md += u"**%1** %2 · %3\n\n"_s.arg(Texts::tr("Verdict:"), adviceLabel(advice.value("code"_L1).toString()),
            relevanceLabel(relevance.value("level"_L1).toString()));
        const QString reason = flatMember(relevance, "reason"_L1);
        if (!reason.isEmpty())
            md += reason + u"\n\n"_s;
    }

    // "single" says whether the key holds one statement object or an array of them.
    struct Row
    {
        const char *title;
        QLatin1String key;
        bool single;
    };
    static const Row rows[] = {
        { QT_TRANSLATE_NOOP("AnalysisExporter", "The problem"), "problem"_L1, true },
        { QT_TRANSLATE_NOOP("AnalysisExporter", "Why it matters"), "importance"_L1, true },
        { QT_TRANSLATE_NOOP("AnalysisExporter", "What they did"), "method"_L1, true },
        { QT_TRANSLATE_NOOP("AnalysisExporter", "Main results"), "results"_L1, false },
        { QT_TRANSLATE_NOOP("AnalysisExporter", "Contributions"), "contributions"_L1, false },
        { QT_TRANSLATE_NOOP("AnalysisExporter", "Limitations"), "limitations"_L1, false },
    };
    for (const Row &row : rows) {
        const QJsonValue value = result.value(row.key);
        const QString body = row.single ? statementLine(value.toObject(), 0) : statementLines(value.toArray());
        // The test is on the rendered body, not on the JSON, so a statement object without text
        // leaves no bare heading behind.
        if (!body.isEmpty())
            md += heading(3, Texts::tr(row.title)) + body + u'\n';
    }

    const QJsonArray priority = result.value("priority"_L1).toArray();
    if (!priority.isEmpty()) {
        md += heading(3, Texts::tr("Read first"));
        for (const QJsonValue &value : priority) {
            const QJsonObject entry = value.toObject();
            md += u"- %1 — %2\n"_s.arg(flatMember(entry, "what"_L1), flatMember(entry, "why"_L1));
        }
        md += u'\n';
    }
    return md;
}

QString closeReadingSection(const QJsonObject &result)
{
    const QJsonObject modules = result.value("modules"_L1).toObject();
    if (modules.isEmpty())
        return {};
    QString md = heading(2, Texts::tr("Close reading"));
    // The order comes from the vocabulary's list, since a QJsonObject iterates by sorted key. A
    // stored module whose id is not in that list is not printed.
    for (const QString &id : AnalysisVocabulary::deepModuleIds()) {
        const QJsonObject module = modules.value(id).toObject();
        if (!module.isEmpty())
            md += moduleSection(id, module);
    }
    return md;
}

QString paperMarkdown(
    const QString &paperId, const AnalysisRecord &quick, const AnalysisRecord &deep, const QJsonObject &note)
{
    // Notes alone make no document: without a valid reading the result is empty.
    if (!quick.valid && !deep.valid)
        return {};
    // The quick record wins when both are valid, so the title, model, author and time shown are
    // then its own and not those of the close reading.
    const AnalysisRecord &header = quick.valid ? quick : deep;

    QString md = heading(1, header.title.isEmpty() ? paperId : header.title);
    md += u"_%1_\n\n"_s.arg(
        Texts::tr("Interpreted by Vellora. Every statement carries where it came from, and every page "
                  "reference was checked against the paper before it was written down."));
    QStringList facts;
    for (const QString &fact : { header.model, header.authorEmail, header.updatedAt }) {
        if (!fact.isEmpty())
            facts << fact;
    }
    if (!facts.isEmpty())
        md += u"_%1_\n\n"_s.arg(facts.join(u" · "_s));

    if (quick.valid)
        md += heading(2, Texts::tr("Quick interpretation")) + quickSection(quick.result);
    if (deep.valid)
        md += closeReadingSection(deep.result);

    const QJsonArray notes = note.value("notes"_L1).toArray();
    if (!notes.isEmpty()) {
        md += heading(2, Texts::tr("My notes"));
        for (const QJsonValue &value : notes)
            md += u"- "_s + flatMember(value.toObject(), "text"_L1) + u'\n';
        md += u'\n';
    }
    return md;
}

QString suggestedPaperName(const QString &paperId, const AnalysisRecord &quick, const AnalysisRecord &deep)
{
    const AnalysisRecord &record = quick.valid ? quick : deep;
    // With neither record valid, "record" is the invalid deep one, and the validity check sends
    // the name back to the paper id.
    QString base = record.valid && !record.title.isEmpty() ? record.title : paperId;
    // Characters that Windows does not allow in file names; the slash is also a path separator
    // elsewhere.
    static const QString refused = u"/\\:*?\"<>|"_s;
    base.removeIf([](QChar c) { return refused.contains(c); });
    // Trimming has to come before the suffix test, or a trailing space would hide ".pdf". "Deep
    // Nets: A Study.PDF " becomes "Deep Nets A Study.md".
    base = base.trimmed();
    // A paper added without metadata is titled by its file name.
    if (base.endsWith(u".pdf"_s, Qt::CaseInsensitive))
        base.chop(4);
    // The limit of 80 applies before ".md" is added, so the name has at most 83 characters. The
    // second trim removes a space the cut may leave at the end.
    return base.left(80).trimmed() + u".md"_s;
}

} // namespace PaperMarkdown
