#pragma once

#include <QByteArray>
#include <QString>

#include <algorithm>

// What a GROBID service answers, for the loopback stand-in that plays it.
namespace GrobidAnswers {

// Where a segmentation is posted, under the service's address.
inline QString endpoint()
{
    return QStringLiteral("/api/processFulltextDocument");
}

// The text of GROBID's paragraph n: long enough to be kept.
inline QString paragraph(int n)
{
    return QStringLiteral("GROBID paragraph %1 ").arg(n).repeated(12).trimmed();
}

// A TEI answer with `headings` numbered section heads and enough long
// paragraphs to be accepted: heading and paragraph of section n on page n.
inline QByteArray teiAnswer(int headings)
{
    QString body;
    const int sections = std::max(headings, 3);
    for (int i = 0; i < sections; ++i) {
        body += QStringLiteral("<div>");
        if (i < headings)
            body += QStringLiteral("<head n=\"%1\" coords=\"%1,50,100,200,12\">Section %1</head>").arg(i + 1);
        body += QStringLiteral("<p coords=\"%1,50,130,400,60\">%2</p></div>").arg(i + 1).arg(paragraph(i + 1));
    }
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<TEI xmlns=\"http://www.tei-c.org/ns/1.0\"><teiHeader/><text><body>%1</body></text></TEI>\n")
        .arg(body)
        .toUtf8();
}

} // namespace GrobidAnswers
