/*
 * Picks one of two catalogues and swaps the installed translators to match. English needs no
 * translator, since the texts in the code are English, so that path only removes what was there.
 */
#include "app/translators.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>

Translators::~Translators()
{
    removeBoth();
}

// Qt ignores a translator that is not installed, so this also works before the first install.
void Translators::removeBoth()
{
    QCoreApplication::removeTranslator(&m_app);
    QCoreApplication::removeTranslator(&m_qtBase);
}

QString Translators::install(const QString &uiLanguage)
{
    const QLocale locale = uiLanguage.isEmpty() ? QLocale::system() : QLocale(uiLanguage);
    // Must come before the early return: it is what brings the interface back from Chinese to
    // English.
    removeBoth();
    // The script and country do not matter: zh_TW also gets zh_CN, while de gets en.
    const bool chinese = locale.language() == QLocale::Chinese;
    const QString catalogue = chinese ? QStringLiteral("zh_CN") : QStringLiteral("en");
    const QString setting
        = uiLanguage.isEmpty() ? QStringLiteral("system=%1").arg(QLocale::system().name()) : uiLanguage;
    qInfo("UI language: %s (setting: %s)", qUtf8Printable(catalogue), qUtf8Printable(setting));
    if (!chinese)
        return catalogue;

    const QLocale simplified(QStringLiteral("zh_CN"));
    if (m_app.load(simplified, QStringLiteral("vellora"), QStringLiteral("_"), QStringLiteral(":/i18n")))
        QCoreApplication::installTranslator(&m_app);

    const QString appDir = QCoreApplication::applicationDirPath();
    const QStringList folders{QLibraryInfo::path(QLibraryInfo::TranslationsPath),
                              appDir + QStringLiteral("/translations"),
                              appDir + QStringLiteral("/../Resources/translations")};
    // The first file that loads wins, with qtbase tried before qt in each folder.
    for (const QString &folder : folders) {
        for (const QString &base : {QStringLiteral("qtbase"), QStringLiteral("qt")}) {
            if (m_qtBase.load(simplified, base, QStringLiteral("_"), folder)) {
                QCoreApplication::installTranslator(&m_qtBase);
                return catalogue;
            }
        }
    }
    qWarning("No Qt base translations found for \"zh_CN\" - standard buttons stay English");
    return catalogue;
}
