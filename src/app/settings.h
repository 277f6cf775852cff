/*
 * Holds the options in memory and tells QML and C++ listeners of changes through signals. The
 * setters store the new value before they emit, so a slot that calls the getter already sees it.
 * Setting a value that is already held emits nothing.
 */
#pragma once

#include <QObject>

// The one configuration object. This first version carries only the options
// the task queue and the translation runs read; the full set of options,
// their persistence and the API keys follow.
class Settings : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int translationConcurrency READ translationConcurrency WRITE setTranslationConcurrency NOTIFY
                   translationConcurrencyChanged)
    Q_PROPERTY(int analysisMaxTokens READ analysisMaxTokens WRITE setAnalysisMaxTokens NOTIFY analysisConfigChanged)
    Q_PROPERTY(int analysisConcurrency READ analysisConcurrency WRITE setAnalysisConcurrency NOTIFY
                   analysisConfigChanged)

public:
    explicit Settings(QObject *parent = nullptr);

    int translationConcurrency() const { return m_translationConcurrency; }
    void setTranslationConcurrency(int value);
    int analysisMaxTokens() const { return m_analysisMaxTokens; }
    void setAnalysisMaxTokens(int value);
    int analysisConcurrency() const { return m_analysisConcurrency; }
    void setAnalysisConcurrency(int value);

    int configGeneration() const { return m_configGeneration; }

    QString updateManifestUrl() const { return m_updateManifestUrl; }
    void setUpdateManifestUrl(const QString &url)
    {
        if (url == m_updateManifestUrl)
            return;
        m_updateManifestUrl = url;
        Q_EMIT updateManifestUrlChanged();
    }

Q_SIGNALS:
    void configurationChanged();
    void translationConcurrencyChanged();
    // Shared by the token limit and the analysis concurrency, so a listener must read both to
    // learn which one changed.
    void analysisConfigChanged();
    void translationConfigChanged();
    void updateManifestUrlChanged();

private:
    // Defaults do not pass through the setters, so they must lie within the ranges by themselves:
    // 1 to 16 here, 512 to 131072 and 1 to 8 below.
    int m_translationConcurrency = 2;
    int m_analysisMaxTokens = 8192;
    int m_analysisConcurrency = 2;
    int m_configGeneration = 0;
    QString m_updateManifestUrl;
};
