import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vellora

// The getting-started tour: a dark mask over the whole window with a
// spotlight cut around the control a step explains, and a card beside it.
// While it is up the window beneath takes no clicks; only the card's
// buttons move the tour, and only finish() closes it.
Popup {
    id: wizard

    // { target: item or list of items, title: plain text, body: rich text }
    property var steps: []
    property int stepIndex: 0
    readonly property var currentStep: stepIndex >= 0 && stepIndex < steps.length ? steps[stepIndex] : null
    readonly property var targetItems: {
        const step = currentStep
        if (!step || !step.target)
            return []
        return Array.isArray(step.target) ? step.target : [step.target]
    }
    property int spotPadding: 8
    // Raised by a timer while the tour is open: a target also moves when
    // only one of its ancestors moves, which no binding here can see.
    property int geomRev: 0

    readonly property rect targetRect: {
        void geomRev
        const w = width
        const h = height
        const centre = Qt.rect(w / 2 - 1, h / 2 - 1, 2, 2)
        let left = Infinity, top = Infinity, right = -Infinity, bottom = -Infinity
        for (const item of targetItems) {
            if (!item || !item.visible)
                continue
            // Read so that the binding follows the target itself.
            void item.x; void item.y
            const p = item.mapToItem(wizard.contentItem, 0, 0)
            left = Math.min(left, p.x)
            top = Math.min(top, p.y)
            right = Math.max(right, p.x + item.width)
            bottom = Math.max(bottom, p.y + item.height)
        }
        if (left === Infinity)
            return centre
        return Qt.rect(left, top, right - left, bottom - top)
    }
    readonly property rect spotRect: Qt.rect(targetRect.x - spotPadding, targetRect.y - spotPadding,
                                             targetRect.width + 2 * spotPadding,
                                             targetRect.height + 2 * spotPadding)

    // The card's button that changed the step and where the pointer pressed
    // it, in the tour's coordinates: { button, x, y }; null when the step
    // changed without one.
    property var movedFrom: null

    function start() {
        movedFrom = null
        stepIndex = 0
        open()
        // Nothing was clicked before the first card.
        skipGuard.stop()
    }

    // The card moves with each step, and the second click of a reader who
    // double-clicks Next may land where Skip now is: Skip waits until the
    // card holds still and a double click would be over.
    onStepIndexChanged: skipGuard.restart()
    Timer {
        id: skipGuard
        objectName: "skipGuard"
        interval: Theme.animMs + Qt.styleHints.mouseDoubleClickInterval
    }

    function finish() {
        if (typeof layoutSettings !== "undefined" && layoutSettings) {
            layoutSettings.setWizardSeen(true)
            if (typeof settings !== "undefined" && settings) {
                layoutSettings.setWizardSeenVersion(settings.appVersion)
                layoutSettings.setLastSeenVersion(settings.appVersion)
            }
        }
        close()
    }

    parent: Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    padding: 0
    modal: false
    focus: false
    closePolicy: Popup.NoAutoClose
    background: null

    Timer {
        interval: 250
        repeat: true
        running: wizard.opened
        onTriggered: ++wizard.geomRev
    }

    // The spotlight and everything placed from it slide at a fixed pace,
    // whatever the theme's transition time.
    component Slide: NumberAnimation {
        duration: 200
        easing.type: Easing.InOutQuad
    }

    contentItem: Item {
        id: stage

        readonly property rect spot: wizard.spotRect

        // Swallows every press so no control beneath, the spotlighted one
        // included, can be used while the tour is up.
        MouseArea {
            objectName: "clickBlocker"
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            preventStealing: true
            hoverEnabled: false
        }

        Rectangle {
            objectName: "maskTop"
            x: 0
            y: 0
            width: stage.width
            height: Math.max(0, stage.spot.y)
            color: "#a0000000"
            Behavior on height { Slide {} }
        }
        Rectangle {
            objectName: "maskBottom"
            x: 0
            y: stage.spot.y + stage.spot.height
            width: stage.width
            height: Math.max(0, stage.height - (stage.spot.y + stage.spot.height))
            color: "#a0000000"
            Behavior on y { Slide {} }
            Behavior on height { Slide {} }
        }
        Rectangle {
            objectName: "maskLeft"
            x: 0
            y: stage.spot.y
            width: Math.max(0, stage.spot.x)
            height: stage.spot.height
            color: "#a0000000"
            Behavior on y { Slide {} }
            Behavior on width { Slide {} }
            Behavior on height { Slide {} }
        }
        Rectangle {
            objectName: "maskRight"
            x: stage.spot.x + stage.spot.width
            y: stage.spot.y
            width: Math.max(0, stage.width - (stage.spot.x + stage.spot.width))
            height: stage.spot.height
            color: "#a0000000"
            Behavior on x { Slide {} }
            Behavior on y { Slide {} }
            Behavior on width { Slide {} }
            Behavior on height { Slide {} }
        }

        Rectangle {
            objectName: "halo"
            x: stage.spot.x - 4
            y: stage.spot.y - 4
            width: stage.spot.width + 8
            height: stage.spot.height + 8
            color: "transparent"
            border.width: 4
            border.color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.4)
            radius: Theme.radiusL
            Behavior on x { Slide {} }
            Behavior on y { Slide {} }
            Behavior on width { Slide {} }
            Behavior on height { Slide {} }
        }
        Rectangle {
            objectName: "outline"
            x: stage.spot.x
            y: stage.spot.y
            width: stage.spot.width
            height: stage.spot.height
            color: "transparent"
            border.width: 2
            border.color: Theme.accent
            radius: Theme.radiusM
            Behavior on x { Slide {} }
            Behavior on y { Slide {} }
            Behavior on width { Slide {} }
            Behavior on height { Slide {} }
        }

        // On the card's corner, which keeps a gap from the spotlight: on the
        // spotlight's own corner it would cover the first target.
        Rectangle {
            objectName: "badge"
            x: callout.x - 14
            y: callout.y - 14
            z: 1
            width: 28
            height: 28
            radius: 14
            color: Theme.primaryBg
            border.width: 2
            border.color: Theme.dialogBg

            Label {
                anchors.centerIn: parent
                text: wizard.stepIndex + 1
                font.bold: true
                font.pixelSize: 13
                color: Theme.onPrimary
            }
        }

        // Behind the card, 3 px lower.
        Rectangle {
            x: callout.x
            y: callout.y + 3
            width: callout.width
            height: callout.height
            radius: Theme.radiusL + 1
            color: Theme.dialogShadow
        }

        Rectangle {
            id: callout
            objectName: "callout"

            readonly property real gap: 24
            readonly property real margin: 16
            readonly property rect s: stage.spot
            readonly property real winW: stage.width
            readonly property real winH: stage.height
            readonly property bool fitsBelow: s.y + s.height + gap + height + margin <= winH
            readonly property bool fitsAbove: s.y - gap - height - margin >= 0
            readonly property bool fitsRight: s.x + s.width + gap + width + margin <= winW
            readonly property bool fitsLeft: s.x - gap - width - margin >= 0

            width: 380
            height: cardContent.implicitHeight + 2 * Theme.dialogPadding

            // The tallest title and body of all steps: the card keeps one
            // height, so Next and Back stay under the pointer.
            readonly property real tallestTitle: tallest(titleProbes)
            readonly property real tallestBody: tallest(bodyProbes)
            function tallest(probes) {
                let h = 0
                for (let i = 0; i < probes.count; ++i) {
                    const probe = probes.itemAt(i)
                    if (probe)
                        h = Math.max(h, probe.implicitHeight)
                }
                return h
            }
            // Every step's texts laid out off screen at the card's width.
            Item {
                visible: false
                Repeater {
                    id: titleProbes
                    model: wizard.steps
                    Label {
                        required property var modelData
                        width: stepTitle.width
                        text: modelData.title
                        textFormat: stepTitle.textFormat
                        font: stepTitle.font
                        wrapMode: stepTitle.wrapMode
                    }
                }
                Repeater {
                    id: bodyProbes
                    model: wizard.steps
                    Label {
                        required property var modelData
                        width: stepBody.width
                        text: modelData.body
                        textFormat: stepBody.textFormat
                        font: stepBody.font
                        lineHeightMode: stepBody.lineHeightMode
                        lineHeight: stepBody.lineHeight
                        wrapMode: stepBody.wrapMode
                    }
                }
            }
            readonly property real placedX: {
                if (fitsBelow || fitsAbove)
                    return Math.max(margin, Math.min(winW - width - margin, s.x + s.width / 2 - width / 2))
                if (fitsRight)
                    return s.x + s.width + gap
                if (fitsLeft)
                    return s.x - gap - width
                return (winW - width) / 2
            }
            x: clearOfPointer(placedX, placedY, wizard.movedFrom)

            // The card moves with the step, and the place where the reader
            // pressed Next may come to lie on Skip or Back: a second click
            // there would end the tour or undo the step (and after Back, on
            // Next or Skip). The card then moves sideways as little as it
            // takes for that place to lie on the same button again, between
            // the buttons or off the card.
            function clearOfPointer(x, y, pointer) {
                if (!pointer)
                    return x
                const slack = 4
                const blocked = []
                for (const button of [skipButton, backButton, nextButton]) {
                    if (!button.visible || button === pointer.button)
                        continue
                    const r = button.mapToItem(callout, 0, 0)
                    if (pointer.y < y + r.y - slack || pointer.y > y + r.y + button.height + slack)
                        continue
                    blocked.push({ from: pointer.x - r.x - button.width - slack, to: pointer.x - r.x + slack })
                }
                const isClear = at => blocked.every(b => at <= b.from || at >= b.to)
                if (isClear(x))
                    return x
                const lowest = margin
                const highest = winW - width - margin
                let best = x
                let bestMove = Infinity
                for (const b of blocked) {
                    for (const at of [b.from, b.to]) {
                        if (at >= lowest && at <= highest && isClear(at) && Math.abs(at - x) < bestMove) {
                            best = at
                            bestMove = Math.abs(at - x)
                        }
                    }
                }
                return best
            }
            readonly property real placedY: {
                if (fitsBelow)
                    return s.y + s.height + gap
                if (fitsAbove)
                    return s.y - gap - height
                if (fitsRight || fitsLeft)
                    return Math.max(margin, Math.min(winH - height - margin, s.y + s.height / 2 - height / 2))
                return (winH - height) / 2
            }
            y: placedY
            color: Theme.dialogBg
            border.width: 1
            border.color: Theme.border
            radius: Theme.radiusL
            Behavior on x { Slide {} }
            Behavior on y { Slide {} }

            ColumnLayout {
                id: cardContent
                anchors.fill: parent
                anchors.margins: Theme.dialogPadding
                spacing: Theme.spaceM

                RowLayout {
                    Layout.fillWidth: true
                    spacing: Theme.spaceXs + 2

                    Label {
                        objectName: "stepCounter"
                        text: qsTr("Step %1 of %2").arg(wizard.stepIndex + 1).arg(wizard.steps.length)
                        font.pixelSize: 11
                        color: Theme.dimText
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                    Repeater {
                        objectName: "dots"
                        model: wizard.steps.length

                        Rectangle {
                            required property int index
                            readonly property bool current: index === wizard.stepIndex
                            property real dotWidth: current ? 18 : 7
                            Layout.preferredWidth: dotWidth
                            Layout.preferredHeight: 7
                            radius: 3.5
                            color: current ? Theme.accent : Theme.fieldBorder
                            Behavior on color { ColorAnimation { duration: Theme.animMs } }
                            Behavior on dotWidth {
                                NumberAnimation {
                                    duration: Theme.animMs
                                    easing.type: Easing.OutCubic
                                }
                            }
                        }
                    }
                }

                Label {
                    id: stepTitle
                    objectName: "stepTitle"
                    Layout.fillWidth: true
                    Layout.preferredHeight: Math.max(implicitHeight, callout.tallestTitle)
                    verticalAlignment: Text.AlignTop
                    text: wizard.currentStep ? wizard.currentStep.title : ""
                    textFormat: Text.PlainText
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    color: Theme.text
                    wrapMode: Text.WordWrap
                }

                // Our own texts, with bold marks.
                Label {
                    id: stepBody
                    objectName: "stepBody"
                    Layout.fillWidth: true
                    Layout.preferredHeight: Math.max(implicitHeight, callout.tallestBody)
                    verticalAlignment: Text.AlignTop
                    text: wizard.currentStep ? wizard.currentStep.body : ""
                    textFormat: Text.RichText
                    font.pixelSize: 13
                    color: Theme.bodyText
                    lineHeightMode: Text.ProportionalHeight
                    lineHeight: 1.25
                    wrapMode: Text.WordWrap
                }

                RowLayout {
                    id: buttonRow
                    Layout.fillWidth: true
                    Layout.topMargin: Theme.spaceXs
                    spacing: Theme.spaceS

                    function pressedAt(button) {
                        const at = button.mapToItem(stage, button.pressX, button.pressY)
                        return { button: button, x: at.x, y: at.y }
                    }

                    readonly property bool last: wizard.stepIndex >= wizard.steps.length - 1

                    AppButton {
                        id: skipButton
                        objectName: "skipButton"
                        text: qsTr("Skip")
                        ghost: true
                        visible: !parent.last
                        enabled: !skipGuard.running
                        onClicked: wizard.finish()
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                    AppButton {
                        id: backButton
                        objectName: "backButton"
                        text: qsTr("Back")
                        enabled: wizard.stepIndex > 0
                        onClicked: {
                            wizard.movedFrom = buttonRow.pressedAt(backButton)
                            --wizard.stepIndex
                        }
                    }
                    AppButton {
                        id: nextButton
                        objectName: "nextButton"
                        text: parent.last ? qsTr("Got it!") : qsTr("Next")
                        primary: true
                        onClicked: {
                            if (parent.last) {
                                wizard.finish()
                                return
                            }
                            wizard.movedFrom = buttonRow.pressedAt(nextButton)
                            ++wizard.stepIndex
                        }
                    }
                }
            }
        }
    }
}
