/*
 * Checks the system prompt assembled for the chat: its opening text, the outline, and the paper
 * text cut to a character budget. Each test gets new settings, a new paper and a new outline stub
 * from init(), changes them through their setters and compares the string that build() returns.
 * Blocks and sections count pages from zero, the prompt from one.
 */
#include "core/jsonsettingsformat.h"
#include "core/settings.h"
#include "chat/chatsystemprompt.h"
#include "memorysecretstore.h"
#include "outlinestub.h"
#include "paper/papercontroller.h"
#include "testsupport.h"

#include <QSettings>
#include <QTest>

#include <memory>

namespace {

// The prompt's fixed wording is repeated here in full, so a change to it there has to be made here
// too.
const QString Header = QStringLiteral("\nFull paper text (block-by-block):\n\n");
const QString Truncated = QStringLiteral("\n[\u2026paper text truncated to fit context window. Ask the user to enable "
                                         "a model with a larger context window if needed.]\n");

Block block(int id, int page, const QString &text, int kind = Block::Paragraph)
{
    Block b;
    b.id = id;
    b.page = page;
    b.kind = kind;
    b.text = text;
    return b;
}

} // namespace

class TestChatSystemPrompt : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<PaperController> m_paper;
    std::unique_ptr<OutlineStub> m_toc;

    QString build() { return ChatSystemPrompt::build(m_settings.get(), m_paper.get(), m_toc.get()); }

private Q_SLOTS:
    void initTestCase()
    {
        // When this check fails, Qt Test runs no test function, so init() never gets to clear a
        // store that is not the tests' own.
        QVERIFY(TestSupport::isIsolated());
        configureSettingsStore();
        MemorySecretStore::install();
    }

    void init()
    {
        // Cleared before Settings is built, so that a prompt or context window set by one test
        // does not reach the next.
        QSettings().clear();
        m_settings = std::make_unique<Settings>();
        m_paper = std::make_unique<PaperController>();
        m_toc = std::make_unique<OutlineStub>();
    }

    void cleanup()
    {
        m_toc.reset();
        m_paper.reset();
        m_settings.reset();
    }

    void cleanupTestCase() { MemorySecretStore::uninstall(); }

    void budgetFollowsTheContextWindow_data()
    {
        QTest::addColumn<int>("contextWindow");
        QTest::addColumn<int>("maxTokens");
        QTest::addColumn<qsizetype>("budget");
        // 70 % of the window, less the 8192 reply tokens and 1000 more, times four: 4 * (89600 -
        // 9192) = 321632.
        QTest::newRow("defaults") << 128000 << 8192 << qsizetype(321632);
        QTest::newRow("no window, no limit") << 0 << 8192 << qsizetype(-1);
        QTest::newRow("window smaller than the reserve") << 2000 << 8192 << qsizetype(0);
        QTest::newRow("small reply, reserve of 2000") << 10000 << 100 << qsizetype(4 * (7000 - 2000));
        // 70 % of 10001 is 7000.7. The fraction is dropped before multiplying, which gives 20000
        // rather than 20002.
        QTest::newRow("truncated toward zero") << 10001 << 100 << qsizetype(4 * (7000 - 2000));
    }

    void budgetFollowsTheContextWindow()
    {
        QFETCH(int, contextWindow);
        QFETCH(int, maxTokens);
        QFETCH(qsizetype, budget);
        QCOMPARE(ChatSystemPrompt::paperTextBudget(contextWindow, maxTokens), budget);
    }

    void promptCarriesTheOutline()
    {
        QCOMPARE(build(), ChatSystemPrompt::builtIn() + u'\n');
        m_settings->setChatPrompt(QStringLiteral("Be brief."));
        // A section is indented by two spaces for each level below the first, so level 3 gets
        // four. An unplaced one keeps its line, with a question mark for the page.
        m_toc->setOutline({ Section { QStringLiteral("s1"), 1, QStringLiteral("Intro"), 1, 0 },
            Section { QStringLiteral("s1.1.1"), 3, QStringLiteral("Deep"), 5, 4 },
            Section { QStringLiteral("s2"), 1, QStringLiteral("Unplaced"), -1, Section::Unplaced } });
        QCOMPARE(build(),
            QStringLiteral("Be brief.\n\nTable of contents (page \u00b7 title):\n- p.1 Intro\n    - p.5 Deep\n"
                           "- p.? Unplaced\n"));
    }

    void paperTextIsCutToTheBudget_data()
    {
        QTest::addColumn<int>("contextWindow");
        QTest::addColumn<QString>("text");
        const QString whole = QStringLiteral("\n[page 1]\n\n## Title\nBody one.\n\n[page 2]\n\n_(Figure 1: A)_\n");
        QTest::newRow("no limit") << 0 << whole;
        // The budget is zero here, so the header is followed by the notice alone.
        QTest::newRow("no room") << 2000 << Truncated;
    }

    void paperTextIsCutToTheBudget()
    {
        QFETCH(int, contextWindow);
        QFETCH(QString, text);
        m_paper->blocks()->setBlocks({ block(1, 0, QStringLiteral("Title"), Block::Heading),
            block(2, 0, QStringLiteral("Body one.")), block(3, 1, QStringLiteral("Figure 1: A"), Block::Caption) });
        m_settings->setContextWindow(contextWindow);
        m_settings->setMaxTokens(8192);
        // The paper text stays out until the setting below turns it on.
        QVERIFY(!build().contains(Header));
        m_settings->setChatIncludePaperText(true);
        QCOMPARE(build(), ChatSystemPrompt::builtIn() + u'\n' + Header + text);
    }

    void budgetCountsWholePieces()
    {
        // 4 * (7000 - 2000) characters: the first piece fits, the second does not.
        m_settings->setContextWindow(10000);
        m_settings->setMaxTokens(100);
        m_settings->setChatIncludePaperText(true);
        // After the first piece about 1000 characters of the 20000 are left. The second piece is
        // dropped whole, not cut to fill them.
        const QString big(19000, QLatin1Char('a'));
        m_paper->blocks()->setBlocks({ block(1, 0, big), block(2, 0, big) });
        QCOMPARE(build(),
            ChatSystemPrompt::builtIn() + u'\n' + Header + QStringLiteral("\n[page 1]\n") + big + u'\n' + Truncated);
    }
};

QTEST_MAIN(TestChatSystemPrompt)
#include "tst_chatsystemprompt.moc"
