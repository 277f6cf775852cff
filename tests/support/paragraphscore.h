#pragma once

#include "paper/block.h"
#include "paper/droppedtext.h"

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
    // Running heads and feet, margin stamps and journal lines: the text the
    // split may leave out. A long one may be given by its first and last
    // words instead ("first" and "last"), kept in `furnitureBounds`.
    QStringList furniture;
    QList<std::pair<QString, QString>> furnitureBounds;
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
    // Text the split left out that the reference does not list as
    // furniture: a heading or a sentence lost.
    int unlisted = 0;

    double wholeShare() const { return paragraphs ? double(whole) / paragraphs : 1.0; }
    double orderShare() const { return pairs ? double(pairsInOrder) / pairs : 1.0; }
    double mergedShare() const { return paragraphs ? double(merged) / paragraphs : 0.0; }
    double headingShare() const { return headings ? double(headingsFound) / headings : 1.0; }
    double midSentenceShare() const { return blocks ? double(midSentence) / blocks : 0.0; }
    Score &operator+=(const Score &other);
    // "whole 97.1% (165/170), order 100.0%, merged 0, headings 100.0% (5/5),
    // furniture 0, mid-sentence 0, unlisted drops 0"
    QString summary() const;
};

// Reads an .expected or a .bounds file; an empty result when it cannot be
// read.
Expected readExpected(const QString &path);

// `dropped` is what the split left out; each piece of it with letters must
// be listed as furniture.
Score score(const Expected &expected, const BlockList &blocks, const ParagraphSplitter::DroppedTextList &dropped = {});

// Whether the reference lists `text` as furniture: it has no letters, it is
// part of one listed line, or it is made of listed lines only.
bool listedAsFurniture(const Expected &expected, const QString &text);

// Writes a split's blocks (<name>.blocks) and the PDF's lines with their
// boxes (<name>.lines) into `dir`, for reading a score's faults by eye.
// The text-layer lines of `pdf` whose letters are neither in a block nor in
// the list of what the split left out: text lost without a rule. Lines
// shorter than a run of prose are passed over.
QStringList linesLost(const QString &pdf, const BlockList &blocks, const ParagraphSplitter::DroppedTextList &dropped);

// With `dropped`, what the split left out goes to <name>.dropped.
void writeDump(const QString &dir, const QString &name, const BlockList &blocks, const QString &pdf,
    const ParagraphSplitter::DroppedTextList &dropped = {});

} // namespace ParagraphScore
