#pragma once

#include "paper/papercontroller.h"
#include "testwaits.h"

#include <QTest>
#include <QUrl>

// A paper loads away from the window's thread: opens one and handles events
// until it has loaded or failed. True when it is ready.
inline bool openPaperAndWait(PaperController *paper, const QUrl &url)
{
    paper->openPdf(url);
    return QTest::qWaitFor([paper] { return paper->status() != PaperController::Loading; }, TestWaits::SlowMs)
        && paper->status() == PaperController::Ready;
}
