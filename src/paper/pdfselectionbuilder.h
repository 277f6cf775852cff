#pragma once

#include "paper/pdfselectiontypes.h"
#include "paper/pdftextdocument.h"

#include <QObject>
#include <QString>

// Prepares the text layer (text, spans, character boxes) and the links of one
// page at a time from a text document of its own, on the selection thread. Requests arrive as queued invocations of
// open and build; each build answers with exactly one built.
class PdfSelectionBuilder : public QObject
{
    Q_OBJECT

public:
    explicit PdfSelectionBuilder(QObject *parent = nullptr);
    ~PdfSelectionBuilder() override;

public Q_SLOTS:
    // Forgets the current document; the file is opened by the next build.
    void open(const QString &path, const QString &password, int generation);
    void build(int page, int generation);

Q_SIGNALS:
    void built(const PdfSelection::PageBundle &bundle, int generation);

private:
    PdfTextDocument m_document;
    QString m_path;
    QString m_password;
    int m_generation = -1;
};
