#pragma once

#include "core/livenotice.h"
#include "library/jobcontext.h"
#include "library/libraryrecords.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <array>
#include <functional>
#include <utility>

class AuthController;
class BlockCache;
class LibraryDb;
class PaperController;
class ProjectController;
class Settings;
class SyncEngine;
class TranslationService;

// Shares the open paper's paragraph split and the reader's own translations
// within the current project as "paper_data" objects, one per (project,
// paper, kind, author), and takes the project's shared work back in when a
// paper's caches open, after a sync that moved objects and after a change of
// project: a split only where the reader has none of their own, translations
// only for entries the cache lacks. Until the reader's account is known the
// project's work is taken in all the same, credited to nobody ("shared in this
// project"); once it is, the reader's own becomes hers and a collaborator's
// carries their name. The reader's own split in the project that this machine
// never showed is not written over by a split made here: it is taken in and
// shown instead, and the split made here is listed under "Edits not saved";
// one this machine shared itself, its answer lost, is her older work and
// gives way to the split made since. Where the paper's file cannot tell what
// this machine saw, the newer split stands and the other is listed. Another
// account's split on this profile is never shared, yielded or listed as the
// reader's.
// Sharing needs a writable project and the sharing option; restoring needs
// only a current project, so viewers and readers who do not share still
// receive shared work. Work made or opened
// while it could not be shared is held back, and goes out once sharing
// becomes possible, after that project's shared work of the paper is taken
// in; work shared already never follows the reader into another project.
class PaperSyncService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool sharing READ isSharing NOTIFY stateChanged)
    Q_PROPERTY(QString blocksOrigin READ blocksOrigin NOTIFY stateChanged)
    Q_PROPERTY(QString blocksOriginLabel READ blocksOriginLabel NOTIFY stateChanged)
    // The label names who split the paper; false while the reader's account
    // is not known, the label then saying only that it is shared.
    Q_PROPERTY(bool blocksOriginNamed READ isBlocksOriginNamed NOTIFY stateChanged)
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)

public:
    enum class Kind { Blocks, Translations };

    // A burst of changes of one kind is shared at once, then at most once per interval.
    static constexpr int ShareIntervalMs = 15000;
    // Encoded payloads above this many characters stay on this machine.
    static constexpr qsizetype MaxSharedChars = 4 * 1024 * 1024;

    PaperSyncService(LibraryDb *db, ProjectController *projects, SyncEngine *sync, AuthController *auth,
        PaperController *paper, TranslationService *translation, Settings *settings, QObject *parent = nullptr);

    bool isSharing() const;
    QString blocksOrigin() const { return m_blocksOrigin; }
    QString blocksOriginLabel() const { return m_blocksOriginLabel; }
    bool isBlocksOriginNamed() const { return m_blocksOriginNamed; }
    QString notice() const { return m_notice.text(); }
    Q_INVOKABLE void dismissNotice();

    // The name-based id every machine of one author agrees on.
    static QString paperDataId(
        const QString &projectId, const QString &paperId, const QString &kind, const QString &userId);
    static QString kindName(Kind kind);

    // The server's push limit in bytes; the sync engine's by default. Tests
    // without a server give their own.
    void setPushLimitSource(std::function<qint64()> source) { m_pushLimit = std::move(source); }
    void setShareIntervalMs(int ms);

public Q_SLOTS:
    // Shares at once what still waits for its interval; called when a cache
    // leaves its paper and when the program quits.
    void flushPendingShares();

Q_SIGNALS:
    void stateChanged();
    void noticeChanged();

private:
    struct Throttle
    {
        bool pending = false;
        // The project, user and paper the waiting share was made for.
        JobContext context;
        QTimer timer;
        // The paper whose work of this kind was made or opened while it
        // could not be shared, and has not been shared since; empty when none.
        QString heldBack;
    };

    // Sharing
    Throttle &throttle(Kind kind) { return m_throttles[size_t(kind)]; }
    void onContentChanged(Kind kind);
    void onThrottleTimeout(Kind kind);
    // Plans a share of the open paper's work of that kind at the end of the
    // interval, as when the paper's cache has just become ready; where it
    // cannot be shared now, the work is held back instead.
    void markPending(Kind kind);
    void holdBack(Kind kind, const QString &paperId);
    // The project, the user, the role or the sharing option may have
    // changed: shares waiting for a project or user left go there, a project
    // switched to is taken in, and where sharing has just become possible
    // the work held back goes out, after that project's work is taken in.
    void followContext();
    void flushKind(Kind kind);
    QString cachedPaperId(Kind kind) const;
    // The project and user a change made now is shared for.
    JobContext shareContext() const;
    bool isSharingIn(const JobContext &context) const;
    bool shareKind(Kind kind, const JobContext &context);
    // One look and the share built on it; nothing when the object changed
    // between the two and the share is to look again.
    std::optional<bool> shareKindOnce(Kind kind, const JobContext &context);
    // The reader's own object of that kind of the context's paper, as the
    // store holds it now.
    std::optional<SyncObject> lookAtOwn(Kind kind, const JobContext &context) const;
    // The revision written, empty when nothing was; moved when the object is
    // no longer what was seen, and nothing was written.
    struct Shared
    {
        QString rev;
        bool moved = false;
    };
    Shared shareObject(Kind kind, const JobContext &context, const QString &paperId, const QJsonObject &payload, int n,
        const std::optional<SyncObject> &seen);
    QJsonObject sharedData(Kind kind, const JobContext &context, const QString &paperId, const QString &encoded, int n,
        const QString &updatedAt) const;
    // Before the split held here is shared over the reader's own in the
    // project: where the project holds a version this machine never showed,
    // that one is taken in and shown, and the split here, where it holds work
    // the project lacks, is listed under "Edits not saved". True when it was.
    bool yieldToUnseenOwnSplit(const JobContext &context, const std::optional<SyncObject> &own);
    // The split is one set-aside entry of the object already.
    bool isListed(const JobContext &context, const QString &objectId, const QJsonArray &split) const;
    // Lists the split held here under "Edits not saved", as the reader's
    // split of the object that lost to lostTo. False, and said, when the
    // store could not keep it.
    bool listSplitHere(
        const BlockCache &cache, const JobContext &context, const QString &objectId, const QJsonObject &lostTo);
    // The split held is the reader's of the context, or made while no
    // account was known; an earlier version's of nobody known is not.
    static bool isReadersSplit(const BlockCache &cache, const JobContext &context);
    // Forgets the shares of the split held that the project's answered copy
    // has replaced.
    void settleOwnShares(BlockCache &cache, const JobContext &context, const std::optional<SyncObject> &own);
    // The split a "paper_data" object holds was shared from this machine
    // under its author's account.
    bool isSharedFromHere(const QJsonObject &split) const;
    qint64 pushLimitBytes() const;
    // Kept as how to say it, not as what was said, so that a notice on
    // screen follows a switch of the interface language. `about` names the
    // project and paper the notice speaks of: it is shown only while both
    // are, and goes once another paper is shown or another project is open.
    void setNotice(std::function<QString()> text, const JobContext &about = {});
    void dropNoticeAboutAnotherPaper();
    QString shownPaperId() const;

    // Restoring
    void onPaperCacheReady(const QString &paperId);
    void onTranslationCacheReady(const QString &paperId);
    void restoreAfterSync();
    void refreshBlocksOrigin();
    bool restoreBlocks(const QString &paperId);
    int restoreTranslations(const QString &paperId);
    int adoptTranslationRow(const PaperDataIndexRow &row, bool own);
    QJsonObject loadPayload(const PaperDataIndexRow &row) const;
    // Collaborator also while the reader is not known: the object is then
    // credited to nobody.
    enum class Authorship { Own, Collaborator, Forged };
    Authorship authorshipOf(const PaperDataIndexRow &row) const;
    QString currentProjectId() const;
    QString currentUserId() const;
    // Whose a shared object is can be told: the signed-in account is known.
    bool readerKnown() const;
    QString collaboratorLabel(const PaperDataIndexRow &row) const;

    QPointer<LibraryDb> m_db;
    QPointer<ProjectController> m_projects;
    QPointer<SyncEngine> m_sync;
    QPointer<AuthController> m_auth;
    QPointer<PaperController> m_paper;
    QPointer<TranslationService> m_translation;
    QPointer<Settings> m_settings;
    std::function<qint64()> m_pushLimit;

    std::array<Throttle, 2> m_throttles;
    // The project and user that sharing was last found possible for; empty
    // while it is not.
    JobContext m_sharingOpenFor;
    // The project that was current, and the reader's account as known, when
    // the context was last followed.
    QString m_followedProject;
    QString m_followedReader;
    // Set while a cache takes in shared work: what it took in was made
    // elsewhere, and is not work held back here.
    bool m_takingIn = false;
    QString m_blocksOrigin;
    QString m_blocksOriginLabel;
    bool m_blocksOriginNamed = true;
    LiveNotice m_notice;
    JobContext m_noticeAbout;
    // What the notice on screen says was taken in of the paper's
    // translations: restores in quick succession (a pull that lands in
    // slices while the account is named) add up instead of each saying only
    // its own part. Gone with the notice it belongs to.
    struct TranslationsTakenIn
    {
        JobContext about;
        int restored = 0;
        int pickedUp = 0;
    };
    TranslationsTakenIn m_translationsTakenIn;
    // The paper of the last translation cache that became ready, and the
    // translation objects (id -> updatedAt and count of entries) already
    // offered to it.
    QString m_translationPaperId;
    QHash<QString, std::pair<QString, int>> m_adoptedTranslations;
};
