/*
 * Applies the reader's single edits to the category system and stores the result. Each public edit
 * wraps one CategorySystem function in a lambda and passes it to edit(), which runs it on a copy
 * of the system as the reader object gives it then, and hands a changed copy to save(). Splitting
 * and adding also turn the outcome into a sentence through errorFor().
 */
#include "categoryeditor.h"

#include "analysis/analysisstore.h"
#include "analysis/analysisvocabulary.h"
#include "core/settings.h"
#include "research/categorysystem.h"
#include "research/libraryanalysisreader.h"

#include <QCoreApplication>

CategoryEditor::CategoryEditor(
    Settings *settings, AnalysisStore *store, const LibraryAnalysisReader *reader, std::function<void()> saved)
    : m_settings(settings)
    , m_store(store)
    , m_reader(reader)
    , m_saved(std::move(saved))
{ }

bool CategoryEditor::save(const QJsonObject &system)
{
    // A QPointer reads as null once the store is destroyed, and the edit then ends as NotSaved.
    // m_reader is a plain pointer, so it has to outlive this object.
    if (!m_store)
        return false;
    // The version edited keeps what it was made over, so an edit never
    // changes whether the taxonomy counts as stale; the first category she
    // adds makes a system over the papers interpreted now.
    if (!m_store->saveLibraryEdit(m_store->context(), AnalysisVocabulary::LibraryTaxonomy, QString(), system,
            m_settings ? m_settings->model() : QString(), m_reader->currentInputHash(), m_reader->countInterpreted()))
        return false;
    // Reached only when the store accepted the version; an empty callback is allowed.
    if (m_saved)
        m_saved();
    return true;
}

CategoryEditor::Edit CategoryEditor::edit(const std::function<bool(QJsonObject &)> &change)
{
    const QJsonObject current = m_reader->currentCategorySystem();
    QJsonObject edited = current;
    // When the change answers false, the copy is dropped with whatever was done to it. One that
    // applies but leaves the system equal is Done without a new version.
    if (!change(edited))
        return Edit::Refused;
    if (edited != current && !save(edited))
        return Edit::NotSaved;
    return Edit::Done;
}

// Refused is worded as a name already taken, so a caller has to rule out other reasons before it
// calls edit().
QString CategoryEditor::errorFor(Edit result, const QString &name)
{
    switch (result) {
    case Edit::Done:
        return {};
    case Edit::Refused:
        // The sentences belong with the service the screen calls.
        return QCoreApplication::translate(
            "LibraryAnalysisService", "There is already a category named “%1” here. Pick another name.")
            .arg(name.trimmed());
    case Edit::NotSaved:
        return QCoreApplication::translate("LibraryAnalysisService",
            "The category system could not be saved. Check that you can still write to this project.");
    }
    // Only a value outside the enum gets here. The switch has no default, so a compiler can warn
    // about an outcome added without its sentence.
    return {};
}

void CategoryEditor::renameCategory(const QString &categoryId, const QString &name)
{
    edit([&](QJsonObject &s) { return CategorySystem::renameCategory(s, categoryId, name); });
}

void CategoryEditor::setCategoryLocked(const QString &categoryId, bool locked)
{
    edit([&](QJsonObject &s) { return CategorySystem::setCategoryLocked(s, categoryId, locked); });
}

void CategoryEditor::setCategoryConfirmed(const QString &categoryId, bool confirmed)
{
    edit([&](QJsonObject &s) { return CategorySystem::setCategoryConfirmed(s, categoryId, confirmed); });
}

void CategoryEditor::mergeCategories(const QString &intoId, const QString &fromId)
{
    edit([&](QJsonObject &s) { return CategorySystem::mergeCategories(s, intoId, fromId); });
}

void CategoryEditor::removeCategory(const QString &categoryId)
{
    edit([&](QJsonObject &s) { return CategorySystem::removeCategory(s, categoryId); });
}

void CategoryEditor::assignPaper(const QString &paperId, const QString &categoryId, bool on)
{
    edit([&](QJsonObject &s) { return CategorySystem::assignPaper(s, paperId, categoryId, on); });
}

QString CategoryEditor::splitCategory(const QString &categoryId, const QString &newName, const QStringList &paperIds)
{
    // The dialog sends a name and at least one paper that moves; what is left
    // to refuse is a name the dimension already has.
    return errorFor(
        edit([&](QJsonObject &s) { return CategorySystem::splitCategory(s, categoryId, newName, paperIds); }), newName);
}

QString CategoryEditor::addCategory(const QString &dimension, const QString &name)
{
    // Caught before edit(), as a refusal there would tell the reader that a blank name already
    // exists.
    if (name.trimmed().isEmpty())
        return QCoreApplication::translate("LibraryAnalysisService", "Type a name for the category.");
    return errorFor(edit([&](QJsonObject &s) { return CategorySystem::addCategory(s, dimension, name); }), name);
}
