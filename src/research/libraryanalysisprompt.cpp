/*
 * Builds the English text of a model call and the JSON that goes with it. paperDigest() shrinks a
 * stored result with the help of digestTextItems(), and libraryAnalysisUserMessage() prints the
 * collected digests into the user message. libraryAnalysisSystemPrompt() joins fixed rules with
 * the instructions of the kind and, where there is one, the profile. The paperId in a digest is
 * the one the rules tell the model to cite, so an answer can be tied back to its papers.
 */
#include "libraryanalysisprompt.h"

#include "analysis/analysisvocabulary.h"

#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace LibraryAnalysisPrompt {

namespace {

// Items of the three lists that a digest carries.
constexpr int DigestListItems = 4;

QString indentedJson(const QJsonDocument &document)
{
    return QString::fromUtf8(document.toJson(QJsonDocument::Indented));
}

} // namespace

// Settles the default as well: an empty code gives Simplified Chinese, not English. Codes are
// matched whole, so "en-US" is known but "en-GB" comes back as "en-GB" and stands in the prompt
// like that.
QString outputLanguageName(const QString &languageCode)
{
    // Case is ignored, so "ZH-cn" and "zh-CN" give the same name.
    const auto is
        = [&](const char *code) { return languageCode.compare(QLatin1String(code), Qt::CaseInsensitive) == 0; };
    if (languageCode.isEmpty() || is("zh-CN"))
        return u"Simplified Chinese (zh-CN)"_s;
    if (is("zh-TW"))
        return u"Traditional Chinese (zh-TW)"_s;
    if (is("en") || is("en-US"))
        return u"English"_s;
    if (is("ja"))
        return u"Japanese"_s;
    return languageCode;
}

// The kinds are compared exactly and one after the other. What matches none of them still gets a
// usable sentence, so a mistyped kind shows up as a vague answer and not as an error.
QString libraryAnalysisInstructions(const QString &kind)
{
    using namespace AnalysisVocabulary;
    if (kind == LibraryTaxonomy)
        return u"Sort this library into categories the reader could actually use, along several dimensions at once. "
               "A paper belongs wherever it belongs -- do not force one paper into one box. Name categories "
               "concretely; \"Other\" and \"Miscellaneous\" are failures. Say which papers you could not place rather "
               "than placing them badly."_s;
    if (kind == LibraryMap)
        return u"Draw the map of this library: the questions it is circling, the distinct routes taken at each "
               "question, which papers take which route, what each route is evaluated on, what it has achieved and "
               "where it stops."_s;
    if (kind == LibraryConsensus)
        return u"Find what these papers agree on, what rests on a single source, what is repeated without ever being "
               "independently tested, and what they actually contradict each other about. For a conflict, say whether "
               "it is real or an artefact of different conditions -- and where the evidence here cannot settle it, say "
               "so."_s;
    if (kind == LibraryEvolution)
        return u"Lay this library out in time: how the questions, the methods, the data and the standards of evidence "
               "moved, which papers mark the turns, and what has been unsolved throughout. Work only from what the "
               "interpretations carry -- if they do not carry years, say the trajectory cannot be established."_s;
    if (kind == LibraryCoverage)
        return u"Audit the collection itself: what it covers well, what it barely covers, which conclusions rest on "
               "thin evidence, which methods have never been compared fairly, what has never been tested outside a "
               "benchmark, and what kind of work is missing entirely."_s;
    if (kind == LibraryOpportunities)
        return u"Propose candidate research openings that follow from the limitations, conflicts and untested "
               "assumptions in these papers. Each one has to be actionable: a question, the smallest experiment that "
               "would test it, what to measure it against. Be honest about difficulty and about how much the evidence "
               "here really supports the idea."_s;
    // This kind sorts papers into categories that already exist, where the taxonomy kind makes
    // them. The text therefore forbids new and renamed categories.
    if (kind == KindClassify)
        return u"Place each of these newly interpreted papers into the category system the reader has already settled "
               "on. Do not invent new categories and do not rename the ones you are given: if a paper does not fit, "
               "mark it ambiguous and say why. A paper can belong in several categories."_s;
    if (kind == LibraryActions)
        return u"Say what the reader should do next with this library: what to read closely, what to search for, what "
               "to reproduce, what to compare, what small experiment to run, and what to ask a supervisor."_s;
    return u"Analyse this library."_s;
}

QString libraryAnalysisSystemPrompt(const QString &kind, const QString &languageName, const QString &profileBlock)
{
    // Made once, at the first call, and constant from then on. %1 takes the language name and %2
    // the instructions, in the order of the arguments to arg() below.
    static const QString Template
        = u"You are working across a researcher's whole collection of papers, in %1.\n\n"
          "%2\n\n"
          "What you are given is each paper's interpretation -- not its text. Work only from that.\n\n"
          "Rules:\n"
          "1. Refer to papers by the paperId you were given, always, so the reader can click through. Never invent a "
          "paper, an author or a number.\n"
          "2. Where the interpretations do not say, say they do not say. A confident answer built on absent evidence "
          "is worse than none.\n"
          "3. This collection is not the field. Anything you notice missing is missing HERE, and you must not present "
          "it as a gap in the literature.\n"
          "4. Be concrete and short. The reader is going to act on this.\n"_s;
    // One pass, so that a "%" inside either text is taken literally.
    QString text = Template.arg(languageName, libraryAnalysisInstructions(kind));
    // The profile is added after the placeholders were filled, so a "%1" written by the reader
    // stays as it is. An empty block leaves out the heading too, so that the model is not pointed
    // to a project that does not follow.
    if (!profileBlock.isEmpty())
        text += u"\nDo it for this reader's project.\n\n"_s + profileBlock;
    return text;
}

QJsonArray digestTextItems(const QJsonArray &statements, int maxCount)
{
    QJsonArray texts;
    for (const QJsonValue &item : statements) {
        // The limit is held against the texts taken, not the items seen. With maxCount 4 and six
        // statements of which the second is empty, the first, third, fourth and fifth are taken
        // and the sixth is not looked at. A maxCount of 0 gives an empty array.
        if (texts.size() >= maxCount)
            break;
        const QString text = item.toObject().value("text"_L1).toString();
        if (!text.isEmpty())
            texts.append(text);
    }
    return texts;
}

QJsonObject paperDigest(const QString &paperId, const QString &title, const QJsonObject &result)
{
    // A missing key, or one that holds no object, falls through to an empty string, so an
    // incomplete result still makes a digest.
    const auto statementText
        = [&](QLatin1String key) { return result.value(key).toObject().value("text"_L1).toString(); };
    // Bounds what one paper adds to the message: three lists of at most four texts each. The
    // length of a single text is not limited.
    const auto list = [&](QLatin1String key) { return digestTextItems(result.value(key).toArray(), DigestListItems); };
    // These members are present even when empty, which shows the model that the interpretation
    // says nothing there.
    QJsonObject digest {
        { "paperId"_L1, paperId },
        { "title"_L1, title },
        { "oneLiner"_L1, result.value("oneLiner"_L1).toString() },
        { "problem"_L1, statementText("problem"_L1) },
        { "method"_L1, statementText("method"_L1) },
        { "results"_L1, list("results"_L1) },
        { "contributions"_L1, list("contributions"_L1) },
        { "limitations"_L1, list("limitations"_L1) },
    };
    const QJsonObject relevance = result.value("relevance"_L1).toObject();
    const QJsonValue level = relevance.value("level"_L1);
    // Unlike the members above, relevance and facets are left out when they are missing or null. A
    // relevance of {"level": null} adds nothing to the digest. The value is passed on with its
    // JSON type, so a number stays a number.
    if (!level.isUndefined() && !level.isNull())
        digest.insert("relevance"_L1, level);
    const QJsonValue facets = result.value("facets"_L1);
    if (!facets.isUndefined() && !facets.isNull())
        digest.insert("facets"_L1, facets);
    return digest;
}

QString libraryAnalysisUserMessage(const QJsonArray &digests, const QJsonObject &extra)
{
    // The number comes from the array itself and so agrees with the digests that follow.
    QString text = u"The %1 papers in this project, as they were interpreted:\n\n"_s.arg(digests.size());
    text += indentedJson(QJsonDocument(digests));
    // Without this check an empty extra would leave the heading above an empty object.
    if (!extra.isEmpty()) {
        text += u"\n\nAlso relevant:\n"_s;
        text += indentedJson(QJsonDocument(extra));
    }
    return text;
}

} // namespace LibraryAnalysisPrompt
