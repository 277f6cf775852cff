#pragma once

#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class AnalysisStore;
class LibraryAnalysisReader;
class Settings;

// The reader's edits of the current project's category system. Each one
// applies the change to a copy of the stored system and stores it when it
// applied and changed something; an edit that does not apply, or that would
// store the system unchanged, stores nothing and reports nothing. A stored
// edit keeps the stamp of the version it edits (its paper count, model and
// input hash, who made it when) and is stamped as the reader's edit.
class CategoryEditor
{
public:
    // `saved` is called after each edit that was stored.
    CategoryEditor(
        Settings *settings, AnalysisStore *store, const LibraryAnalysisReader *reader, std::function<void()> saved);

    void renameCategory(const QString &categoryId, const QString &name);
    void setCategoryLocked(const QString &categoryId, bool locked);
    void setCategoryConfirmed(const QString &categoryId, bool confirmed);
    void mergeCategories(const QString &intoId, const QString &fromId);
    void removeCategory(const QString &categoryId);
    void assignPaper(const QString &paperId, const QString &categoryId, bool on);
    // Adding and splitting answer why a typed name was refused, empty once stored.
    QString splitCategory(const QString &categoryId, const QString &newName, const QStringList &paperIds);
    QString addCategory(const QString &dimension, const QString &name);

private:
    enum class Edit { Done, Refused, NotSaved };
    Edit edit(const std::function<bool(QJsonObject &)> &change);
    bool save(const QJsonObject &system);
    // The sentence for a refused add or split of the typed name.
    static QString errorFor(Edit result, const QString &name);

    QPointer<Settings> m_settings;
    QPointer<AnalysisStore> m_store;
    const LibraryAnalysisReader *m_reader;
    std::function<void()> m_saved;
};
