#pragma once

#include "library/libraryrecords.h"

#include <QJsonObject>
#include <QString>

class FullTextIndex;
class PaperIndexes;

// What an object gives the side indexes and the full text, written on
// whichever connection owns the parts: the window's store for its own
// writes, the store's worker for what a pull brings.
namespace ObjectIndexing {

// The text of an item that full-text search looks in.
QString itemDocument(const QJsonObject &data);

// Brings the index rows of one object in line with it. isNew: the object
// was not in the store before this write, so it has no document to replace.
void reindex(const SyncObject &object, bool isNew, PaperIndexes &indexes, FullTextIndex &fullText);

} // namespace ObjectIndexing
