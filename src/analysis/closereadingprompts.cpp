/*
 * Builds the two messages that ask a model for one section of a close reading. The system prompt
 * joins the output language, the instruction chosen by module id, the citation rules and, where
 * there is one, the reader's profile. The user message carries the paper: its title, the finding
 * of an earlier quick reading, a warning if the text was cut, then the marked text. The functions
 * keep no results between calls, and the marked text must already hold the paragraph ids that the
 * rules tell the model to cite.
 */
#include "closereadingprompts.h"

#include "analysisvocabulary.h"

using namespace Qt::StringLiterals;

namespace CloseReadingPrompts {

// The language is set into the middle of a sentence, so it should be a name that reads well after
// "in", such as "English". The source codes spelled out in the rules repeat the AnalysisVocabulary
// constants by hand; labels compare codes exactly, so renaming a constant means changing the
// prompt as well.
QString closeReadingSystemPrompt(const QString &language, const QString &profileBlock, const QString &moduleId)
{
    // The two placeholders are filled in one pass: text put in for one is
    // never scanned for the other.
    QString text = u"You are reading one academic paper closely for a researcher, and writing one section of that "
                   "close reading in "_s
        + language + u".\n\n"_s + closeReadingInstruction(moduleId)
        + u"\n\n"
          "Rules that matter more than fluency:\n"
          "1. Every statement carries a `source`: `author_claim` for what the authors say, `experimental` for what "
          "an experiment in THIS paper shows, `ai_analysis` for your own reading, `speculation` for a guess.\n"
          "2. Every `author_claim` and `experimental` statement cites the paragraphs behind it by their [b<id>] "
          "marker with a short verbatim quote. Citations are checked against the paper afterwards: a quote that is "
          "not there is stripped and the statement is demoted, so never guess an id or reconstruct a quote from "
          "memory.\n"
          "3. Never invent page numbers, results, datasets, baselines, URLs or citations. Where the paper does not "
          "say, say that it does not say.\n"
          "4. Write for someone who will act on this: concrete, specific, and short enough to read.\n"_s;
    // The sentence about the reader's project goes in only together with the profile, so without
    // one these lines do not point the model to a project it cannot see.
    if (!profileBlock.isEmpty()) {
        text += u"\nThe reader is not reading this in the abstract. Tie what you say to their project where it "
                "genuinely connects, and do not force it where it does not.\n\n"_s
            + profileBlock;
    }
    return text;
}

QString closeReadingUserMessage(
    const QString &title, const QString &markedText, bool truncated, const QJsonObject &quickResult)
{
    QString text;
    if (!title.isEmpty())
        text += "Paper: "_L1 + title + "\n\n"_L1;
    // A missing key gives an undefined value, which fails the string test below. An empty quick
    // result, a null or a number therefore just leaves this paragraph out, and the close reading
    // can run without a quick one.
    const QJsonValue oneLiner = quickResult.value("oneLiner"_L1);
    if (oneLiner.isString() && !oneLiner.toString().isEmpty()) {
        text += "A quick reading of this paper already produced: "_L1 + oneLiner.toString()
            + "\nDo not simply restate it -- go deeper.\n\n"_L1;
    }
    // The warning stands ahead of the text, so the model knows of the cut before it reads. The
    // flag is the caller's word: nothing here compares it with the text, and
    // CheckedResult::module() takes its own copy for the stored meta, so both calls need the same
    // value.
    if (truncated)
        text += u"NOTE: the paper was too long to include in full; the text below stops partway. Say so rather "
                "than filling the gap.\n\n"_s;
    // The sentence describes the form of the marked text that follows it. If the marker format
    // changes, this line and the [b<id>] rule in the system prompt have to change with it.
    text += u"Extracted text. Each paragraph is prefixed with the id you must cite and the page it is on:\n\n"_s;
    return text + markedText;
}

QString closeReadingInstruction(const QString &moduleId)
{
    using namespace AnalysisVocabulary;
    // Built once, on the first call, and then shared. The ids are held as references to the
    // vocabulary constants, which live as long as the program. Words such as cannot_tell and
    // unclear inside the texts are answers the model is asked to write exactly so.
    static const std::pair<const QString &, const char *> instructions[] = {
        { ModuleBasics,
            "Establish what this paper is: the research area, the kind of paper, the central question, the main "
            "conclusions, and where it sits relative to the work it builds on and competes with." },
        { ModuleBackground,
            "Teach the reader what they need to know before the paper makes sense. Pull out the concepts the paper "
            "leans on, explain each in plain language a newcomer would follow, say what each one is doing in THIS "
            "paper, and list what is worth learning first." },
        { ModuleMethod,
            "Explain the method as an ordered walk-through: what goes in, what each stage does, what comes out. Mark "
            "which steps are this paper's own contribution and which are taken from earlier work. Explain the "
            "important figures, algorithms and equations in words. Finish with one small worked example -- "
            "illustrative numbers are fine as long as you say they are illustrative." },
        { ModuleExperiments,
            "Take the experiments apart: what data or environments, against what baselines, under what metrics, and "
            "what each metric actually measures. Say what each experiment is there to establish and what the result "
            "was. Then answer plainly whether the experiments support the conclusions the authors draw." },
        { ModuleContributions,
            "List what this paper actually contributes, each labelled by kind. Separate what the authors claim from "
            "what the work demonstrates." },
        { ModuleCritique,
            "Read the paper critically, one verdict per dimension. Be specific: name the missing baseline, the "
            "assumption that does not hold, the claim the experiment does not reach. Vague praise and vague "
            "suspicion are equally useless. Where you cannot tell from the text, say cannot_tell rather than "
            "guessing." },
        { ModuleLimitations,
            "Separate the limitations the authors acknowledge from the ones they do not, and add the threats to "
            "validity in the data, the experiments and the evaluation, plus the practical constraints (cost, "
            "latency, privacy, safety, deployment)." },
        { ModuleRepro,
            "Answer one question: could someone reproduce this? Go through code, data, weights, hyper-parameters, "
            "environment, evaluation and any proprietary dependency. Report only what the paper says -- `unclear` is "
            "the honest answer where it says nothing, and a made-up repository URL is worse than no answer." },
        { ModuleFollowups,
            "Look forward. What is still unanswered, what would you put to the authors or to a supervisor, what does "
            "this open up for the reader's own project, what is the smallest experiment that would test the "
            "interesting claim, and which of its references are worth reading next." },
    };
    // Ids are compared exactly, so "Method" does not find the row for "method". The texts are
    // decoded as Latin-1, which suits them while they stay plain ASCII: a long dash typed in a
    // UTF-8 source would reach the model as three wrong characters, where "--" comes through
    // unchanged.
    for (const auto &[id, text] : instructions) {
        if (id == moduleId)
            return QString::fromLatin1(text);
    }
    // An unknown id still gives a usable prompt, with this general request in place of a module's
    // own, and the caller gets no sign that the id was not found.
    return u"Interpret this part of the paper."_s;
}

} // namespace CloseReadingPrompts
