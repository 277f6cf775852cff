#pragma once

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

class AnalysisStore;

// The project's research profile: nine short texts the members write about
// their work, offered to the screens and, as one prompt block and its hash,
// to the interpretation services. Holds nothing itself: every read goes to
// the store, so a project switch, a sign-in or a collaborator's synced edit
// shows at once.
class ProjectProfileController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantMap profile READ profile NOTIFY changed)
    Q_PROPERTY(bool hasProfile READ hasProfile NOTIFY changed)
    Q_PROPERTY(bool canEdit READ canEdit NOTIFY changed)
    Q_PROPERTY(QString summary READ summary NOTIFY changed)
    Q_PROPERTY(QString updatedAt READ updatedAt NOTIFY changed)
    Q_PROPERTY(QString updatedByEmail READ updatedByEmail NOTIFY changed)

public:
    explicit ProjectProfileController(AnalysisStore *store, QObject *parent = nullptr);

    QVariantMap profile() const;
    bool hasProfile() const;
    bool canEdit() const;
    QString summary() const;
    QString updatedAt() const;
    QString updatedByEmail() const;

    // False, storing nothing, when the reader may not write in the project.
    Q_INVOKABLE bool save(const QVariantMap &fields);
    // A form opens on the project current now, for the reader signed in now,
    // and keeps to them whatever becomes current later: {"projectId",
    // "userId"}, handed back to the calls below.
    Q_INVOKABLE QVariantMap formContext() const;
    // The form's project's profile: the nine keys as `profile` has them, and
    // "updatedByEmail".
    Q_INVOKABLE QVariantMap profileIn(const QString &projectId, const QString &userId) const;
    // What the form may do now: "edit", else why not: "noProject",
    // "signedOut" (its reader is not the one signed in), "gone" (the project
    // is no longer one of hers) or "viewOnly".
    Q_INVOKABLE QString formAccess(const QString &projectId, const QString &userId) const;
    // Stores the fields a form changed since it opened (trimmed) over the
    // profile of the form's project as it is now, never into another one;
    // loaded holds what the form showed of them. What another member stored
    // meanwhile in a field the form changed is kept under "Edits not saved".
    // Keys other than the nine are ignored.
    Q_INVOKABLE bool saveChanges(
        const QVariantMap &changed, const QVariantMap &loaded, const QString &projectId, const QString &userId);
    Q_INVOKABLE bool clearProfile();
    Q_INVOKABLE QStringList fieldNames() const;

    // The profile as it goes into model prompts; empty when no field has text.
    QString profilePromptBlock() const;
    // The first 12 hexadecimal digits of the block's SHA-1, or "none".
    QString profileHash() const;

Q_SIGNALS:
    void changed();

private:
    QJsonObject stored() const;

    QPointer<AnalysisStore> m_store;
};
