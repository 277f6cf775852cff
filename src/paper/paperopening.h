#pragma once

#include "paper/blockcache.h"

#include <QFuture>
#include <QPdfDocument>
#include <QString>
#include <QUrl>

#include <memory>

// What opening a paper does away from the window's thread: the page engine
// loads the PDF, the paper's id is computed from its bytes and its cached
// paragraph split is read. The result names the paper and the request it was
// started for, so that the controller can drop it once the reader has moved on.
struct PaperOpening
{
    quint64 request = 0;
    QUrl source;
    QString path;
    QPdfDocument::Error error = QPdfDocument::Error::None;
    // Loaded, and bound to no thread: the thread that takes it on pulls it
    // over with moveToThread. Freed on the thread pool once its last owner
    // lets go, never on the window's thread (see paperopening.cpp).
    std::shared_ptr<QPdfDocument> document;
    QString paperId;
    // What the paper's cache file held; absent when no cache was asked for.
    BlockCache::FileRead cache;

    // An empty cacheDirectory skips the paper id and the cache (a paper that
    // is no local file has neither).
    static QFuture<PaperOpening> start(
        quint64 request, const QUrl &source, const QString &password, const QString &cacheDirectory);
};
