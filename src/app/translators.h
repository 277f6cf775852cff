#pragma once

#include <QString>
#include <QTranslator>

// The program's catalogue and Qt's base translations, installed for the
// interface language the reader chose (empty: the system's language).
class Translators
{
public:
    Translators() = default;
    ~Translators();

    // Removes both translators and installs them again for uiLanguage.
    // Returns the catalogue chosen: "zh_CN" or "en".
    QString install(const QString &uiLanguage);

private:
    void removeBoth();

    QTranslator m_app;
    QTranslator m_qtBase;
};
