#include "modelstandinprogram.h"

#include "testwaits.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QTest>

ModelStandInProgram::~ModelStandInProgram()
{
    // Asks the child to quit, then kills it after five seconds. The second wait collects a killed
    // child and returns at once if it has already ended.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool ModelStandInProgram::start()
{
    // The test programs are built one folder beside the stand-ins.
    const QString program
        = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../support/vellora-model-standin"));
    m_process.setProgram(program);
    m_process.setArguments({ QStringLiteral("--port"), QStringLiteral("0") });
    // Errors go straight to the test's own error stream, so m_output holds standard output only.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start();
    if (!m_process.waitForStarted(10000)) {
        m_error = QStringLiteral("%1 did not start: %2").arg(program, m_process.errorString());
        return false;
    }
    static const QRegularExpression listening(QStringLiteral(R"(Model stand-in on (http://127\.0\.0\.1:\d+/))"));
    const bool said = QTest::qWaitFor(
        [this] {
            readOutput();
            const QRegularExpressionMatch m = listening.match(QString::fromUtf8(m_output));
            if (m.hasMatch())
                m_url = QUrl(m.captured(1));
            // Also ends the wait when the child has exited, which is why the address is checked
            // again below.
            return m_url.isValid() || m_process.state() == QProcess::NotRunning;
        },
        TestWaits::SlowMs);
    if (!said || !m_url.isValid()) {
        m_error = QStringLiteral("%1 did not say where it listens: %2").arg(program, QString::fromUtf8(m_output));
        return false;
    }
    return true;
}

void ModelStandInProgram::readOutput()
{
    // A zero timeout picks up output that has already arrived without blocking, even when no event
    // loop is running.
    m_process.waitForReadyRead(0);
    m_output += m_process.readAllStandardOutput();
}

QStringList ModelStandInProgram::requests()
{
    readOutput();
    QStringList lines;
    for (const QString &line : QString::fromUtf8(m_output).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.startsWith(QLatin1String("POST ")) || line.startsWith(QLatin1String("GET ")))
            lines.append(line.trimmed());
    }
    return lines;
}
