#pragma once

#include <QString>

// Raw HTML written by a model reaches the chat's rich text, but nothing in it
// may make the program send a request. Every tag that loads or embeds
// something, or carries an attribute that could (event handlers, URL
// attributes, styles with url()/@import), is shown as escaped text instead; an
// img survives only with a PNG data URL, which is what the math images use.
// Comments and text are kept; a "<" that does not open a readable tag becomes
// "&lt;" so that a lenient parser cannot read a tag out of it either.
class RawHtmlFilter
{
public:
    static QString neutralise(const QString &html);

    // The only images a reply may show: PNG data URLs, as the formulas use.
    static bool isOwnImageUrl(const QString &url);
};
