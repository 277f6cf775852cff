#pragma once

#include "accountserverstandin.h"
#include "library/apiclient.h"
#include "memorysecretstore.h"
#include "testwaits.h"

#include <QJsonArray>
#include <QSettings>
#include <QTest>

#include <memory>

// Helpers of the sharing tests: accounts and projects made on the account
// server stand-in, and a session that the next AuthController resumes.
namespace SharingFixture {

// One request through a fresh client holding the user's access token;
// answers the body, or an empty document when the request failed.
inline QJsonDocument requestAs(AccountServerStandIn &server, const QString &userId, const QByteArray &method,
    const QString &path, const QJsonObject &body = {})
{
    ApiClient api;
    api.setBaseUrl(server.baseUrl());
    api.setAccessToken(server.issueTokens(userId).first);
    bool done = false;
    QJsonDocument answer;
    const auto callback = [&](bool ok, int, const QJsonDocument &doc) {
        done = true;
        if (ok)
            answer = doc;
    };
    if (method == "POST")
        api.post(path, body, callback, false);
    else
        api.get(path, callback, false);
    if (!QTest::qWaitFor([&] { return done; }, TestWaits::SlowMs))
        return {};
    return answer;
}

// A project owned by ownerId, with the given members (e-mail, role).
inline QString createProject(
    AccountServerStandIn &server, const QString &ownerId, const QList<QPair<QString, QString>> &members = {})
{
    const QString id = requestAs(server, ownerId, "POST", QStringLiteral("/projects"),
        QJsonObject { { QStringLiteral("name"), QStringLiteral("Sleep and memory") } })
                           .object()
                           .value(QStringLiteral("id"))
                           .toString();
    for (const auto &[email, role] : members) {
        requestAs(server, ownerId, "POST", QStringLiteral("/projects/%1/members").arg(id),
            QJsonObject { { QStringLiteral("email"), email }, { QStringLiteral("role"), role } });
    }
    return id;
}

// The next AuthController constructed resumes a session of this user.
inline void resumeSessionOf(AccountServerStandIn &server, MemorySecretStore::Vault &vault, const QString &userId)
{
    vault.storeBound(QStringLiteral("server/refreshToken"), server.issueTokens(userId).second,
        SecretStore::originOf(server.baseUrl()));
    QSettings settings;
    settings.setValue(QStringLiteral("server/url"), server.baseUrl());
    settings.setValue(QStringLiteral("server/sessionActive"), true);
    settings.sync();
}

} // namespace SharingFixture
