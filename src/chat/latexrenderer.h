#pragma once

#include <QCache>
#include <QHash>
#include <QImage>
#include <QRgb>
#include <QString>

// Turns one LaTeX formula into a transparent image, or a PNG data URL that
// rich text can show. One object per process; when the math kit cannot be
// initialised every request yields nothing and callers show raw LaTeX.
class LatexRenderer
{
public:
    static constexpr QRgb DefaultInk = 0xFF1D1D1D;
    static constexpr int DisplayMode = 1;
    static constexpr int InlineMode = 0;

    static LatexRenderer &instance();

    // Makes the one object look for its resources in folder only. Takes effect
    // when called before the first instance(); a folder without the resources
    // gives the raw-LaTeX fallback.
    static void useResourceFolder(const QString &folder);

    // Reads the math kit's fonts on a pool thread, so that the first formula
    // drawn does not read them on the thread that asks for it (a stream's
    // first formula would hold the window). Does nothing when called again
    // or once the one object exists.
    static void prepare();

    bool initialised() const { return m_initialised; }

    // A null image when nothing can be drawn; failures are cached too.
    QImage renderImage(const QString &formula, int mode, int textSize, QRgb ink);
    // "data:image/png;base64,..." or an empty string.
    QString renderDataUrl(const QString &formula, int mode, int textSize, QRgb ink);

    LatexRenderer(const LatexRenderer &) = delete;
    LatexRenderer &operator=(const LatexRenderer &) = delete;

private:
    LatexRenderer();
    ~LatexRenderer();

    static QString cacheKey(const QString &trimmed, int mode, int textSize, QRgb ink);

    bool m_initialised = false;
    QHash<QString, QImage> m_cache;
    // Data URLs by the same key, costed in KiB and bounded at 32 MiB.
    QCache<QString, QString> m_urlCache { 32 * 1024 };
};
