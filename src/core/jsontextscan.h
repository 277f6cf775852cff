#pragma once

#include <QByteArrayView>
#include <QString>

// Reads the text of a settings file for what a JSON parser does not tell:
// whether it is the start of a JSON object that was cut short (as a write
// killed half-way leaves it), and whether an object in it names one member
// twice (the parser keeps only the last, and the rest would be lost unseen).
struct JsonTextScan
{
    enum class Shape {
        // One JSON object, and nothing after it but white space.
        WholeObject,
        // The beginning of a JSON object, cut short; also no text at all.
        CutShortObject,
        // Anything else: another value, a comment, a trailing comma, text after the end.
        Other,
    };

    Shape shape = Shape::Other;
    // The first member named twice in one object, as its path of names
    // joined by "/"; empty when there is none.
    QString repeatedKey;

    static JsonTextScan of(QByteArrayView text);
};
