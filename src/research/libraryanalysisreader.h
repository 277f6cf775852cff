#pragma once

#include "analysis/analysisrecord.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

class AnalysisStore;
class ProjectProfileController;
class Settings;

// What the project-wide analyses of the current project read: the stored
// results of each kind, the papers' titles and digests, and what every
// analysis is built from. The pane asks these at every change, so what has
// to be worked out from the whole project is kept for the store revision it
// was worked out for.
class LibraryAnalysisReader
{
public:
    LibraryAnalysisReader(Settings *settings, AnalysisStore *store, ProjectProfileController *profile);

    // The key of a stored result that holds what its run was asked on
    // ({"papers": the interpretations' digest, "profile": the profile's
    // hash}): what changed after that is not in it.
    static constexpr QLatin1StringView AskedOnKey { "askedOn" };

    QVariantMap result(const QString &kind) const;
    bool has(const QString &kind) const;
    // Who made the current version and when: for a version put back from
    // the history, its maker, not who put it back.
    QString authorOf(const QString &kind) const;
    QString updatedAtOf(const QString &kind) const;
    // Who put the current version back from the history, and when; empty
    // for a version stored as it was made.
    QString restoredByOf(const QString &kind) const;
    QString restoredAtOf(const QString &kind) const;
    // Who edited the current version last, and when; empty for a version
    // stored as it was made.
    QString editedByOf(const QString &kind) const;
    QString editedAtOf(const QString &kind) const;
    // -1 when not known: a version put back from an older history.
    int paperCountOf(const QString &kind) const;
    bool isStale(const QString &kind) const;
    // What changed since a stale result was asked for, as the pane names it:
    // "papers" when the interpretations differ, else "profile" when the
    // research profile does, else "model" when only the model differs from
    // the one it was written with. Empty when the result is not stale.
    QString staleCause(const QString &kind) const;
    QVariantList history(const QString &kind) const;
    // The reader's own version that one written at the same time by someone
    // else replaced, while that one is current: its history entry as
    // history() gives it, with "index" its place there; empty when none.
    QVariantMap replacedOwnVersion(const QString &kind) const;
    // The title of the paper's quick interpretation, "(untitled)" when that
    // has none, "Unknown paper" when the project has no such interpretation.
    QString paperTitle(const QString &paperId) const;

    // The number of interpreted papers, and the interpretations of those
    // that have a result.
    int countInterpreted() const;
    QList<AnalysisRecord> interpretedPapers() const;
    // The papers' digests as the model reads them. Reads nothing else, so it
    // may run on a worker thread.
    static QJsonArray digestsOf(const QList<AnalysisRecord> &papers);
    // The project's quick interpretations (who wrote which when), the prompt
    // version, the research profile and the model.
    QString currentInputHash() const;
    // The same, with another model in place of the one set now.
    QString inputHashWith(const QString &model) const;
    // What a run asked now is asked on, as a stored result keeps it.
    QJsonObject askedOn() const;

    QJsonObject currentCategorySystem() const;
    // The papers of one category, each with its title.
    QVariantList categoryPapers(const QString &categoryId) const;
    // The interpreted papers no category holds, but for those the reader
    // took out of one.
    QStringList unclassifiedPapers() const;

private:
    // The input hash the record was made on; empty when not known.
    static QString builtOn(const AnalysisRecord &record);

    QPointer<Settings> m_settings;
    QPointer<AnalysisStore> m_store;
    QPointer<ProjectProfileController> m_profile;
    // The hash of the interpretation index, for the store revision it was
    // taken of.
    QString papersDigest() const;
    mutable QString m_indexDigest;
    mutable quint64 m_indexDigestRevision = 0;
    mutable bool m_indexDigestValid = false;
    // The interpreted papers no category holds, for the store revision they
    // were worked out for.
    mutable QStringList m_unclassified;
    mutable quint64 m_unclassifiedRevision = 0;
    mutable bool m_unclassifiedValid = false;
};
