#pragma once

#include <QList>
#include <QMetaType>
#include <QRectF>
#include <QString>

// One paragraph-like region of a PDF page. Blocks travel as lists by value;
// QList is implicitly shared, so a copy costs nothing until one side writes.
struct Block
{
    enum Kind { Paragraph = 0, Heading = 1, Caption = 2, List = 3, Equation = 4 };
    enum TranslationStatus { Idle = 0, Queued = 1, Translating = 2, Translated = 3, Failed = 4, Skipped = 5 };

    int id = 0;
    int ord = 0;
    int page = 0;
    int kind = Paragraph;
    QString text;
    QString translation;
    int translationStatus = Idle;
    QString translationError;
    QString translationOrigin;
    // A shared translation whose author cannot be told from the reader yet:
    // translationOrigin holds a neutral label, not a name.
    bool translationUnattributed = false;
    QRectF bbox;
    bool sourceVisible = true;
    bool translationVisible = true;

    static constexpr bool isKnownKind(int kind) { return kind >= Paragraph && kind <= Equation; }

    // "paragraph", "heading", "caption", "list", "equation"; any unknown code
    // reads as "paragraph".
    static QString kindName(int kind);
    // "idle", "queued", "translating", "translated", "failed", "skipped"; any
    // unknown code reads as "idle".
    static QString translationStatusName(int status);
};

using BlockList = QList<Block>;

// A translation put back into the paragraph list in bulk (from the
// translation cache or a collaborator's shared translations).
struct RestoredTranslation
{
    int row = 0;
    QString text;
    QString origin;
    bool unattributed = false;
};

Q_DECLARE_METATYPE(Block)
