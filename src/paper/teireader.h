#pragma once

#include "paper/block.h"
#include "paper/section.h"

#include <QByteArray>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringView>

// A heading of a GROBID TEI answer that belongs in the paper's outline.
struct TeiHeading
{
    QString title;
    int level = 1; // 1 to 6
    int page = 0; // page of the heading's block
    int blockId = 0; // id of the heading's block
};

// Turns a GROBID TEI document into blocks in reading order (ids and ords from
// 0) and, when headings is given, the outline headings. An empty list means
// nothing usable: malformed XML, or a result too thin to replace the built-in
// split. headings is emptied first and filled only for an accepted result.
BlockList parseTei(const QByteArray &tei, QList<TeiHeading> *headings = nullptr);

// Reads one "coords" attribute: boxes "page,x,y,w,h" separated by ";", the page
// 1-based. Gives the 0-based page of the first usable box (-1 when none) and
// the union of the usable boxes on that page (a null rectangle when none).
void parseTeiCoords(QStringView coords, int &page, QRectF &rect);

// Outline entries for accepted headings: ids "g1", "g2", ... in document order.
QList<Section> teiOutline(const QList<TeiHeading> &headings);
