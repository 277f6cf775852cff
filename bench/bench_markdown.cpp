// Times MarkdownRenderer::toHtml on a long chat reply (about 20 KB, 10 display
// formulas, 3 fenced code blocks) once the formula images are cached.
// With --sample-png <file> it also paints a short reply with code and math
// through QTextDocument, so the rich-text result can be looked at.
#include "chat/markdownrenderer.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTextDocument>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Adds whole rounds of text until the reply passes 20 * 1024 characters. Each round starts with
// the same paragraph; the early rounds each add a display formula, and the code blocks are spread
// out by reply length. The length is tested only before a round, so the result ends a little over
// the limit rather than exactly on it.
QString longReply()
{
    const QString paragraph = QStringLiteral(
        "The attention weights are computed as $\\alpha_{ij} = \\mathrm{softmax}(q_i^\\top k_j / \\sqrt{d})$, "
        "which keeps the **variance** of the logits near one. See the *ablation* in `table 3` and the "
        "discussion at https://example.org/paper for ~~older~~ newer results.\n\n"
        "- first point with `inline code` and $x^2$\n- second point\n  1. nested step\n\n"
        "| Model | Score |\n|---|---:|\n| base | 71.2 |\n| ours | 74.9 |\n\n");
    const QString code[3] = {
        QStringLiteral("```python\ndef attention(q, k, v):\n    # scaled dot product\n    w = softmax(q @ k.T / "
                       "math.sqrt(q.shape[-1]))\n    return w @ v  # shape: (n, d)\n```\n\n"),
        QStringLiteral("```cpp\nfor (int i = 0; i < n; ++i) {\n    out[i] = std::exp(x[i] - max) / sum; // 1e-9 "
                       "guard\n}\n```\n\n"),
        QStringLiteral("```bash\nfor f in *.pdf; do\n  echo \"$f\"  # list\ndone\n```\n\n"),
    };
    QString reply;
    int formulas = 0;
    int blocks = 0;
    while (reply.size() < 20 * 1024) {
        reply += paragraph;
        // The counter is raised before it is put in, so the upper limits run from 1 to 10 and the
        // ten formulas are ten different texts, not one repeated.
        if (formulas < 10)
            reply += QStringLiteral("$$\\sum_{i=1}^{%1} \\frac{1}{i^2} = \\frac{\\pi^2}{6}$$\n\n").arg(++formulas);
        // The blocks go in once the reply is longer than 5000, 10000 and 15000 characters. The
        // count is tested first, which also keeps the index within the array of three.
        if (blocks < 3 && reply.size() > (blocks + 1) * 5000)
            reply += code[blocks++];
    }
    return reply;
}

int runBenchmark()
{
    // One renderer serves the untimed call and all timed ones, so the runs measure rendering with
    // the images already made.
    MarkdownRenderer renderer;
    const QString reply = longReply();
    renderer.toHtml(reply); // warm the formula cache
    constexpr int runs = 50;
    std::vector<double> ms;
    qsizetype htmlSize = 0;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        htmlSize = renderer.toHtml(reply).size();
        ms.push_back(timer.nsecsElapsed() / 1e6);
    }
    // Sorting puts the minimum at the front and the maximum at the back. With 50 runs the median
    // printed is element 25, the upper of the two middle values.
    std::sort(ms.begin(), ms.end());
    std::printf(
        "toHtml of a %lld-character reply -> %lld characters of HTML\n", (long long)reply.size(), (long long)htmlSize);
    std::printf("median %.2f ms, min %.2f ms, max %.2f ms over %d cached runs (target < 20 ms)\n", ms[runs / 2],
        ms.front(), ms.back(), runs);
    return 0;
}

int paintSample(const QString &path)
{
    const QString reply = QStringLiteral(
        "## Scaled attention\n\n"
        "Each weight is $\\alpha_{ij} = e^{s_{ij}} / \\sum_k e^{s_{ik}}$ with scores from `q @ k.T`:\n\n"
        "$$\\mathrm{Attention}(Q, K, V) = \\mathrm{softmax}\\left(\\frac{QK^\\top}{\\sqrt{d_k}}\\right) V$$\n"
        "In code:\n\n"
        "```python\ndef attention(q, k, v):\n    # scaled dot product\n    w = softmax(q @ k.T / "
        "math.sqrt(q.shape[-1]))\n"
        "    return w @ v  # \"(n, d)\"\n```\n\n"
        "| Model | BLEU |\n|---|---:|\n| base | 27.3 |\n| big | **28.4** |\n\n"
        "- [x] ~~dropout 0.3~~ dropout 0.1\n- [ ] try <b>bold</b> and <img src=\"http://example.org/x.png\">\n");
    MarkdownRenderer renderer;
    QTextDocument document;
    document.setDefaultFont(QFont(QStringLiteral("Sans"), 11));
    // The width has to be set before the height is read below, because the height depends on where
    // lines wrap.
    document.setTextWidth(640);
    document.setHtml(renderer.toHtml(reply));
    // The 640-wide text gets a margin of 10 on each side, hence 660 across and 20 added to the
    // height.
    QImage image(QSize(660, int(document.size().height()) + 20), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels until it is filled.
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.translate(10, 10);
    document.drawContents(&painter);
    painter.end();
    if (!image.save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
    }
    std::printf("wrote %s\n", qPrintable(path));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Qt reads the platform name while the application object is built, so it must be set before
    // that. A value already in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qsizetype png = args.indexOf(QStringLiteral("--sample-png"));
    // Without a file name after the switch, the benchmark runs instead.
    if (png >= 0 && png + 1 < args.size())
        return paintSample(args.at(png + 1));
    return runBenchmark();
}
