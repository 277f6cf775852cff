#include "qmlwarningguard.h"

#include <QMutex>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

QtMessageHandler s_previous = nullptr;
QMutex s_mutex;
QStringList s_stray;
QList<QRegularExpression> s_tolerated;

bool fromQml(const QMessageLogContext &context, const QString &message)
{
    const QLatin1String category(context.category ? context.category : "");
    if (category == QLatin1String("qml") || category == QLatin1String("js")
        || category.startsWith(QLatin1String("qt.qml")))
        return true;
    const QLatin1String file(context.file ? context.file : "");
    if (file.endsWith(QLatin1String(".qml")) || file.endsWith(QLatin1String(".js")))
        return true;
    // Engine errors name the QML file and line they come from.
    static const QRegularExpression located(QStringLiteral(R"(\.(qml|js):\d+)"));
    return located.match(message).hasMatch();
}

void report(const QString &message, const char *file, int line)
{
    for (const QRegularExpression &pattern : std::as_const(s_tolerated)) {
        if (pattern.match(message).hasMatch())
            return;
    }
    if (QTest::currentTestFunction()) {
        const QByteArray text = "QML warning: " + message.toUtf8();
        QTest::qFail(text.constData(), file, line);
        return;
    }
    QMutexLocker lock(&s_mutex);
    s_stray.append(message);
}

void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (s_previous)
        s_previous(type, context, message);
    if (type == QtDebugMsg || type == QtInfoMsg || !fromQml(context, message))
        return;
    report(message, context.file ? context.file : __FILE__, context.file ? context.line : __LINE__);
}

} // namespace

void QmlWarningGuard::install(QQmlEngine *engine)
{
    // Qt's page image, and the program's own page worker, draw on a worker
    // thread and report a page of a document closed (or still locked)
    // meanwhile as an error: a paper a test closes at its end may still have
    // pages on their way.
    static const bool pdfDecodeRace = [] {
        tolerate(QRegularExpression(
            QStringLiteral(R"(PdfPageImage: Error decoding: .*\.pdf: Unable to read image data$)")));
        tolerate(QRegularExpression(QStringLiteral(R"(QQuickImage\*: the document of this page was closed$)")));
        return true;
    }();
    Q_UNUSED(pdfDecodeRace)
    QObject::connect(engine, &QQmlEngine::warnings, engine, [](const QList<QQmlError> &warnings) {
        for (const QQmlError &warning : warnings)
            report(warning.toString(), __FILE__, __LINE__);
    });
    // QtTest puts its own handler in place once the engine exists; this one
    // goes in front of it as soon as events run, before any test function.
    QTimer::singleShot(0, engine, [] {
        const QtMessageHandler replaced = qInstallMessageHandler(handle);
        if (replaced != handle)
            s_previous = replaced;
    });
}

void QmlWarningGuard::tolerate(const QRegularExpression &pattern)
{
    s_tolerated.append(pattern);
}

QStringList QmlWarningGuard::strayWarnings()
{
    QMutexLocker lock(&s_mutex);
    return s_stray;
}

void QmlWarningGuard::finish()
{
    const QStringList stray = strayWarnings();
    if (stray.isEmpty())
        return;
    std::fprintf(stderr, "FAIL: %lld QML warning(s) outside the test functions:\n", qlonglong(stray.size()));
    for (const QString &line : stray)
        std::fprintf(stderr, "  %s\n", qPrintable(line));
    std::fflush(stderr);
    // Quick Test has already fixed its exit status; this one must win.
    std::_Exit(1);
}
