import QtQuick
import QtQuick.Controls
import QtTest
import Vellora

// The outline sidebar over the real outline service and paper controller.
Item {
    id: root
    width: 360
    height: 520

    TocSidebar {
        id: sidebar
        anchors.fill: parent
    }

    SignalSpy {
        id: clicks
        target: sidebar
        signalName: "sectionClicked"
    }

    TestCase {
        name: "TocSidebar"
        when: windowShown

        function init() {
            failOnWarning(/.*/)
            readingHelper.useStandIn([])
            readingHelper.closePaper()
            clicks.clear()
        }

        function child(name) {
            const item = findChild(sidebar, name)
            verify(item !== null, name)
            return item
        }

        function rowTitled(title) {
            const list = child("tocList")
            for (let i = 0; i < list.contentItem.children.length; ++i) {
                const row = list.contentItem.children[i]
                const label = findChild(row, "sectionTitle")
                if (label && label.text === title)
                    return row
            }
            return null
        }

        function test_emptyBeforeAPaper() {
            compare(child("tocTitle").text, "TOC")
            compare(child("tocBuildButton").text, "Build with AI")
            verify(!child("tocBuildButton").enabled)
            verify(!child("tocList").visible)
            compare(child("tocState").text, "Open a PDF first.")
        }

        function test_buttonNeedsAModel() {
            verify(readingHelper.openPaper(2))
            verify(child("tocBuildButton").enabled)
            readingHelper.unconfigure()
            verify(!child("tocBuildButton").enabled)
            compare(child("tocState").text,
                    "No table of contents in this document's structure. Use Build with AI to have the model create one.")
        }

        function test_structuralOutlineRows() {
            verify(readingHelper.openPaper(6))
            readingHelper.adoptOutline(12)
            compare(child("tocTitle").text, "TOC (12)")
            compare(child("tocBuildButton").text, "Rebuild with AI")
            compare(child("tocSource").text, "from paper structure")
            verify(child("tocSource").visible)
            verify(child("tocList").visible)
            verify(!child("tocState").visible)

            const first = rowTitled("Section 1")
            verify(first !== null)
            compare(first.height, 28)
            compare(findChild(first, "sectionPage").text, "p.1")
            const firstTitle = findChild(first, "sectionTitle")
            verify(firstTitle.font.bold)
            compare(firstTitle.font.pixelSize, settings.tocFontSize + 1)
            compare(firstTitle.color, Theme.heading)
            compare(findChild(first, "indentSpacer").width, 0)

            const third = rowTitled("Section 3")
            const thirdTitle = findChild(third, "sectionTitle")
            compare(findChild(third, "indentSpacer").width, 28)
            verify(!thirdTitle.font.bold)
            compare(thirdTitle.font.pixelSize, settings.tocFontSize)
            compare(thirdTitle.color, Theme.text)
            compare(findChild(third, "sectionPage").text, "p.2")
            // Titles start after the indent and the row's spacing, nothing more.
            compare(firstTitle.mapToItem(first, 0, 0).x, 6)
            compare(thirdTitle.mapToItem(third, 0, 0).x, 28 + 6)
            // Twelve rows fit, and the scroll bar still shows.
            const bar = child("tocList").ScrollBar.vertical
            verify(child("tocList").contentHeight < child("tocList").height)
            verify(bar.visible)
            verify(bar.width > 0)

            mouseClick(first)
            compare(clicks.count, 1)
            compare(clicks.signalArguments[0][0], 1)
            compare(clicks.signalArguments[0][1], 0)
            mouseClick(third)
            compare(clicks.signalArguments[1][0], 3)
            compare(clicks.signalArguments[1][1], 1)
        }

        function test_modelOutlineWhileGeneratingAndAfter() {
            verify(readingHelper.openPaper(3))
            readingHelper.useStandIn(['{"sections":[{"title":"Intro","start_block":1},',
                                      '{"title":"Results","start_block":3,"level":1}]}'], 150)
            mouseClick(child("tocBuildButton"))
            tryCompare(toc, "status", TocService.Generating)
            verify(child("tocBusy").visible)
            verify(!child("tocBuildButton").enabled)
            compare(child("tocState").text, "Generating TOC…")
            tryCompare(toc, "status", TocService.Done, 5000)
            compare(child("tocTitle").text, "TOC (2)")
            compare(child("tocSource").text, "by AI")
            verify(!child("tocBusy").visible)
            compare(findChild(rowTitled("Results"), "sectionPage").text, "p.3")
        }

        // A section on no paragraph the model was sent says so and leads
        // nowhere, never to the first page.
        function test_unplacedSectionSaysSo() {
            verify(readingHelper.openPaper(3))
            readingHelper.useStandIn(['{"sections":[{"title":"Intro","start_block":1},',
                                      '{"title":"Ghost","start_block":99}]}'])
            toc.generate()
            tryCompare(toc, "status", TocService.Done, 5000)
            tryVerify(() => rowTitled("Ghost") !== null)
            const ghost = rowTitled("Ghost")
            compare(findChild(ghost, "sectionPage").text, "–")
            mouseClick(rowTitled("Intro"))
            compare(clicks.count, 1)
            mouseMove(ghost)
            tryVerify(() => findChild(ghost, "unplacedTip") !== null && findChild(ghost, "unplacedTip").visible, 3000)
            compare(findChild(ghost, "unplacedTip").text,
                    "This section was not found in the paper's paragraphs, so it cannot be opened.")
            mouseClick(ghost)
            compare(clicks.count, 1)
        }

        function test_failureWithoutAnOutlineSaysWhy() {
            verify(readingHelper.openPaper(2))
            readingHelper.useStandIn(["No headings here."])
            ignoreWarning(/^TOC: the answer is not an outline: .* Model answer: No headings here\.$/)
            toc.generate()
            tryCompare(toc, "status", TocService.Failed, 5000)
            // The model's words stay out of the message.
            compare(child("tocState").text,
                    "Failed: The model answered without an outline. Try again, or pick another model in Settings.")
            // The badge stays hidden without rows.
            verify(!child("tocSource").visible)
        }

        // After a scroll the list may build the rows just past the view in
        // the background; replacing the outline while one is being built
        // must not leave the list cancelling a row the new outline no longer
        // has. Each pause lands the replacement at another moment after the
        // scroll; several rounds each, as the background work is timed by
        // the frames.
        function test_outlineReplacedRightAfterScrolling_data() {
            return [0, 10, 30, 60, 120].map(ms => ({ tag: ms + " ms", pause: ms }))
        }

        function test_outlineReplacedRightAfterScrolling(data) {
            const list = child("tocList")
            for (let round = 0; round < 10; ++round) {
                verify(readingHelper.openPaper(6))
                readingHelper.adoptOutline(60)
                mouseClick(sidebar, 10, 10)
                keyClick(Qt.Key_Space)
                verify(list.contentY > list.originY)
                wait(data.pause)
                readingHelper.closePaper()
                verify(!list.visible)
            }
        }

        function test_pageKeysScrollTheList() {
            verify(readingHelper.openPaper(6))
            readingHelper.adoptOutline(60)
            const list = child("tocList")
            mouseClick(sidebar, 10, 10)
            verify(sidebar.activeFocus)
            keyClick(Qt.Key_End)
            tryVerify(() => list.contentY > 0)
            keyClick(Qt.Key_Home)
            tryCompare(list, "contentY", list.originY)
            keyClick(Qt.Key_Space)
            verify(list.contentY > list.originY)
        }
    }
}
