#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

// One outline entry of a paper. Made by the outline service from a model's
// answer ("s1", "s2", ...) and by the GROBID segmentation ("g1", "g2", ...).
struct Section
{
    // The start page of a section that could not be found in the paper.
    static constexpr int Unplaced = -1;

    QString id;
    int level = 1; // 1 = top level
    QString title;
    int startBlockId = -1; // id of the block where the section starts; -1 when unknown
    int startPage = 0; // 0-based page of that block; Unplaced when not known
    // The opening words of that block in the split the outline was made on,
    // by which it is found again in another split; empty when not known.
    QString startText;
    // Where on its page the section began in that split: the characters of
    // the page's paragraphs before it, folded as the opening words are; -1
    // when not known. Of two headings that fit, the nearer is the section's.
    int startOffset = -1;
};

Q_DECLARE_METATYPE(Section)
