#include "library/itemfieldtexts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

#include <cmath>
#include <functional>

namespace {

struct Label
{
    const char *key;
    const char *text;
};

// The metadata form's rows, in its order, with its labels.
constexpr Label FormFields[] = {
    { "itemType", QT_TRANSLATE_NOOP("MetadataDialog", "Type") },
    { "title", QT_TRANSLATE_NOOP("MetadataDialog", "Title") },
    { "creators", QT_TRANSLATE_NOOP("MetadataDialog", "Authors") },
    { "year", QT_TRANSLATE_NOOP("MetadataDialog", "Year") },
    { "publication", QT_TRANSLATE_NOOP("MetadataDialog", "Source") },
    { "doi", QT_TRANSLATE_NOOP("MetadataDialog", "DOI") },
    { "arxivId", QT_TRANSLATE_NOOP("MetadataDialog", "arXiv") },
    { "tags", QT_TRANSLATE_NOOP("MetadataDialog", "Tags") },
};

// The research profile form's rows, in its order, with its labels.
constexpr Label ProfileFields[] = {
    { "goal", QT_TRANSLATE_NOOP("ProjectProfileDialog", "Research goal") },
    { "questions", QT_TRANSLATE_NOOP("ProjectProfileDialog", "Core questions (one per line)") },
    { "scenarios", QT_TRANSLATE_NOOP("ProjectProfileDialog", "Application setting") },
    { "hypotheses", QT_TRANSLATE_NOOP("ProjectProfileDialog", "Current hypotheses (one per line)") },
    { "scope", QT_TRANSLATE_NOOP("ProjectProfileDialog", "In scope") },
    { "outOfScope", QT_TRANSLATE_NOOP("ProjectProfileDialog", "Explicitly out of scope") },
    { "dimensions", QT_TRANSLATE_NOOP("ProjectProfileDialog", "Dimensions to pay attention to") },
    { "stage", QT_TRANSLATE_NOOP("ProjectProfileDialog", "Where you are in the work") },
    { "background", QT_TRANSLATE_NOOP("ProjectProfileDialog", "Your background") },
};

constexpr Label ItemTypes[] = {
    { "journalArticle", QT_TRANSLATE_NOOP("MetadataDialog", "Journal article") },
    { "conferencePaper", QT_TRANSLATE_NOOP("MetadataDialog", "Conference paper") },
    { "preprint", QT_TRANSLATE_NOOP("MetadataDialog", "Preprint") },
    { "book", QT_TRANSLATE_NOOP("MetadataDialog", "Book") },
    { "bookSection", QT_TRANSLATE_NOOP("MetadataDialog", "Book section") },
    { "thesis", QT_TRANSLATE_NOOP("MetadataDialog", "Thesis") },
    { "report", QT_TRANSLATE_NOOP("MetadataDialog", "Report") },
    { "webpage", QT_TRANSLATE_NOOP("MetadataDialog", "Webpage") },
};

QString formText(const char *text)
{
    return QCoreApplication::translate("MetadataDialog", text);
}

// Arrays read as the form shows them: joined by ", " on one line, or a line
// each where the form takes one per line.
QString plain(const QJsonValue &value, const QString &separator = QStringLiteral(", "))
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double: {
        const double n = value.toDouble();
        return n == std::floor(n) && std::abs(n) < 1e15 ? QString::number(qint64(n)) : QString::number(n);
    }
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Array: {
        // Authors and tags, as the form joins them.
        QStringList parts;
        for (const QJsonValue &element : value.toArray())
            parts << plain(element, separator);
        return parts.join(separator);
    }
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    default:
        return {};
    }
}

QString shortened(const QString &text, ItemFieldTexts::EmptyValue empty, ItemFieldTexts::Form form)
{
    const bool whole = form == ItemFieldTexts::Form::Whole;
    const QString line = whole ? text.trimmed() : text.simplified();
    // A label with nothing after it reads as cut off.
    if (line.isEmpty())
        return empty == ItemFieldTexts::EmptyValue::Cleared ? ItemFieldTexts::tr("(cleared)")
                                                            : ItemFieldTexts::tr("(empty)");
    if (whole || line.size() <= ItemFieldTexts::MaxValueChars)
        return line;
    return line.left(ItemFieldTexts::MaxValueChars - 1).trimmed() + QChar(0x2026);
}

QString joined(const QStringList &parts, ItemFieldTexts::Form form)
{
    return parts.join(form == ItemFieldTexts::Form::Whole ? QStringLiteral("\n") : QStringLiteral(" · "));
}

} // namespace

namespace {

// The fields a form shows, under its labels and in its order; the others
// are left in rest.
template<std::size_t N>
QStringList labelled(const QJsonObject &fields, QJsonObject &rest, const Label (&rows)[N], const char *context,
    ItemFieldTexts::EmptyValue empty, ItemFieldTexts::Form form,
    const std::function<QString(const QString &key, QString value)> &shown, const QString &separator)
{
    QStringList parts;
    for (const Label &field : rows) {
        const QString key = QLatin1String(field.key);
        if (!fields.contains(key))
            continue;
        rest.remove(key);
        parts << ItemFieldTexts::tr("%1: %2").arg(QCoreApplication::translate(context, field.text),
            shortened(shown(key, plain(fields.value(key), separator)), empty, form));
    }
    return parts;
}

// The values of a paper as a reader knows it: its title, authors and year.
QString paperLine(const QJsonObject &data)
{
    QStringList about;
    const QString authors = plain(data.value(QLatin1String("creators"))).trimmed();
    const QString year = plain(data.value(QLatin1String("year"))).trimmed();
    if (!authors.isEmpty())
        about << authors;
    if (!year.isEmpty())
        about << year;
    const QString title = ItemFieldTexts::paperName(data);
    return about.isEmpty() ? title : ItemFieldTexts::tr("%1 (%2)").arg(title, about.join(QLatin1String(", ")));
}

} // namespace

QString ItemFieldTexts::describe(const QJsonObject &fields, EmptyValue empty, Form form)
{
    QJsonObject rest = fields;
    QStringList parts = labelled(
        fields, rest, FormFields, "MetadataDialog", empty, form,
        [](const QString &key, QString value) {
            if (key == QLatin1String("itemType")) {
                for (const Label &type : ItemTypes) {
                    if (value == QLatin1String(type.key))
                        value = formText(type.text);
                }
            }
            return value;
        },
        QStringLiteral(", "));
    // Marks the list sets, and what only a lookup fills in. What the program
    // keeps for itself (the paper's id, where its file is, when it was
    // added, the look-up's record) is no field a reader set.
    for (auto it = rest.constBegin(); it != rest.constEnd(); ++it) {
        if (it.key() == QLatin1String("toRead"))
            parts << (it.value().toBool() ? tr("Starred") : tr("Not starred"));
        else if (it.key() == QLatin1String("excluded"))
            parts << (it.value().toBool() ? tr("Set aside") : tr("Not set aside"));
        else if (it.key() == QLatin1String("abstract"))
            parts << tr("%1: %2").arg(tr("Abstract"), shortened(plain(it.value()), empty, form));
    }
    return joined(parts, form);
}

QString ItemFieldTexts::describeProfile(const QJsonObject &fields, EmptyValue empty, Form form)
{
    QJsonObject rest = fields;
    // Its lists take a line each, as its form does.
    QStringList parts = labelled(
        fields, rest, ProfileFields, "ProjectProfileDialog", empty, form,
        [](const QString &, QString value) { return value; },
        form == Form::Whole ? QStringLiteral("\n") : QStringLiteral(", "));
    return joined(parts, form);
}

QString ItemFieldTexts::describeRemoval(const QJsonObject &data)
{
    return tr("Removed: %1").arg(paperLine(data));
}

QString ItemFieldTexts::paperName(const QJsonObject &data)
{
    const QString title = data.value(QLatin1String("title")).toString();
    return title.isEmpty() ? QCoreApplication::translate("AnalysisListModel", "(untitled)") : title;
}
