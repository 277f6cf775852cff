/*
 * Keeps the page reads of a paper as entries of one "reads" array in a JSON file. Both the lookup
 * and the save check the key, load the whole file and match entries by page, model and prompt. A
 * save rebuilds the array and writes the file back whole.
 */
#include "reading/pagereadstore.h"

#include "core/atomicjsonfile.h"
#include "core/paperid.h"
#include "tasks/savedanswer.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

using namespace Qt::StringLiterals;

constexpr const char *Owner = "PageReadStore";
// When the read was saved, as Tasks::landingMark writes it.
constexpr auto LandedKey = "savedAt"_L1;

QString pathOf(const QString &paperId)
{
    return AtomicJsonFile::cacheDirectory("vision"_L1) + u'/' + paperId + ".json"_L1;
}

// An entry without a page number reads as -1, which matches no key, since both callers refuse
// negative pages first.
bool isOf(const QJsonObject &read, const PageReadStore::Key &key)
{
    return read.value("page"_L1).toInt(-1) == key.page && read.value("model"_L1).toString() == key.model
        && read.value("prompt"_L1).toString() == key.prompt;
}

} // namespace

namespace PageReadStore {

QString landingOf(const Key &key)
{
    // The id becomes part of a file name, so it is checked before pathOf uses it.
    if (!isValidPaperId(key.paperId) || key.page < 0)
        return {};
    const AtomicJsonFile::ReadResult file
        = AtomicJsonFile::readObject(pathOf(key.paperId), Owner, AtomicJsonFile::MaxReadBytes);
    for (const QJsonValue &value : file.object.value("reads"_L1).toArray()) {
        const QJsonObject read = value.toObject();
        if (isOf(read, key) && !read.value("text"_L1).toString().isEmpty())
            return Tasks::standingMark(read.value(LandedKey).toString());
    }
    return {};
}

bool save(const Key &key, const QString &text, QString *why)
{
    if (!isValidPaperId(key.paperId) || key.page < 0 || text.isEmpty())
        return false;
    const QString path = pathOf(key.paperId);
    const AtomicJsonFile::ReadResult file = AtomicJsonFile::readObject(path, Owner, AtomicJsonFile::MaxReadBytes);
    // Going on from here would write a file holding this read alone and lose the others.
    if (file.isUnreadable()) {
        if (why)
            *why = file.error;
        return false;
    }
    QJsonArray reads;
    QString replaced;
    for (const QJsonValue &value : file.object.value("reads"_L1).toArray()) {
        if (!value.isObject())
            continue;
        // A matching entry is left out and only its mark kept, for landingMark below; the new
        // entry goes last.
        if (isOf(value.toObject(), key))
            replaced = value.toObject().value(LandedKey).toString();
        else
            reads.append(value);
    }
    reads.append(QJsonObject {
        { "page"_L1, key.page },
        { "model"_L1, key.model },
        { "prompt"_L1, key.prompt },
        { "text"_L1, text },
        { LandedKey, Tasks::landingMark(replaced) },
    });
    // Starting from the loaded object keeps its other top-level values.
    QJsonObject object = file.object;
    object.insert("reads"_L1, reads);
    return AtomicJsonFile::write(path, object, Owner, why);
}

} // namespace PageReadStore
