// Not a test: runs the whole program over a paper of its own and a loopback
// model stand-in, and saves pictures of the outline and of the page-reading
// dialog. Run it under Xvfb, three times with the same HOME and XDG folders:
//   outline_screenshot <folder> build    the model builds the outline; a page is read with vision
//   outline_screenshot <folder> reopen   the outline comes back from the cache after the restart
//   outline_screenshot <folder> grobid   a GROBID segmentation's outline replaces the model's
//   outline_screenshot <folder> chat     three chat sessions: tool calls, math, and a failed turn
// A third argument "dark" gives the window a dark palette.
#include "core/settings.h"
#include "app/startup.h"
#include "chat/chatservice.h"
#include "chat/chatsessionlistmodel.h"
#include "chatstandin.h"
#include "loopbackhttpserver.h"
#include "memorysecretstore.h"
#include "paper/blocklistmodel.h"
#include "paper/papercontroller.h"
#include "pdffixtures.h"
#include "reading/tocservice.h"
#include "reading/visionservice.h"
#include "translationstandin.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPalette>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

using namespace TranslationStandIn;

// A numbered heading in Title Case, or a named one, at the start of a paragraph
// (the built-in splitter keeps a heading together with the text after it).
const QRegularExpression headingPattern(
    QStringLiteral(R"(^(?:(\d+(?:\.\d+)*)\s+([A-Z][a-z]+(?:\s[A-Z][a-z]+)*)|(Abstract|References))\b)"));

// Group 2 holds the title of a numbered heading and group 3 a named one; one of them is empty in
// any match. "3.1 Routing Layer" gives "Routing Layer", "Abstract" gives itself.
QString headingTitle(const QRegularExpressionMatch &m)
{
    return m.captured(2).isEmpty() ? m.captured(3) : m.captured(2);
}

// Stacks sections downwards: the body is placed 22 below its heading and the next heading 34 below
// the last body line, so a heading at 136 has its body at 158. linesPerSection has to be at least
// 1, since the last line of the body is read. Each heading uses up one seed, starting from the
// given one.
PdfFixtures::Page column(double x, double top, const QStringList &headings, int seed, int linesPerSection)
{
    PdfFixtures::Page page;
    double y = top;
    for (const QString &heading : headings) {
        page.append({ x, y, 12, heading });
        const PdfFixtures::Page body = PdfFixtures::bodyColumn(x, y + 22, 240, linesPerSection, seed++);
        page += body;
        y = body.last().baseline + 34;
    }
    return page;
}

// The column seeds are 4 apart and a column has at most two headings, so no two sections share a
// seed: the first column takes 1 and 2, the next 5 and 6. The Method section has to stay on the
// second page, because the scripted vision text and the scripted read_page call are about that
// page.
bool writePaper(const QString &path)
{
    QList<PdfFixtures::Page> pages;
    PdfFixtures::Page first;
    first.append({ 96, 72, 17, QStringLiteral("Sparse Routing for Reading Long Documents") });
    first.append({ 190, 96, 10, QStringLiteral("A. Keller, M. Osei and L. Zhang") });
    first += column(54, 136, { QStringLiteral("Abstract"), QStringLiteral("1 Introduction") }, 1, 18);
    first += column(318, 136, { QStringLiteral("2 Related Work"), QStringLiteral("2.1 Long Context Models") }, 5, 18);
    pages.append(first);
    pages.append(column(54, 66, { QStringLiteral("3 Method"), QStringLiteral("3.1 Routing Layer") }, 9, 22)
        + column(318, 66, { QStringLiteral("3.2 Training Objective"), QStringLiteral("3.3 Complexity") }, 13, 22));
    pages.append(column(54, 66, { QStringLiteral("4 Experiments"), QStringLiteral("4.1 Datasets") }, 17, 22)
        + column(318, 66, { QStringLiteral("4.2 Results"), QStringLiteral("4.3 Ablations") }, 21, 22));
    pages.append(column(54, 66, { QStringLiteral("5 Discussion"), QStringLiteral("6 Conclusion") }, 25, 22)
        + column(318, 66, { QStringLiteral("References") }, 29, 40));
    return PdfFixtures::writeTextPdf(path, pages);
}

// The stand-in model's outline: the paragraphs that read like headings.
QString outlineAnswer(const QJsonArray &blocks)
{
    QJsonArray sections;
    for (const QJsonValue &v : blocks) {
        const QJsonObject b = v.toObject();
        const QRegularExpressionMatch m = headingPattern.match(b.value(QStringLiteral("text")).toString().trimmed());
        if (!m.hasMatch())
            continue;
        // The level is the number of dots plus one: "3" is level 1 and "3.1" level 2. Abstract and
        // References have no number and count as level 1. The block id is passed back as received,
        // so a section points at the paragraph it was found in.
        const QString number = m.captured(1);
        sections.append(
            QJsonObject { { "title", headingTitle(m) }, { "level", number.isEmpty() ? 1 : int(number.count(u'.')) + 1 },
                { "start_block", b.value(QStringLiteral("block_id")) } });
    }
    // The sentence before the JSON makes the program find the object inside a chattier answer, as
    // a real model may give.
    return QStringLiteral("Here is the table of contents:\n")
        + QString::fromUtf8(QJsonDocument(QJsonObject { { "sections", sections } }).toJson(QJsonDocument::Compact));
}

// The pieces are streamed one after another. Together they have to exceed 250 characters, because
// the build phase waits for that much text before it takes its picture of the stream.
const QStringList pageMarkdown {
    QStringLiteral("## 3 Method\n\n"),
    QStringLiteral("We route each query token to a small set of key blocks chosen by a learned score "),
    QStringLiteral("$s_{ij} = q_i^\\top k_j / \\sqrt{d}$, keeping the top $k$ blocks per head.\n\n"),
    QStringLiteral("### 3.1 Routing Layer\n\n"),
    QStringLiteral(
        "The router is a two-layer MLP over pooled block keys. Its cost is linear in the number of blocks:\n\n"),
    QStringLiteral("$$C = O(n \\cdot k \\cdot d)$$\n\n"),
    QStringLiteral("**Figure 2 (described):** a line chart of accuracy against context length (4k to 128k tokens); "),
    QStringLiteral("the routed model stays flat while dense attention drops after 32k.\n\n"),
    QStringLiteral("| Model | 16k | 64k | 128k |\n|---|---|---|---|\n"),
    QStringLiteral("| Dense | 71.2 | 63.5 | 51.0 |\n| Routed (ours) | 71.8 | 70.9 | 69.4 |\n"),
};

// The chat's answers in order: two tool calls then an answer with math, a
// plain answer in the second session, and a refusal in the third.
LoopbackHttpServer::Response chatAnswer(int index)
{
    using ChatStandIn::Call;
    // The index counts requests, not questions. The first question takes two: answer 0 asks for
    // tools, and the program comes back with their results for answer 1. The second question gets
    // answer 2, and the third the refusal, as does any later request, so trying again fails too.
    switch (index) {
    case 0:
        return ChatStandIn::answer(Dialect::Anthropic, { QStringLiteral("Let me look at the method.") },
            { Call { QStringLiteral("c1"), QStringLiteral("read_page"), R"({"page":2})" },
                Call {
                    QStringLiteral("c2"), QStringLiteral("search_paper"), R"({"query":"routing score","top_k":5})" } });
    case 1:
        return ChatStandIn::answer(Dialect::Anthropic,
            { QStringLiteral("Each query token scores every key block with $s_{ij} = q_i^\\top k_j / \\sqrt{d}$ "),
                QStringLiteral(
                    "and keeps the top $k$ blocks per head, so the cost is\n\n$$C = O(n \\cdot k \\cdot d)$$\n") });
    case 2:
        return ChatStandIn::answer(Dialect::Anthropic,
            { QStringLiteral("After 32k tokens: dense attention drops from 63.5 to 51.0 at 128k.") });
    default:
        return LoopbackHttpServer::Response::json(
            529, R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})");
    }
}

// A TEI document with the paragraphs of the paper, its headings as heads.
QByteArray teiFor(const BlockList &blocks)
{
    QString body;
    for (const Block &b : blocks) {
        // The page in coords is counted from 1 while blocks count from 0, so a block on page 0 is
        // written as page 1, followed by its box as x, y, width and height.
        const QString coords = QStringLiteral(" coords=\"%1,%2,%3,%4,%5\"")
                                   .arg(b.page + 1)
                                   .arg(b.bbox.x())
                                   .arg(b.bbox.y())
                                   .arg(b.bbox.width())
                                   .arg(b.bbox.height());
        const QRegularExpressionMatch m = headingPattern.match(b.text.trimmed());
        QString text = b.text;
        // The abstract stays an ordinary paragraph with its word in front. Other headings become a
        // head, and their words are cut from the paragraph so that they do not appear twice.
        // References has no number and gets an empty n.
        if (m.hasMatch() && m.captured(3) != QLatin1String("Abstract")) {
            // The three values go into one arg() call, which replaces them in a single pass; a
            // percent sign in a title would otherwise be open to the next replacement.
            body += QStringLiteral("<head n=\"%1\"%2>%3</head>")
                        .arg(m.captured(1), coords, headingTitle(m).toHtmlEscaped());
            text = text.mid(m.capturedEnd()).trimmed();
        }
        // A block that held nothing but its heading leaves no empty paragraph behind.
        if (!text.isEmpty())
            body += QStringLiteral("<p%1>%2</p>").arg(coords, text.toHtmlEscaped());
    }
    return QStringLiteral("<?xml version=\"1.0\"?><TEI xmlns=\"http://www.tei-c.org/ns/1.0\"><teiHeader><titleStmt>"
                          "<title>Sparse Routing for Reading Long Documents</title></titleStmt></teiHeader>"
                          "<text><body>%1</body></text></TEI>")
        .arg(body)
        .toUtf8();
}

// Null when the root context has no such name or the object is of another type.
template<typename T> T *service(QQmlApplicationEngine &engine, const char *name)
{
    return qobject_cast<T *>(engine.rootContext()->contextProperty(QString::fromLatin1(name)).value<QObject *>());
}

// Calls step every 100 ms until it answers true.
void poll(std::function<bool()> step)
{
    auto *timer = new QTimer(qApp);
    timer->setInterval(100);
    // The timer keeps its own copy of step, and the variables a mutable step captured by value
    // live on in that copy from tick to tick. The timer is deleted later, not at once, because
    // this code runs inside its own signal.
    QObject::connect(timer, &QTimer::timeout, timer, [timer, step] {
        if (step())
            timer->deleteLater();
    });
    timer->start();
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: outline_screenshot <folder> build|reopen|grobid|chat [dark]\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QString phase = QString::fromLocal8Bit(argv[2]);
    const bool dark = argc > 3 && qstrcmp(argv[3], "dark") == 0;
    // The name is the same in all phases and the file is written only when missing, so a later run
    // opens the very paper whose outline an earlier run cached.
    const QString pdf = QDir(folder).filePath(QStringLiteral("sparse-routing.pdf"));
    QDir().mkpath(folder);
    // Installed before the program starts, so that the key set below stays in memory and out of
    // the system's key store.
    MemorySecretStore::install();

    // The hook captures these locals by reference, which holds because runVellora() is called
    // before main() returns. The server itself belongs to the application object and outlives the
    // hook.
    LoopbackHttpServer *server = nullptr;
    StartupHooks hooks;
    hooks.beforeEventLoop = [&](QQmlApplicationEngine &engine) {
        // Text measuring needs the application object: the paper is written here.
        if (!QFile::exists(pdf) && !writePaper(pdf))
            QCoreApplication::exit(1);
        server = new LoopbackHttpServer(qApp);
        server->listen();
        auto *settings = service<Settings>(engine, "settings");
        auto *paper = service<PaperController>(engine, "paperController");
        auto *toc = service<TocService>(engine, "toc");
        auto *vision = service<VisionService>(engine, "vision");
        auto *chat = service<ChatService>(engine, "chat");
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
        if (dark) {
            QPalette palette = QGuiApplication::palette();
            palette.setColor(QPalette::Window, QColor(0x1e, 0x1f, 0x22));
            palette.setColor(QPalette::WindowText, QColor(0xe6, 0xe6, 0xe6));
            QGuiApplication::setPalette(palette);
        }
        window->resize(1400, 900);
        // Shared by pointer because the handler goes on counting long after the hook has returned.
        auto chatRequests = std::make_shared<int>(0);
        server->setHandler(
            "POST", path(Dialect::Anthropic), [chatRequests](const LoopbackHttpServer::Request &request) {
                // Vision, chat and outline requests arrive at the same path, so the body tells
                // them apart: an image means page reading, tools mean chat, and what is left is
                // the outline. The image check comes first and would win if a body had both.
                if (request.body.contains("\"image\""))
                    return stream(Dialect::Anthropic, pageMarkdown, 250);
                if (request.body.contains("\"tools\""))
                    return chatAnswer((*chatRequests)++);
                const QJsonArray blocks = QJsonDocument::fromJson(userText(request).toUtf8())
                                              .object()
                                              .value(QStringLiteral("blocks"))
                                              .toArray();
                const QString answer = outlineAnswer(blocks);
                // The sentence and its line break take 31 characters, so a cut at 40 falls inside
                // the JSON: the first piece ends in {"section and the next begins with s":. The
                // program has to join the pieces before it can parse them.
                return stream(Dialect::Anthropic, { answer.left(40), answer.mid(40) }, 300);
            });
        server->setHandler(
            "POST", QStringLiteral("/api/processFulltextDocument"), [paper](const LoopbackHttpServer::Request &) {
                // Built when the request comes in, from the blocks the paper holds at that moment.
                // The grobid phase therefore waits for the built-in split before it asks for this
                // one.
                return LoopbackHttpServer::Response::whole(200, teiFor(paper->blocks()->blocks()), "application/xml");
            });
        settings->setProvider(provider(Dialect::Anthropic));
        settings->setModel(QStringLiteral("claude-stand-in"));
        settings->setBaseUrl(server->url(QStringLiteral("/")).toString());
        settings->setApiKey(QStringLiteral("stand-in-key"));
        // Set in both directions, because the phases share their settings folder and the choice of
        // an earlier run would otherwise carry over.
        settings->setGrobidEnabled(phase == QLatin1String("grobid"));
        settings->setGrobidUrl(server->url(QStringLiteral("")).toString());

        const auto shoot = [window, folder](const QString &name) {
            const QString file = QDir(folder).filePath(name);
            std::printf("%s: %s\n", qPrintable(file), window->grabWindow().save(file) ? "saved" : "FAILED");
        };
        // Rows can be there while extraction still runs, so both are asked; acting earlier would
        // work on an unfinished split.
        const auto ready = [paper] {
            return paper->status() == PaperController::Ready && paper->blocks()->rowCount() > 0
                && !paper->isExtracting();
        };
        // A paper that the program is already opening after a restart is left alone. The call goes
        // by name because the tabs object is known here only as a QObject.
        if (paper->status() == PaperController::Empty)
            QMetaObject::invokeMethod(
                service<QObject>(engine, "tabs"), "openPaper", Q_ARG(QUrl, QUrl::fromLocalFile(pdf)));

        QObject *root = engine.rootObjects().value(0);
        // The polled function captures both by value and changes its own copies, which is why it
        // is mutable. The nested timers copy the service pointers but do not change the step.
        int step = 0;
        bool splitAsked = false;
        poll([=]() mutable {
            // The first-start tour and changelog would cover the window.
            for (const char *name : { "welcomeWizard", "changelogDialog" }) {
                QObject *popup = root->findChild<QObject *>(QLatin1String(name));
                if (popup && popup->property("visible").toBool())
                    QMetaObject::invokeMethod(popup, "close");
            }
            // Papers are split on request unless the automatic split is on.
            if (!splitAsked && paper->status() == PaperController::Ready && paper->blocks()->rowCount() == 0
                && !paper->isExtracting()) {
                // Remembered because the row count can stay at 0 for several ticks, and each of
                // them would start the split again.
                splitAsked = true;
                paper->rebuildBlocks();
            }
            if (phase == QLatin1String("build")) {
                if (step == 0 && ready()) {
                    toc->generate();
                    step = 1;
                } else if (step == 1 && toc->status() == TocService::Done) {
                    // The step moves on before the delayed call is set up. The next tick comes
                    // after 100 ms, well within the 600, and would otherwise schedule the same
                    // picture again.
                    step = 2;
                    // The wait gives the window time to draw the finished outline before it is
                    // grabbed.
                    QTimer::singleShot(600, qApp, [=] {
                        shoot(QStringLiteral("outline-by-ai.png"));
                        // The argument is wrapped in a QVariant because an untyped parameter of a
                        // QML function has that type; with a plain int the call would not find the
                        // function.
                        QMetaObject::invokeMethod(window, "readPageWithVision", Q_ARG(QVariant, 1));
                    });
                } else if (step == 2 && vision->text().size() > 250) {
                    // Taken at once, without the usual wait, to catch the dialog while text is
                    // still coming in.
                    step = 3;
                    shoot(QStringLiteral("vision-streaming.png"));
                } else if (step == 3 && vision->status() == VisionService::Done) {
                    step = 4;
                    QTimer::singleShot(600, qApp, [=] {
                        shoot(QStringLiteral("vision-done.png"));
                        QCoreApplication::exit(0);
                    });
                }
            } else if (phase == QLatin1String("chat")) {
                const QObject *paneRow = window->property("paneRow").value<QObject *>();
                if (step == 0 && ready()) {
                    QMetaObject::invokeMethod(
                        const_cast<QObject *>(paneRow), "askChat", Q_ARG(QVariant, QString()), Q_ARG(QVariant, 0));
                    // The message goes straight to the service, so the input field is emptied to
                    // keep leftover text out of the pictures.
                    if (QObject *composer = root->findChild<QObject *>(QStringLiteral("composer")))
                        composer->setProperty("text", QString());
                    chat->sendMessage(QStringLiteral("How does the router choose blocks?"));
                    // The following steps read "not busy" as "answered", tool calls included. That
                    // rests on sendMessage() having made the service busy by the next tick;
                    // otherwise a new session would start before the first answer.
                    step = 1;
                } else if (step == 1 && !chat->isBusy()) {
                    chat->newSession();
                    chat->sendMessage(QStringLiteral("Where does dense attention fall behind?"));
                    step = 2;
                } else if (step == 2 && !chat->isBusy()) {
                    chat->newSession();
                    chat->sendMessage(QStringLiteral("What does the ablation show?"));
                    step = 3;
                } else if (step == 3 && !chat->isBusy()) {
                    step = 4;
                    // The failed turn is shot first because its session is the current one.
                    // Activating another session needs a wait of its own before the second
                    // picture, hence the nested timer; the exit sits in the inner one so that both
                    // files are written.
                    QTimer::singleShot(800, qApp, [=] {
                        shoot(QStringLiteral("chat-failed.png"));
                        chat->activateSession(
                            chat->sessions()->index(0).data(ChatSessionListModel::SessionIdRole).toString());
                        QTimer::singleShot(800, qApp, [=] {
                            shoot(QStringLiteral("chat-tools.png"));
                            QCoreApplication::exit(0);
                        });
                    });
                }
            } else if (phase == QLatin1String("reopen")) {
                if (step == 0 && ready() && toc->status() == TocService::Done) {
                    step = 1;
                    QTimer::singleShot(800, qApp, [=] {
                        std::printf("model requests after the restart: %d, source %d\n", server->requestCount(),
                            int(toc->source()));
                        shoot(QStringLiteral("outline-after-restart.png"));
                        QCoreApplication::exit(0);
                    });
                }
            } else if (step == 0 && ready()) {
                // Here the paper already has its built-in split, so this second one is asked for
                // to get the GROBID version. The outline's source turning structural, not merely
                // its being done, shows that the new one has taken over.
                step = 1;
                paper->rebuildBlocks();
            } else if (step == 1 && toc->source() == TocService::Structural) {
                step = 2;
                QTimer::singleShot(800, qApp, [=] {
                    shoot(QStringLiteral("outline-from-grobid.png"));
                    QCoreApplication::exit(0);
                });
            }
            // Stops the polling at the phase's last step: 4 for build and chat, 2 for grobid, 1
            // for reopen. The picture may still be pending then, but its own timer takes it and
            // ends the program.
            return step >= 4 || (phase != QLatin1String("build") && phase != QLatin1String("chat") && step >= 2)
                || (phase == QLatin1String("reopen") && step >= 1);
        });
        // One limit for the whole run, start-up of the paper included. The message gives the state
        // of each service, which tells at what point the sequence got stuck.
        QTimer::singleShot(60000, qApp, [=] {
            std::fprintf(stderr, "timed out: paper %d, %d rows, extracting %d, outline %d (%s), vision %d\n",
                int(paper->status()), paper->blocks()->rowCount(), int(paper->isExtracting()), int(toc->status()),
                qPrintable(toc->lastError()), int(vision->status()));
            QCoreApplication::exit(3);
        });
    };
    // A count of 1 hides the folder, the phase and "dark" from the program, which would otherwise
    // get them as its own arguments.
    int appArgc = 1;
    return runVellora(appArgc, argv, hooks);
}
