#pragma once

#include <QJsonObject>
#include <QSet>
#include <QString>

// One paragraph waiting for, or under, a translation request. Its labels
// (model, prompt hash, language) are fixed when it is made, so a change of
// the settings during a run only affects later jobs.
struct ParagraphJob
{
    QString paperId;
    int blockId = -1;
    QString source; // the paragraph's text when the job was made; what is sent
    QString model;
    QString promptHash;
    QString lang;
    // The account the translation was asked for under; empty when none was known.
    QString account;
    int row = -1; // the paragraph's row while its paper is the open paper
    QString text; // the translation received so far

    bool isEmpty() const { return paperId.isEmpty(); }
};

// A paper's translate task and how far it has come.
struct PaperRun
{
    QString taskId;
    // The account the run translates for: it ends when another one reads.
    QString account;
    int total = 0;
    int done = 0;
    int failed = 0;
    // A run that translates anew what was translated before. A resume takes
    // up the paragraphs (block ids) its resume object still names: one leaves
    // it once its new translation is on disk, as the old one stands until then.
    bool anew = false;
    QSet<int> left;
    QSet<int> unwritten; // translated anew, not yet known to be on disk
    QJsonObject resume;
};
