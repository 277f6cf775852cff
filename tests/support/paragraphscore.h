#pragma once

#include "paper/block.h"

#include <QList>
#include <QString>
#include <QStringList>

// Scores a paragraph split against the paragraphs a paper's source holds
// (tests/data/papers/*.expected), or against the boundaries read off a real
// paper (tests/data/papers/real/*.bounds: each paragraph by its first and
// last five words). Texts are compared by their letters only,
// so hyphenation, ligatures, spacing and the glyphs of inline maths or note
// marks do not count; a paragraph is matched by its runs of prose, in order.
namespace ParagraphScore {

struct Expected
{
    // Each paragraph as its runs of prose between inline maths, notes and
    // references; of a boundary file, its first and last words.
    QList<QStringList> paragraphs;
    // The paragraphs are known by their ends only: anything may stand
    // between the two.
    bool boundsOnly = false;
    // Running heads and feet, margin stamps and journal lines.
    QStringList furniture;
    // False where the paper's own text layer is broken (letters lost or
    // moved, words run together): its faults are the layer's, not the split's.
    bool soundLayer = true;
    // The paper's own lines that read as a running head does (its title,
    // its author's name over the text and under it): each spares the one
    // block that reads exactly so from counting as furniture.
    QStringList ownLines;
    // Section titles in reading order, without their numbers.
    QStringList headings;
};

struct Score
{
    int paragraphs = 0;
    // In one block, or in two consecutive blocks.
    int whole = 0;
    // Consecutive pairs of paragraphs found, and those read in source order.
    int pairs = 0;
    int pairsInOrder = 0;
    // Paragraphs whose block runs on into the next paragraph.
    int merged = 0;
    // Section titles found as a heading block of their own.
    int headings = 0;
    int headingsFound = 0;
    // Furniture text standing as a block of its own (alone or with other
    // furniture) or at the head of a block, whatever its kind, and blocks
    // with no letter at all.
    int furniture = 0;
    // Blocks that start in lower case while the block before did not end
    // its sentence.
    int midSentence = 0;
    // Blocks the split made.
    int blocks = 0;

    double wholeShare() const { return paragraphs ? double(whole) / paragraphs : 1.0; }
    double orderShare() const { return pairs ? double(pairsInOrder) / pairs : 1.0; }
    double mergedShare() const { return paragraphs ? double(merged) / paragraphs : 0.0; }
    double headingShare() const { return headings ? double(headingsFound) / headings : 1.0; }
    double midSentenceShare() const { return blocks ? double(midSentence) / blocks : 0.0; }
    Score &operator+=(const Score &other);
    // "whole 97.1% (165/170), order 100.0%, merged 0, headings 100.0% (5/5),
    // furniture 0, mid-sentence 0"
    QString summary() const;
};

// Reads an .expected or a .bounds file; an empty result when it cannot be
// read.
Expected readExpected(const QString &path);

Score score(const Expected &expected, const BlockList &blocks);

// Writes a split's blocks (<name>.blocks) and the PDF's lines with their
// boxes (<name>.lines) into `dir`, for reading a score's faults by eye.
void writeDump(const QString &dir, const QString &name, const BlockList &blocks, const QString &pdf);

} // namespace ParagraphScore
