#pragma once

#include <QObject>
#include <QTemporaryDir>
#include <QVariantMap>

#include <memory>

class AccountServerStandIn;
class AnalysisExporter;
class BrowserStandIn;
class QQmlContext;
struct SignedInLibrary;

// What the interpretation screen tests cannot do from QML: a project store
// of their own with a real research profile and a real exporter over it,
// signed in against the account server stand-in, as an editor or a viewer.
// It puts `profile`, `projects` and `exporter` of that store into the
// engine's context, in place of the signed-out ones of the program.
class InterpretationHelper : public QObject
{
    Q_OBJECT

public:
    explicit InterpretationHelper(QQmlContext *context, QObject *parent = nullptr);
    ~InterpretationHelper() override;

    // Signs in and creates a project the user owns; true once it is current.
    Q_INVOKABLE bool signInWithProject(const QString &email, const QString &project);
    // The owner saves a profile and adds the viewer; then the viewer, on a
    // machine of their own, has the project open.
    Q_INVOKABLE bool becomeViewerOf(const QVariantMap &ownersProfile, const QString &viewerEmail);
    // Leaves no project current, and makes the one left current again.
    Q_INVOKABLE void leaveProject();
    Q_INVOKABLE void returnToProject();
    // Stores the reader's own quick interpretation of a paper.
    Q_INVOKABLE bool storeQuick(const QString &paperId, const QVariantMap &result, const QString &title);
    Q_INVOKABLE QString fileUrl(const QString &name) const;
    // A two-column paper of that many pages, as a file URL.
    Q_INVOKABLE QString writePdf(const QString &name, int pages) const;
    // Where pictures of the screens go; empty unless asked for by
    // VELLORA_SHOT_DIR.
    Q_INVOKABLE QString shotFolder() const;
    Q_INVOKABLE QString readFile(const QString &url) const;

private:
    void publish();
    void dropLibrary();

    QQmlContext *m_context;
    std::unique_ptr<AccountServerStandIn> m_server;
    std::unique_ptr<BrowserStandIn> m_browser;
    std::unique_ptr<SignedInLibrary> m_lib;
    std::unique_ptr<AnalysisExporter> m_exporter;
    QTemporaryDir m_dir;
    QString m_folder;
    QString m_leftProject;
    int m_libraries = 0;
};
