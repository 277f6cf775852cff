#include "analysis/analysisservice.h"
#include "app/appservices.h"
#include "app/jsonsettingsformat.h"
#include "app/settings.h"
#include "app/tabs.h"
#include "library/syncengine.h"
#include "memorysecretstore.h"
#include "paper/papercontroller.h"
#include "paper/pdfselectionmodel.h"
#include "pdffixtures.h"
#include "testsupport.h"
#include "testwaits.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// The connections the composition root makes between services that do not
// know each other, over the real services.
class TestAppServices : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(TestSupport::isIsolated());
        configureSettingsStore();
        MemorySecretStore::install();
        QVERIFY(m_dir.isValid());
        m_pdf = m_dir.filePath(QStringLiteral("wired paper.pdf"));
        QVERIFY(PdfFixtures::writeTextPdf(m_pdf, PdfFixtures::twoColumnDocument(1)));
    }

    void cleanupTestCase() { MemorySecretStore::uninstall(); }

    void wiring()
    {
        Settings settings;
        settings.setAutoSegment(false);
        AppServices services(&settings);
        PaperController *paper = services.paperController();

        // The automatic split follows the setting, from the start and on change.
        QVERIFY(!paper->autoSegment());
        settings.setAutoSegment(true);
        QVERIFY(paper->autoSegment());

        // An opened paper titles the analysis and feeds the text selection.
        paper->openPdf(QUrl::fromLocalFile(m_pdf));
        QCOMPARE(paper->status(), PaperController::Ready);
        QCOMPARE(services.analysis()->paperTitle(), QStringLiteral("wired paper.pdf"));
        QTRY_VERIFY_WITH_TIMEOUT(paper->blockCount() > 0, TestWaits::SlowMs);
        PdfSelectionModel *selection = services.pdfSelection();
        QTRY_VERIFY_WITH_TIMEOUT(
            [selection] {
                selection->selectAllOnPage(0);
                return selection->hasSelection() && !selection->text().isEmpty();
            }(),
            TestWaits::SlowMs);

        // A synced project renames the open tabs.
        QSignalSpy tabs(services.tabs(), &Tabs::tabsChanged);
        Q_EMIT services.sync()->projectSynced(QStringLiteral("project"));
        QCOMPARE(tabs.count(), 1);
    }

private:
    QTemporaryDir m_dir;
    QString m_pdf;
};

QTEST_MAIN(TestAppServices)
#include "tst_appservices.moc"
