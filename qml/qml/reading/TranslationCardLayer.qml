import QtQuick
import Vellora

// The pinned selection-translation cards over the page view, one per row of
// `translation.snippets`. Each card is a child of a host that spans the
// layer and takes no input, so it keeps its own width, opens at its point
// and clamps itself into the layer.
Item {
    id: cardLayer

    property point nextCardPos: Qt.point(24, 24)
    property int cardZTop: 2

    readonly property url cardUrl: Qt.resolvedUrl("SelectionTranslateCard.qml")
    readonly property bool cardsAvailable: {
        const probe = Qt.createComponent(cardUrl, Component.PreferSynchronous)
        const ok = probe.status === Component.Ready
        probe.destroy()
        return ok
    }
    readonly property Component cardComponent: cardsAvailable ? Qt.createComponent(cardUrl) : null

    function raiseCard() {
        cardZTop += 1
        return cardZTop
    }

    // A spot near (x, y) that no card occupies yet.
    function freeCardSpot(x, y) {
        let cx = x + 12
        let cy = y + 16
        for (let attempt = 0; attempt < 10; ++attempt) {
            let taken = false
            for (let i = 0; i < cardRepeater.count; ++i) {
                const host = cardRepeater.itemAt(i)
                const card = host ? host.card : null
                if (card && Math.abs(card.x - cx) < 12 && Math.abs(card.y - cy) < 12) {
                    taken = true
                    break
                }
            }
            if (!taken)
                return Qt.point(cx, cy)
            cx += 24
            cy += 24
        }
        return Qt.point(cx, cy)
    }

    // The next card opens beside (x, y), in the layer's coordinates.
    function openNextCardNear(x, y) {
        nextCardPos = freeCardSpot(x, y)
    }

    Repeater {
        id: cardRepeater
        objectName: "cardRepeater"
        model: cardLayer.cardsAvailable && typeof translation !== "undefined" ? translation.snippets : null

        delegate: Item {
            id: cardHost
            required property var model
            property var card: null
            width: cardLayer.width
            height: cardLayer.height

            Component.onCompleted: {
                if (!cardLayer.cardComponent)
                    return
                card = cardLayer.cardComponent.createObject(cardHost, {
                    "snippetId": cardHost.model.snippetId,
                    "translatedText": cardHost.model.text,
                    "status": cardHost.model.status,
                    "errorText": cardHost.model.error,
                    "fromParagraph": cardHost.model.paragraph,
                    "openX": cardLayer.nextCardPos.x,
                    "openY": cardLayer.nextCardPos.y
                })
                // The card asked to be raised while it was being
                // built, before anything listened: a new card is on top.
                z = cardLayer.raiseCard()
            }
            Binding {
                target: cardHost.card
                property: "translatedText"
                value: cardHost.model.text
                when: cardHost.card !== null
                restoreMode: Binding.RestoreNone
            }
            Binding {
                target: cardHost.card
                property: "status"
                value: cardHost.model.status
                when: cardHost.card !== null
                restoreMode: Binding.RestoreNone
            }
            Binding {
                target: cardHost.card
                property: "errorText"
                value: cardHost.model.error
                when: cardHost.card !== null
                restoreMode: Binding.RestoreNone
            }
            Connections {
                target: cardHost.card
                ignoreUnknownSignals: true
                function onCloseRequested() {
                    translation.closeSnippet(cardHost.model.snippetId)
                }
                function onRaiseRequested() {
                    cardHost.z = cardLayer.raiseCard()
                }
            }
        }
    }
}
