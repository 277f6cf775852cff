#pragma once

#include <QCoreApplication>
#include <QJsonObject>
#include <QString>

// How a library item's fields read for the reader: under the labels of the
// metadata form and in its order, the value as the form shows it. The
// research profile's fields read the same way, under the labels of its form.
class ItemFieldTexts
{
    Q_DECLARE_TR_FUNCTIONS(ItemFieldTexts)

public:
    // Values longer than this are cut, with an ellipsis.
    static constexpr int MaxValueChars = 80;

    // How an empty value reads: a change that emptied a field cleared it,
    // a field as it stands is empty.
    enum class EmptyValue { Empty, Cleared };
    // A line of fields, each value cut short, or every field on a line of
    // its own with its whole value, for a reader to copy.
    enum class Form { Line, Whole };

    // "Title: Sleep spindles · Year: 2020"; fields outside the form follow
    // those of the form.
    static QString describe(const QJsonObject &fields, EmptyValue empty = EmptyValue::Empty, Form form = Form::Line);
    // "Research goal: Why sleep helps recall · Core questions (one per
    // line): …"; who wrote it and when are not fields.
    static QString describeProfile(
        const QJsonObject &fields, EmptyValue empty = EmptyValue::Empty, Form form = Form::Line);
    // "Removed: Sleep spindles (Ann Lee, Bob Ray, 2020)": a removal of the
    // paper the item holds, as a reader knows the paper.
    static QString describeRemoval(const QJsonObject &data);
    // The item's title as the library list shows it.
    static QString paperName(const QJsonObject &data);
};
