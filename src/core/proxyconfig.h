#pragma once

#include <QList>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QUrl>

#include <functional>
#include <memory>

// Asks the system for its proxy once per run, in the background, and answers
// every proxy question of every network request from that one answer: the
// system's lookup can take seconds and Qt would otherwise ask it on the GUI
// thread for each request.
namespace ProxyConfig {

// What asks the system; QNetworkProxyFactory::systemProxyForQuery by default.
using Lookup = std::function<QList<QNetworkProxy>(const QNetworkProxyQuery &)>;

// Asked about instead of the server when the server address is not valid.
inline constexpr char probeUrl[] = "https://www.qt.io";

// How long the first caller waits for the system before the run goes direct.
inline constexpr int answerTimeoutMs = 3000;

// The address the lookup asks about.
QUrl lookupUrl(const QUrl &serverUrl);

// Installs the application-wide factory and starts the lookup on the global
// thread pool; returns at once. An empty lookup means the system's.
void install(const QUrl &serverUrl, Lookup lookup = {});

} // namespace ProxyConfig

// The application proxy factory: every query gets a copy of the one cached
// answer, waiting at most ProxyConfig::answerTimeoutMs for it.
class CachedSystemProxyFactory : public QNetworkProxyFactory
{
public:
    CachedSystemProxyFactory();
    ~CachedSystemProxyFactory() override;

    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query = QNetworkProxyQuery()) override;

    // The answer state, shared with the lookup job: Qt deletes the factory
    // when another one replaces it, and a late answer must not touch freed
    // memory.
    struct Answer;
    std::shared_ptr<Answer> answer() const { return m_answer; }

private:
    std::shared_ptr<Answer> m_answer;
};

// The background job: asks the system and hands the answer to the factory's
// state unless a caller already gave up waiting.
void systemProxyLookup(const std::shared_ptr<CachedSystemProxyFactory::Answer> &answer, const QNetworkProxyQuery &query,
    const ProxyConfig::Lookup &lookup);
