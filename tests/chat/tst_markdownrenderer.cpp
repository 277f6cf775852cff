#include "chat/markdownrenderer.h"
#include <QTest>
class TestMarkdownRenderer : public QObject { Q_OBJECT private Q_SLOTS: void dump(); };
void TestMarkdownRenderer::dump() {
    MarkdownRenderer r;
    QFile f(qEnvironmentVariable("MD_IN"));
    if (!f.open(QIODevice::ReadOnly)) return;
    const QStringList parts = QString::fromUtf8(f.readAll()).split(QStringLiteral("\n=====\n"));
    for (const QString &p : parts) { printf("----- IN:\n%s\n----- OUT:\n%s", qPrintable(p), qPrintable(r.toHtml(p))); }
}
QTEST_MAIN(TestMarkdownRenderer)
#include "tst_markdownrenderer.moc"
