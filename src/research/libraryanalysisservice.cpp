/*
 * Runs the project-wide analyses through the model, one call at a time, and stores the answers. A
 * press builds a Run, run() stamps it with its context and submits it as a task, or starts it
 * directly when there is no task manager. startCall() then claims m_current and has the message
 * written on a worker thread, sendCall() sends it, and land() checks the answer, applies the run's
 * post step and saves it. Runs that find the slot taken wait in m_waiting, so code that ends a run
 * has to clear the slot first and call pumpQueue() afterwards. Project and user may change between
 * these steps, so the run's context is compared with the store's before the work goes on.
 */
#include "libraryanalysisservice.h"

#include "analysis/analysisstore.h"
#include "analysis/analysisvocabulary.h"
#include "analysis/libraryanalysismerge.h"
#include "analysis/projectprofilecontroller.h"
#include "core/settings.h"
#include "library/projectcontroller.h"
#include "llm/llmclient.h"
#include "llm/structuredcall.h"
#include "research/answeredpapers.h"
#include "research/categoryconcurrentedits.h"
#include "research/categorysystem.h"
#include "research/libraryanalysisprompt.h"
#include "research/libraryanalysisschema.h"
#include "tasks/savedanswer.h"
#include "tasks/taskmanager.h"

#include <QDateTime>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Qt::ISODate writes whole seconds. Two stamps made within the same second are therefore equal,
// which the strict comparison in isOutdated() relies on.
QString nowUtc()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
}

} // namespace

LibraryAnalysisService::LibraryAnalysisService(Settings *settings, AnalysisStore *store, ProjectController *projects,
    ProjectProfileController *profile, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_store(store)
    , m_projects(projects)
    , m_profile(profile)
    , m_reader(settings, store, profile)
    , m_categories(settings, store, &m_reader, [this] { Q_EMIT resultChanged(AnalysisVocabulary::LibraryTaxonomy); })
    , m_holder(settings, this, false)
{
    // A change in the store may bring a result newer than the last words about its kind. Those
    // words are removed first, without a signal of their own, so that the one stateChanged covers
    // both.
    if (store) {
        connect(store, &AnalysisStore::changed, this, [this] {
            dropOutdatedWords();
            Q_EMIT stateChanged();
        });
        // Edits of the category system made at the same time by two members
        // stand together where they touch different categories.
        store->setLibraryResultMerge([](const QString &kind, const QJsonObject &base, const QJsonObject &newer,
                                         const QJsonObject &older, QStringList *lost) -> std::optional<QJsonObject> {
            // An empty optional says that there is no merge for this kind. Only the category
            // system can be put together category by category.
            if (kind != AnalysisVocabulary::LibraryTaxonomy)
                return std::nullopt;
            return CategorySystem::mergeConcurrent(base, newer, older, lost);
        });
    }
    if (projects)
        connect(projects, &ProjectController::currentChanged, this, &LibraryAnalysisService::stateChanged);
    // Whether a run is possible, and whether a result is stale, follow the
    // model configuration too.
    if (settings)
        connect(settings, &Settings::configurationChanged, this, &LibraryAnalysisService::stateChanged);
}

// There is no m_call between runs, nor while a message is still being written. That writing works
// on its own copies of the digests and the extra fields, so it does not need the service to
// outlive it.
LibraryAnalysisService::~LibraryAnalysisService()
{
    if (m_call)
        m_call->cancel();
}

// Decides how runs are started: with a task manager they are submitted and may wait for each
// other, with null they start directly and a press during a call is refused. The resumer is handed
// to the manager and may be called after the service is gone, hence the QPointer; it then answers
// NotNow.
void LibraryAnalysisService::setTasks(TaskManager *tasks)
{
    m_tasks = tasks;
    if (!tasks)
        return;
    connect(tasks, &TaskManager::taskFinished, this, [this](const QString &id) { onTaskFinished(id); });
    QPointer<LibraryAnalysisService> self(this);
    tasks->registerResumer(Tasks::Kind::LibraryAnalysis,
        [self](const QJsonObject &resume) { return self ? self->resumeTask(resume) : Tasks::Resumption::NotNow; });
}

QStringList LibraryAnalysisService::analysisKinds()
{
    using namespace AnalysisVocabulary;
    return { LibraryTaxonomy, LibraryMap, LibraryConsensus, LibraryEvolution, LibraryCoverage, LibraryOpportunities,
        LibraryActions };
}

// ---- state ------------------------------------------------------------------

QString LibraryAnalysisService::currentProjectId() const
{
    return m_store ? m_store->currentProjectId() : QString();
}

// The key of m_taskIds, such as "p1|" followed by the kind. It is built from the run's own kind,
// not its target, so placing new papers and regenerating the category system have separate entries
// although both end up in the same stored result.
QString LibraryAnalysisService::taskKey(const QString &projectId, const QString &kind)
{
    return projectId + u'|' + kind;
}

int LibraryAnalysisService::digestCount() const
{
    return m_reader.countInterpreted();
}

// Leaves out whether a call is in flight, because with a task manager a new run may simply wait.
// canRun() adds that condition for the state shown to the reader.
bool LibraryAnalysisService::canRunNow() const
{
    return m_settings && m_settings->isConfigured() && m_store && m_store->canWrite() && digestCount() >= 2;
}

// m_current is set from startCall() until clearCall(), so this also holds while the message is
// being written and m_call is still null.
bool LibraryAnalysisService::callInFlight() const
{
    return m_current != nullptr;
}

bool LibraryAnalysisService::canRun() const
{
    return canRunNow() && !callInFlight();
}

// The order of the checks makes the last line true. Once no call is in flight, the project is
// writable and a model is configured, the one condition of canRunNow() left to fail is the count
// of two interpreted papers.
QString LibraryAnalysisService::blockedReason() const
{
    if (canRun())
        return {};
    if (callInFlight())
        return tr("A run is in progress.");
    if (const QString reason = editBlockedReason(); !reason.isEmpty())
        return reason;
    if (!m_settings || !m_settings->isConfigured())
        return tr("No model is configured. Add an API key in Settings.");
    return tr("Interpret at least two papers first — everything here is built out of those interpretations.");
}

QString LibraryAnalysisService::editBlockedReason() const
{
    if (m_store && m_store->canWrite())
        return {};
    const QString reason = m_projects ? m_projects->writeBlockedReason() : QString();
    return reason.isEmpty() ? tr("Sign in and pick a project you can write to.") : reason;
}

// Runs wait in one of two places: m_waiting holds finished requests submitted as tasks,
// m_queuedKinds holds bare kinds when there is no task manager. The run in flight is in neither
// and is not counted.
int LibraryAnalysisService::queuedKinds() const
{
    return int(m_queuedKinds.size() + m_waiting.size());
}

// The error is kept together with the context it arose in, and is shown only while that context is
// current. After a switch of project or user it reads as empty without having been cleared.
QString LibraryAnalysisService::lastError() const
{
    const JobContext now = m_store ? m_store->context() : JobContext();
    return m_lastErrorContext.isCurrentIn(now) ? m_lastError : QString();
}

void LibraryAnalysisService::setLastError(const QString &text)
{
    setLastError(text, m_store ? m_store->context() : JobContext());
}

void LibraryAnalysisService::setLastError(const QString &text, const JobContext &context)
{
    if (m_lastError == text && m_lastErrorContext == context)
        return;
    m_lastError = text;
    m_lastErrorContext = context;
    Q_EMIT stateChanged();
}

// The user is part of the key, so words about one account's runs do not show up for another
// account in the same project.
QString LibraryAnalysisService::wordKey(const JobContext &context, const QString &kind)
{
    return context.userId() + u'|' + context.projectId() + u'|' + kind;
}

// Filed under the target kind: a failed placement of new papers speaks on the tab of the category
// system, where its answer would have landed.
void LibraryAnalysisService::setRunWord(const Run &run, const QString &text, bool failed)
{
    if (m_runWords.set(wordKey(run.context, run.targetKind), { text, failed, nowUtc() }))
        Q_EMIT stateChanged();
}

LastRunWords::Word LibraryAnalysisService::shownWord(const QString &kind) const
{
    const LastRunWords::Word word = m_runWords.word(wordKey(m_store ? m_store->context() : JobContext(), kind));
    return isOutdated(kind, word) ? LastRunWords::Word() : word;
}

// A word is outdated once a result was generated after it. With a word said at 10:00:05, a result
// of 10:00:06 hides it, while one of 10:00:05 does not. That equality matters in land(), which
// stamps the result just before it sets the word about it. When either time is missing or
// unreadable, the word stays.
bool LibraryAnalysisService::isOutdated(const QString &kind, const LastRunWords::Word &word) const
{
    if (word.text.isEmpty())
        return false;
    const QDateTime said = QDateTime::fromString(word.at, Qt::ISODate);
    const QDateTime made = QDateTime::fromString(generatedAtOf(kind), Qt::ISODate);
    return said.isValid() && made.isValid() && made > said;
}

// Covers the current user and project alone and sends no signal, so the caller has to. shownWord()
// hides outdated words as well; this removes them from m_runWords.
void LibraryAnalysisService::dropOutdatedWords()
{
    const JobContext now = m_store ? m_store->context() : JobContext();
    for (const QString &kind : analysisKinds()) {
        const QString key = wordKey(now, kind);
        if (isOutdated(kind, m_runWords.word(key)))
            m_runWords.set(key, {});
    }
}

QString LibraryAnalysisService::errorOf(const QString &kind) const
{
    return shownWord(kind).text;
}

void LibraryAnalysisService::dismissError(const QString &kind)
{
    if (m_runWords.set(wordKey(m_store ? m_store->context() : JobContext(), kind), {}))
        Q_EMIT stateChanged();
}

// Words that accompany a stored answer have failed set to false, so a kind with a mere shortfall
// is not listed here although errorOf() returns its text.
QStringList LibraryAnalysisService::failedKinds() const
{
    QStringList kinds;
    for (const QString &kind : analysisKinds()) {
        if (shownWord(kind).failed)
            kinds << kind;
    }
    return kinds;
}

QString LibraryAnalysisService::currentInputHash() const
{
    return m_reader.currentInputHash();
}

// ---- readers ----------------------------------------------------------------

QVariantMap LibraryAnalysisService::result(const QString &kind) const
{
    return m_reader.result(kind);
}

bool LibraryAnalysisService::has(const QString &kind) const
{
    return m_reader.has(kind);
}

QString LibraryAnalysisService::authorOf(const QString &kind) const
{
    return m_reader.authorOf(kind);
}

QString LibraryAnalysisService::updatedAtOf(const QString &kind) const
{
    return m_reader.updatedAtOf(kind);
}

int LibraryAnalysisService::paperCountOf(const QString &kind) const
{
    return m_reader.paperCountOf(kind);
}

QString LibraryAnalysisService::restoredByOf(const QString &kind) const
{
    return m_reader.restoredByOf(kind);
}

QString LibraryAnalysisService::restoredAtOf(const QString &kind) const
{
    return m_reader.restoredAtOf(kind);
}

QString LibraryAnalysisService::editedByOf(const QString &kind) const
{
    return m_reader.editedByOf(kind);
}

QString LibraryAnalysisService::editedAtOf(const QString &kind) const
{
    return m_reader.editedAtOf(kind);
}

bool LibraryAnalysisService::isStale(const QString &kind) const
{
    return m_reader.isStale(kind);
}

QString LibraryAnalysisService::staleCause(const QString &kind) const
{
    return m_reader.staleCause(kind);
}

QVariantList LibraryAnalysisService::history(const QString &kind) const
{
    return m_reader.history(kind);
}

// Two cases: when the version carries a list of lost names, the edits were merged and just those
// changes gave way; without the list the whole version was replaced. No replaced version of the
// reader's own gives an empty notice.
QString LibraryAnalysisService::replacedNotice(const QString &kind) const
{
    const QVariantMap version = m_reader.replacedOwnVersion(kind);
    if (version.isEmpty())
        return {};
    QString by = version.value(QString(LibraryAnalysisMerge::ReplacedByKey)).toString();
    if (by.isEmpty())
        by = tr("another member");
    QStringList lost = version.value(QString(LibraryAnalysisMerge::LostKey)).toStringList();
    if (!lost.isEmpty()) {
        for (QString &name : lost)
            name = u'“' + name + u'”';
        // Both values go into one arg() call, which fills the places in a single pass. With two
        // chained calls, a category named "Growth %2" would have the member's name written into
        // it.
        return tr("Your changes to %1 did not stand: %2 changed the same at the same time, later. Your version is "
                  "under Earlier versions (⋯).")
            .arg(lost.join(u", "_s), by);
    }
    return tr("Your version was replaced: %1 generated this at the same time, later. Yours is under Earlier "
              "versions (⋯).")
        .arg(by);
}

bool LibraryAnalysisService::restoreVersion(const QString &kind, int index)
{
    return m_store && m_store->restoreLibraryVersion(kind, QString(), index);
}

QString LibraryAnalysisService::titleOf(const QString &kind) const
{
    return AnalysisVocabulary::libraryAnalysisTitle(kind);
}

QString LibraryAnalysisService::paperTitle(const QString &paperId) const
{
    return m_reader.paperTitle(paperId);
}

QVariantList LibraryAnalysisService::categoryPapers(const QString &categoryId) const
{
    return m_reader.categoryPapers(categoryId);
}

QStringList LibraryAnalysisService::unclassifiedPapers() const
{
    return m_reader.unclassifiedPapers();
}

// ---- runs -------------------------------------------------------------------

void LibraryAnalysisService::generate(const QString &kind)
{
    whenPapersRead([this, kind] {
        std::optional<Digests> digests;
        if (generate(kind, digests))
            Q_EMIT stateChanged();
    });
}

// Runs the callback before returning if few or no interpretations are left to decode, otherwise
// later, and not at all if the project or user changed in between. A caller must therefore put
// whatever depends on the run, signals included, into the callback.
void LibraryAnalysisService::whenPapersRead(std::function<void()> then)
{
    if (!m_store || !m_store->hasManyUndecoded(AnalysisVocabulary::KindQuick))
        return then();
    // Asked for the project and the reader of the press, or not at all.
    m_store->whenInterpretationsReady(this, [this, asked = m_store->context(), then = std::move(then)] {
        if (m_store && asked.isCurrentIn(m_store->context()))
            then();
    });
}

// Returns true only when a task was submitted, which tells the caller to announce the change.
// False covers refusals and also a call started directly, since startCall() sends its own signal.
// The digests are filled by the first kind that needs them and reused by those after it.
bool LibraryAnalysisService::generate(const QString &kind, std::optional<Digests> &digests)
{
    if (callInFlight() && !m_tasks)
        return false;
    if (!canRunNow()) {
        setLastError(m_reader.countInterpreted() >= 2
                ? tr("No model is configured, or this project is read-only.")
                : tr("Interpret at least two papers first — everything here is built out of those interpretations."));
        return false;
    }

    auto request = std::make_shared<Run>();
    request->kind = kind;
    request->targetKind = kind;
    // In generateAll() the first kind starts the building and the other six get a copy of the same
    // future, so the text is built once for seven runs.
    if (!digests)
        digests = buildDigests(m_reader.interpretedPapers());
    request->digests = *digests;
    // The fixed categories are used twice: here they are sent along as a request to the model, and
    // when the answer lands the post step merges it with the system as it is by then. The merge
    // does not depend on the model having obeyed the instruction.
    if (kind == AnalysisVocabulary::LibraryTaxonomy) {
        const QJsonObject system = m_reader.currentCategorySystem();
        const QJsonArray fixed = CategorySystem::fixedCategories(system);
        if (!fixed.isEmpty())
            request->extra = QJsonObject {
                { "categoriesTheReaderHasFixed"_L1, fixed },
                { "instruction"_L1,
                    u"Keep these categories exactly as they are, under the same names, and fit the papers around them."_s }
            };
        // The answer names her categories as they were sent: a rename while
        // the run waits or works must not make them strangers to it.
        request->post = [this, sent = CategorySystem::fixedCategoryIds(system)](const QJsonObject &answer) {
            return Landing { mergeRegeneratedTaxonomy(answer, sent), {} };
        };
    }
    return run(request);
}

// Records without a result are dropped first, so the count can be lower than the number of papers
// passed in, and a list with nothing left gives an empty Digests that run() refuses. The worker
// thread gets its own copy of the records; the titles are kept for checking the answer against the
// papers sent.
LibraryAnalysisService::Digests LibraryAnalysisService::buildDigests(QList<AnalysisRecord> papers)
{
    papers.removeIf([](const AnalysisRecord &record) { return record.result.isEmpty(); });
    if (papers.isEmpty())
        return {};
    QHash<QString, QString> titles;
    titles.reserve(papers.size());
    for (const AnalysisRecord &record : std::as_const(papers))
        titles.insert(record.paperId, record.title);
    return Digests { int(papers.size()), QtConcurrent::run(&LibraryAnalysisReader::digestsOf, papers), titles };
}

void LibraryAnalysisService::generateAll()
{
    whenPapersRead([this] {
        if (m_tasks) {
            // The seven are asked on the same papers at the same moment, and
            // announced once.
            std::optional<Digests> digests;
            for (const QString &kind : analysisKinds())
                generate(kind, digests);
        } else {
            // Replaces the list rather than adding to it, so a second press starts again with the
            // full set instead of queuing kinds twice. If a call is in flight, pumpQueue() gets to
            // the list when that call ends.
            m_queuedKinds = analysisKinds();
            if (!callInFlight())
                pumpQueue();
        }
        Q_EMIT stateChanged();
    });
}

// Returns true only if a task was submitted. Without a task manager the call starts right here and
// the result is still false, because startCall() has already announced the change.
bool LibraryAnalysisService::run(const RunPtr &request)
{
    if (request->digests.count == 0) {
        // Nothing was submitted for this request, so no task of it has to end.
        setLastError(tr("There is nothing to work from yet."));
        return false;
    }
    // The number stored with the result is that of the papers it covers. A regeneration covers
    // what it was sent; classifyNewPapers() sets a higher number beforehand, which must not be
    // overwritten here.
    if (request->paperCount == 0)
        request->paperCount = request->digests.count;
    request->model = m_settings ? m_settings->model() : QString();
    // The hash, the profile and the context are taken now rather than when the call goes out. A
    // run may wait behind others, and its answer is stored under what held when it was asked.
    request->inputHash = m_reader.inputHashWith(request->model);
    request->askedOn = m_reader.askedOn();
    request->profileBlock = m_profile ? m_profile->profilePromptBlock() : QString();
    request->context = m_store ? m_store->context() : JobContext();
    request->projectId = request->context.projectId();
    if (!m_tasks) {
        startCall(request);
        return false;
    }

    TaskSpec spec;
    spec.kind = Tasks::Kind::LibraryAnalysis;
    spec.title = request->kind == LibraryAnalysisPrompt::KindClassify
        ? tr("Place new papers")
        : AnalysisVocabulary::libraryAnalysisTitle(request->kind);
    spec.projectId = request->projectId;
    // The kind is part of the key, so different kinds can be submitted side by side in one
    // project, while a second run of the same kind gets an empty id below.
    spec.exclusiveKey = u"library_analysis|"_s + request->projectId + u'|' + request->kind;
    spec.group = u"llm"_s;
    spec.steps = 1;
    // What the answer will be stored under, the account that asked, and the
    // version it replaces: a resume tells by them whether the answer landed.
    spec.resume = QJsonObject {
        { "projectId"_L1, request->projectId },
        { "kind"_L1, request->kind },
        { "userId"_L1, request->context.userId() },
        { "inputHash"_L1, request->inputHash },
        { Tasks::ReplacesKey, generatedAtOf(request->targetKind) },
    };

    QPointer<LibraryAnalysisService> self(this);
    // The start is put off to the event loop because the task id is known only after submit()
    // returns. If the manager started the task inside submit(), onTaskStarted() would otherwise
    // see an empty id on both sides of its comparison, let the run through, and the task could not
    // be reported on. The cancel callback reads the id from the shared request for the same
    // reason.
    const QString id = m_tasks->submit(
        spec,
        [self, request] {
            if (self)
                QTimer::singleShot(0, self, [self, request] { self->onTaskStarted(request); });
        },
        [self, request] {
            if (self)
                self->cancelRun(request->taskId);
        });
    if (id.isEmpty())
        return false; // this kind already runs in this project
    request->taskId = id;
    m_taskIds.insert(taskKey(request->projectId, request->kind), id);
    return true;
}

void LibraryAnalysisService::onTaskStarted(const RunPtr &request)
{
    const QString key = taskKey(request->projectId, request->kind);
    // Compares the ids instead of asking whether an entry exists: after a cancel, a newer run of
    // the same kind may hold this key, and the old start must not pass for it.
    if (m_taskIds.value(key) != request->taskId)
        return; // ended meanwhile
    if (!m_store || !request->context.isCurrentIn(m_store->context())) {
        cancelTask(*request);
        Q_EMIT stateChanged();
        return;
    }
    startCall(request);
}

// Takes the single slot or joins m_waiting. m_current is set before the message is written, so
// that a second run cannot start during the writing. The last error of the same context is cleared
// once the run really begins, not while it waits.
void LibraryAnalysisService::startCall(const RunPtr &request)
{
    if (callInFlight()) {
        m_waiting.append(request);
        Q_EMIT stateChanged();
        return;
    }
    setLastError(QString(), request->context);
    m_current = request;
    m_runningKind = request->kind;
    if (m_tasks && !request->taskId.isEmpty()) {
        m_tasks->setProgress(request->taskId, 0, 1);
        m_tasks->setNote(request->taskId, tr("reading %1 interpretations").arg(request->digests.count));
    }
    Q_EMIT stateChanged();

    // The digests of a large project come to megabytes of text.
    auto *written = new QFutureWatcher<QString>(this);
    // m_request names the watcher whose message is still wanted. If the run is canceled and
    // another starts, it points to the newer watcher, and the old one does no more than delete
    // itself when it finishes. Until then the old object exists, so the two addresses cannot
    // coincide.
    m_request = written;
    connect(written, &QFutureWatcherBase::finished, this, [this, written, request] {
        written->deleteLater();
        if (m_request != written)
            return; // the run ended meanwhile
        m_request = nullptr;
        sendCall(request, written->result());
    });
    // The future is set after the connection, so that a message finished very quickly does not
    // have its signal missed. The wait for the digests happens inside the worker, which keeps the
    // interface responsive.
    written->setFuture(QtConcurrent::run([digests = request->digests.built, extra = request->extra] {
        return LibraryAnalysisPrompt::libraryAnalysisUserMessage(digests.result(), extra);
    }));
}

// Turns the written message into the structured call. The context is checked again because time
// has passed since startCall(). If it no longer fits, the slot is freed before pumpQueue(), which
// does nothing while a call counts as in flight.
void LibraryAnalysisService::sendCall(const RunPtr &request, const QString &userText)
{
    if (!m_store || !request->context.isCurrentIn(m_store->context())) {
        // Another project or user became current while it was written.
        clearCall();
        cancelTask(*request);
        Q_EMIT stateChanged();
        pumpQueue();
        return;
    }
    m_client = m_holder.get();

    StructuredCallSpec spec;
    const QString language
        = LibraryAnalysisPrompt::outputLanguageName(m_settings ? m_settings->targetLang() : QString());
    spec.system = LibraryAnalysisPrompt::libraryAnalysisSystemPrompt(request->kind, language, request->profileBlock);
    spec.user = userText;
    spec.schema = LibraryAnalysisSchema::libraryAnalysisSchema(request->kind);
    spec.toolName = u"emit_analysis"_s;
    spec.toolDescription = u"Return the analysis."_s;
    spec.temperature = 0.15;
    spec.maxTokens = m_settings ? m_settings->analysisMaxTokens() : spec.maxTokens;
    // Of an answer and an example of the form, the answer names the papers.
    spec.isAnswer = [sent = sentOf(*request)](const QJsonObject &object) {
        return AnsweredPapers::check(object, sent).matched > 0;
    };

    m_call = StructuredCall::start(m_client, spec, this);
    connect(m_call, &StructuredCall::succeeded, this, &LibraryAnalysisService::onCallSucceeded);
    connect(m_call, &StructuredCall::failed, this, &LibraryAnalysisService::onCallFailed);
}

// Frees the slot and nothing more: it neither stops a running call nor ends its task. Whoever
// wants the call stopped has to cancel it before, as m_call is forgotten here. A message still
// being written is discarded when it finishes, since m_request no longer matches.
void LibraryAnalysisService::clearCall()
{
    m_call = nullptr;
    m_request = nullptr;
    m_current.reset();
    m_runningKind.clear();
}

void LibraryAnalysisService::onCallSucceeded(const QJsonObject &answer)
{
    // The shared pointer is copied before clearCall() resets m_current, which may be the last
    // other holder of the run. Clearing comes first so that the slot is free when pumpQueue() is
    // reached.
    const RunPtr request = m_current;
    clearCall();
    if (!request)
        return;

    if (!m_store || !request->context.isCurrentIn(m_store->context())) {
        // The answer belongs to a project (or a user) that is no longer
        // current. What it is merged with is read from the current project,
        // so it is dropped rather than stored into the wrong one.
        cancelTask(*request);
    } else {
        land(*request, answer);
    }
    Q_EMIT stateChanged();
    pumpQueue();
}

AnsweredPapers::Sent LibraryAnalysisService::sentOf(const Run &request)
{
    return AnsweredPapers::Sent { request.digests.titles, request.notSent };
}

// Ends the run in each of its branches, through finishTask(). The caller must have made sure that
// the run's context is current, because the post step reads the current category system. A save
// that fails ends the run as a failure and no resultChanged is sent.
void LibraryAnalysisService::land(const Run &request, const QJsonObject &answer)
{
    // Only papers the run was asked about are stored, each once; a name that
    // matches none of them, or several, is left out and said.
    const AnsweredPapers::Checked checked = AnsweredPapers::check(answer, sentOf(request));
    QStringList notes;
    if (checked.leftOut > 0)
        notes << tr("%n paper(s) named in the answer are not in this project and were left out.", nullptr,
            checked.leftOut);
    if (checked.unclear > 0)
        notes << tr("%n paper(s) named in the answer could not be told apart from other papers of this project and "
                    "were left out.",
            nullptr, checked.unclear);
    if (checked.matched == 0
        && (!notes.isEmpty() || AnsweredPapers::listsPapers(LibraryAnalysisSchema::libraryAnalysisSchema(request.kind)))) {
        // Which sentence is used depends on the two counts. With 3 left out and 0 unclear, the
        // first names the 3. With 2 left out and 1 unclear, both notes are joined and followed by
        // "Nothing was stored." With 0 and 0, the answer named no paper although the form for this
        // kind lists papers.
        QString error;
        if (checked.unclear == 0 && checked.leftOut > 0)
            error = tr("The answer names %n paper(s), none of them in this project, so nothing was stored.", nullptr,
                checked.leftOut);
        else if (checked.unclear > 0)
            error = notes.join(u' ') + u' ' + tr("Nothing was stored.");
        else
            error = tr("The answer names none of the papers it was sent, so nothing was stored.");
        finishTask(request, false, error);
        return;
    }
    const QString leftOut = notes.join(u' ');

    // Without a post step the checked answer is stored as it is. With one, the stored object may
    // be a whole category system, and an empty object means that nothing is to be saved.
    const Landing landing = request.post ? request.post(checked.answer) : Landing { checked.answer, {} };
    QStringList said;
    for (const QString &text : { landing.shortfall, leftOut }) {
        if (!text.isEmpty())
            said << text;
    }
    const QString shortfall = said.join(u' ');
    QJsonObject stored = landing.stored;
    // Something missing counts as a failure only if there is also nothing to store. Otherwise the
    // same text becomes a note on a successful run.
    if (stored.isEmpty() && !shortfall.isEmpty()) {
        finishTask(request, false, shortfall);
        return;
    }
    if (stored.isEmpty()) {
        finishTask(request, false, tr("The model returned nothing usable."));
        return;
    }
    // This stamp is what isOutdated() compares with the words about a run, and what resumeTask()
    // uses to tell a new result from the one the run was to replace.
    stored.insert("generatedAt"_L1, nowUtc());
    stored.insert(LibraryAnalysisReader::AskedOnKey, request.askedOn);
    const bool saved = m_store
        && m_store->saveLibraryAnalysis(request.context, request.targetKind, QString(), stored, request.model,
            request.inputHash, request.paperCount);
    if (!saved) {
        const QString error = tr("The result could not be stored: this project can no longer be written to.");
        finishTask(request, false, error);
        return;
    }
    // This has to come before setRunWord() below: on success finishTask() sets an empty word for
    // the kind, which would wipe out the shortfall if the two were swapped.
    finishTask(request, true, QString(), shortfall);
    // Said on its tab like a failure, but the run stored its answer.
    setRunWord(request, shortfall, false);
    Q_EMIT resultChanged(request.targetKind);
}

void LibraryAnalysisService::onCallFailed(const QString &error)
{
    const RunPtr request = m_current;
    clearCall();
    if (!request)
        return;
    finishTask(*request, false, error);
    Q_EMIT stateChanged();
    pumpQueue();
}

// The word on the tab is set even without a task manager, and the task is ended only if there is
// one. A note is passed on for successful runs alone; on failure the error says what happened.
void LibraryAnalysisService::finishTask(const Run &request, bool ok, const QString &error, const QString &note)
{
    // One run's failure stays on its own tab while the others run.
    setRunWord(request, ok ? QString() : error, !ok);
    if (!m_tasks || request.taskId.isEmpty())
        return;
    // The entry goes before the manager is told, so that a taskFinished signal arriving from
    // finish() finds nothing left to do in onTaskFinished(). The id is compared so that the entry
    // of a newer run under the same key survives.
    const QString key = taskKey(request.projectId, request.kind);
    if (m_taskIds.value(key) == request.taskId)
        m_taskIds.remove(key);
    if (ok && !note.isEmpty())
        m_tasks->finishWithNote(request.taskId, note);
    else
        m_tasks->finish(request.taskId, ok, error);
}

// Sets no word on the tab: these runs end because the reader moved to another project or account,
// not because something failed.
void LibraryAnalysisService::cancelTask(const Run &request)
{
    if (!m_tasks || request.taskId.isEmpty())
        return;
    const QString key = taskKey(request.projectId, request.kind);
    if (m_taskIds.value(key) == request.taskId)
        m_taskIds.remove(key);
    m_tasks->markCanceled(request.taskId);
}

// Starts the next run if the slot is free and has to be called wherever a run ends. Finished
// requests go before queued kinds, and those whose context is no longer current are canceled and
// skipped. Each turn takes one entry off a list, so the loop comes to an end.
void LibraryAnalysisService::pumpQueue()
{
    while (!callInFlight()) {
        if (!m_waiting.isEmpty()) {
            const RunPtr next = m_waiting.takeFirst();
            if (!m_store || !next->context.isCurrentIn(m_store->context())) {
                cancelTask(*next);
                Q_EMIT stateChanged();
                continue;
            }
            startCall(next);
            return;
        }
        if (m_queuedKinds.isEmpty())
            return;
        // If the kind is refused, the slot stays free and the loop moves on to the next, so one
        // refusal does not hold up the rest. If a call starts, the loop condition ends it.
        generate(m_queuedKinds.takeFirst());
        Q_EMIT stateChanged();
    }
}

// Both lists are emptied before any task is marked, so that a pumpQueue() reached from a callback
// finds nothing to start. The id table is swapped out as well, which also keeps the loop apart
// from handlers that would erase entries from it.
void LibraryAnalysisService::cancel()
{
    m_queuedKinds.clear();
    m_waiting.clear();
    const QHash<QString, QString> ids = std::exchange(m_taskIds, {});
    if (m_tasks) {
        for (const QString &id : ids)
            m_tasks->markCanceled(id);
    }
    if (callInFlight()) {
        if (m_call)
            m_call->cancel();
        clearCall();
    }
    Q_EMIT stateChanged();
}

// Ends one task wherever it stands: waiting, in flight, or submitted but not yet started. The
// other runs go on, and pumpQueue() gives them the slot if this one held it.
void LibraryAnalysisService::cancelRun(const QString &taskId)
{
    // Runs started without a task have an empty id, so an empty argument would match those.
    if (taskId.isEmpty())
        return;
    m_waiting.removeIf([&taskId](const RunPtr &r) { return r->taskId == taskId; });
    if (m_current && m_current->taskId == taskId) {
        if (m_call)
            m_call->cancel();
        clearCall();
    }
    for (auto it = m_taskIds.begin(); it != m_taskIds.end(); ++it) {
        if (it.value() == taskId) {
            m_taskIds.erase(it);
            break;
        }
    }
    if (m_tasks)
        m_tasks->markCanceled(taskId);
    Q_EMIT stateChanged();
    pumpQueue();
}

// The manager's signal also brings ids that are not ours, and these match nothing. An id still in
// the table belongs to a task that did not end through finishTask() or cancelTask(), so its entry
// and its waiting request are removed here.
void LibraryAnalysisService::onTaskFinished(const QString &id)
{
    if (id.isEmpty())
        return;
    for (auto it = m_taskIds.begin(); it != m_taskIds.end(); ++it) {
        if (it.value() != id)
            continue;
        m_taskIds.erase(it);
        m_waiting.removeIf([&id](const RunPtr &r) { return r->taskId == id; });
        Q_EMIT stateChanged();
        return;
    }
}

// Asks again for a run from the fields that run() saved in its task. NotNow is the answer whenever
// a condition does not hold at this moment, such as another project being open; AlreadyDone means
// the stored result is the one that was asked for.
Tasks::Resumption LibraryAnalysisService::resumeTask(const QJsonObject &resume)
{
    const QString projectId = resume.value("projectId"_L1).toString();
    const QString kind = resume.value("kind"_L1).toString();
    if (projectId.isEmpty() || projectId != currentProjectId())
        return Tasks::Resumption::NotNow;
    const bool known = kind == LibraryAnalysisPrompt::KindClassify || analysisKinds().contains(kind);
    if (!known || m_taskIds.contains(taskKey(projectId, kind)))
        return Tasks::Resumption::NotNow;
    // The answer may have been stored in the moment before the program
    // ended, after the last word about its task. An entry that does not say
    // what it was asked on was asked on what a run now would be.
    const QString target = kind == LibraryAnalysisPrompt::KindClassify ? AnalysisVocabulary::LibraryTaxonomy : kind;
    const AnalysisRecord saved = m_store ? m_store->libraryAnalysis(target, QString()) : AnalysisRecord();
    const QString asked = resume.value("inputHash"_L1).toString(m_reader.currentInputHash());
    // The hash alone would not do: a rerun on unchanged papers has the same hash as the version it
    // was to replace. The time of generation tells the two apart.
    if (saved.valid && saved.inputHash == asked
        && Tasks::isSavedSinceAsked(generatedAtOf(target), resume.value(Tasks::ReplacesKey).toString()))
        return Tasks::Resumption::AlreadyDone;
    // Another account's work is not bought in her name.
    const QString asker = resume.value("userId"_L1).toString();
    if (!asker.isEmpty() && (!m_store || asker != m_store->context().userId()))
        return Tasks::Resumption::NotNow;
    if (!canRunNow())
        return Tasks::Resumption::NotNow;
    if (kind == LibraryAnalysisPrompt::KindClassify)
        classifyNewPapers();
    else
        generate(kind);
    // generate() returns nothing here and may put the run off until the interpretations are read.
    // The entry that run() makes in m_taskIds is the evidence that a task has been submitted.
    return m_taskIds.contains(taskKey(projectId, kind)) ? Tasks::Resumption::Resumed : Tasks::Resumption::NotNow;
}

// Empty when no valid result is stored. isOutdated() then finds no valid time and keeps the word.
QString LibraryAnalysisService::generatedAtOf(const QString &kind) const
{
    if (!m_store)
        return {};
    const AnalysisRecord saved = m_store->libraryAnalysis(kind, QString());
    return saved.valid ? saved.result.value("generatedAt"_L1).toString() : QString();
}

// ---- the category system ----------------------------------------------------

QJsonObject LibraryAnalysisService::mergeRegeneratedTaxonomy(
    const QJsonObject &regenerated, const QHash<QString, QString> &sentFixed) const
{
    // Read when the answer arrives, so that edits made meanwhile are kept.
    return CategorySystem::mergeRegenerated(m_reader.currentCategorySystem(), regenerated, nowUtc(), sentFixed);
}

// This and the edits that follow are carried out by m_categories. The constructor gave it a
// callback that emits resultChanged for the category system, so nothing is emitted here.
void LibraryAnalysisService::renameCategory(const QString &categoryId, const QString &name)
{
    m_categories.renameCategory(categoryId, name);
}

void LibraryAnalysisService::setCategoryLocked(const QString &categoryId, bool locked)
{
    m_categories.setCategoryLocked(categoryId, locked);
}

void LibraryAnalysisService::setCategoryConfirmed(const QString &categoryId, bool confirmed)
{
    m_categories.setCategoryConfirmed(categoryId, confirmed);
}

void LibraryAnalysisService::mergeCategories(const QString &intoId, const QString &fromId)
{
    m_categories.mergeCategories(intoId, fromId);
}

QString LibraryAnalysisService::splitCategory(
    const QString &categoryId, const QString &newName, const QStringList &paperIds)
{
    return m_categories.splitCategory(categoryId, newName, paperIds);
}

QString LibraryAnalysisService::addCategory(const QString &dimension, const QString &name)
{
    return m_categories.addCategory(dimension, name);
}

void LibraryAnalysisService::removeCategory(const QString &categoryId)
{
    m_categories.removeCategory(categoryId);
}

void LibraryAnalysisService::assignPaper(const QString &paperId, const QString &categoryId, bool on)
{
    m_categories.assignPaper(paperId, categoryId, on);
}

// Sends just the papers without a category, together with the categories they may go into. The
// checks run from what the reader can do first to what the setup lacks, each with its own message.
// canRunNow() is not asked, so a single new paper is enough.
void LibraryAnalysisService::classifyNewPapers()
{
    if (callInFlight() && !m_tasks)
        return;
    const QJsonObject system = m_reader.currentCategorySystem();
    if (system.isEmpty()) {
        setLastError(tr("Generate the category system first."));
        return;
    }
    const QStringList unclassified = unclassifiedPapers();
    if (unclassified.isEmpty()) {
        setLastError(tr("Every interpreted paper is already placed."));
        return;
    }
    const QJsonArray offered = CategorySystem::offeredCategories(system);
    if (offered.isEmpty()) {
        setLastError(tr("No categories to place them into yet."));
        return;
    }
    if (!m_settings || !m_settings->isConfigured() || !m_store->canWrite()) {
        setLastError(tr("No model is configured, or this project is read-only."));
        return;
    }

    auto request = std::make_shared<Run>();
    request->kind = LibraryAnalysisPrompt::KindClassify;
    request->targetKind = AnalysisVocabulary::LibraryTaxonomy;
    const QSet<QString> wanted(unclassified.cbegin(), unclassified.cend());
    QSet<QString> sent;
    QList<AnalysisRecord> papers;
    for (const AnalysisRecord &record : m_reader.interpretedPapers()) {
        // Placed, the system covers the papers it held and those sent now:
        // every interpreted paper, as a regeneration now would.
        ++request->paperCount;
        if (!wanted.contains(record.paperId)) {
            request->notSent.insert(record.paperId);
            continue;
        }
        papers.append(record);
        sent.insert(record.paperId);
    }
    // With 40 interpreted papers of which 3 are unplaced, the digests hold at most those 3,
    // notSent holds the other 37, and paperCount is 40.
    request->digests = buildDigests(papers);
    // The names as they were sent, by id. They let the placement recognize a category that was
    // renamed while the run was under way, and name one that was deleted.
    QHash<QString, QString> offeredNames;
    for (const QJsonValue &category : offered)
        offeredNames.insert(category["id"_L1].toString(), category["name"_L1].toString());
    request->extra = QJsonObject { { "existingCategories"_L1, offered } };
    request->post
        = [this, sent, offeredNames](const QJsonObject &answer) { return placeNewPapers(answer, sent, offeredNames); };
    if (run(request))
        Q_EMIT stateChanged();
}

LibraryAnalysisService::Landing LibraryAnalysisService::placeNewPapers(
    const QJsonObject &answer, const QSet<QString> &sent, const QHash<QString, QString> &offered) const
{
    // Read when the answer arrives, so that edits made meanwhile are kept:
    // a paper she placed by hand stays where she put it, and one no longer
    // interpreted is not placed.
    const QJsonObject system = m_reader.currentCategorySystem();
    const QStringList unclassified = m_reader.unclassifiedPapers();
    QSet<QString> papers;
    // Narrows the papers to those that were sent and are still unplaced. If A, B and C were sent
    // and B was placed by hand meanwhile, A and C remain, and what the answer says about B has no
    // effect.
    for (const QString &paperId : unclassified) {
        if (sent.contains(paperId))
            papers.insert(paperId);
    }
    const CategorySystem::Placement placement = CategorySystem::applyPlacements(system, answer, papers, offered);
    QStringList said;
    for (const CategorySystem::Placement::Unplaced &paper : placement.unplaced)
        said << tr("“%1” could not be placed: the category “%2” was deleted meanwhile.")
                    .arg(paperTitle(paper.paperId), paper.categoryName);
    if (placement.unknownCategories > 0)
        said << tr("%n category name(s) in the answer match no category of this project and were left out.", nullptr,
            placement.unknownCategories);
    // If papers is empty, the reader has placed them all herself meanwhile. That is no failure,
    // and the system goes on to be stored.
    Landing landing { placement.system, said.join(u' ') };
    // A placement that placed none of the papers still to place did nothing
    // it was asked: nothing is stored, and the run fails saying why.
    if (placement.placed == 0 && !papers.isEmpty()) {
        // The empty object together with a text is what makes land() fail the run with that text
        // as its error.
        landing.stored = {};
        said.prepend(tr("No paper was placed."));
        // With neither a deleted category nor an unknown name to report, there is no detail to
        // give and a general sentence stands in. Otherwise the details follow the opening "No
        // paper was placed."
        landing.shortfall = placement.unplaced.isEmpty() && placement.unknownCategories == 0
            ? tr("The model placed none of the papers it was asked to place.")
            : said.join(u' ');
    }
    return landing;
}
