#pragma once

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace TexFixture {

enum class Folder { Made, NoDejaVuFonts, Failed };

// Makes `folder` a math resource folder whose fonts are not installed: its
// symbol table (that of `resourceDir`) names a family no font database has,
// and only the DejaVu files copied into its own font folder can be used.
inline Folder makeFolderWithOwnFonts(const QString &resourceDir, const QString &folder, const QStringList &fontFiles)
{
    QFile original(resourceDir + QStringLiteral("/symbols.xml"));
    if (!original.open(QIODevice::ReadOnly))
        return Folder::Failed;
    QString table = QString::fromUtf8(original.readAll());
    table.replace(QRegularExpression(QStringLiteral("family=\"[^\"]*\"")), QStringLiteral("family=\"No Such Font\""));
    table.replace(QRegularExpression(QStringLiteral("<fonts dir=\"[^\"]*\"")), QStringLiteral("<fonts dir=\"fonts\""));
    if (!QDir(folder).mkpath(QStringLiteral("fonts")))
        return Folder::Failed;
    QFile copy(folder + QStringLiteral("/symbols.xml"));
    if (!copy.open(QIODevice::WriteOnly) || copy.write(table.toUtf8()) < 0)
        return Folder::Failed;
    QFile marker(folder + QStringLiteral("/.clatexmath-res_root"));
    if (!marker.open(QIODevice::WriteOnly))
        return Folder::Failed;
    for (const QString &file : fontFiles) {
        const QString source = QStringLiteral("/usr/share/fonts/truetype/dejavu/") + file;
        if (!QFile::exists(source))
            return Folder::NoDejaVuFonts;
        if (!QFile::copy(source, folder + QStringLiteral("/fonts/") + file))
            return Folder::Failed;
    }
    return Folder::Made;
}

} // namespace TexFixture
