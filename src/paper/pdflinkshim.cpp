#include "paper/pdflinkshim.h"

#include <QAbstractListModel>
#include <QPdfDocument>
#include <QPdfLink>

// Qt PDF 6.4 exports its link model from the shared library but installs no
// header for it. This file alone declares the few members we call, matching
// the exported symbols (nm -DC libQt6Pdf.so.6): the constructor, the
// destructor, setDocument, setPage and the model overrides that make the
// class concrete. Every call lands in the library, which also supplies the
// vtable and runs the constructor, so our declaration only has to agree on
// the object size, checked below against the library's deleting destructor
// (24 bytes: the list model base and one pointer-sized member).
QT_BEGIN_NAMESPACE
class QPdfLinkModel : public QAbstractListModel
{
public:
    explicit QPdfLinkModel(QObject *parent = nullptr);
    ~QPdfLinkModel() override;

    QHash<int, QByteArray> roleNames() const override;
    int rowCount(const QModelIndex &parent) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    void setDocument(QPdfDocument *document);
    void setPage(int page);

private:
    void *m_roleNamesStorage;
};
QT_END_NAMESPACE

static_assert(sizeof(QPdfLinkModel) == 24, "the declaration must match the object size of Qt PDF's link model");

namespace PdfLinkShim {

namespace {

// The role that carries the QPdfLink of a row: the model's first user role,
// looked up by name in case another build numbers it differently.
int linkRole(const QPdfLinkModel &model)
{
    const QHash<int, QByteArray> roles = model.roleNames();
    for (auto it = roles.cbegin(); it != roles.cend(); ++it) {
        if (it.value() == "link")
            return it.key();
    }
    return Qt::UserRole;
}

} // namespace

QList<PdfSelection::LinkArea> linkAreas(QPdfDocument *document, int page)
{
    QList<PdfSelection::LinkArea> areas;
    if (!document || document->status() != QPdfDocument::Status::Ready || page < 0 || page >= document->pageCount())
        return areas;

    QPdfLinkModel model(nullptr);
    model.setDocument(document);
    model.setPage(page);
    const int role = linkRole(model);
    const int rows = model.rowCount(QModelIndex());
    for (int row = 0; row < rows; ++row) {
        const QVariant value = model.data(model.index(row, 0), role);
        if (!value.canConvert<QPdfLink>())
            continue;
        const QPdfLink link = value.value<QPdfLink>();
        const QList<QRectF> rects = link.rectangles();
        for (const QRectF &rect : rects)
            areas.append({ rect, link.page(), link.location(), link.zoom(), link.url() });
    }
    return areas;
}

} // namespace PdfLinkShim
