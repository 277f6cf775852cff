import QtQuick
import QtQuick.Controls
import Vellora

// The quick interpretation of the open paper: the one-line summary, the
// reading advice and relevance, what to read first, the six sections of
// statements, the paper at a glance and where its evidence stands.
Column {
    id: quick

    // The quick interpretation as the service holds it.
    property var d: ({})
    property int fs: 13
    property string model
    // The pane: passEvidence(), passAsk(), saveNote().
    property var host: null

    readonly property var meta: d && d.meta && typeof d.meta === "object" ? d.meta : null
    readonly property var sectionList: buildSections(d)
    readonly property var advice: d && d.advice && typeof d.advice === "object" ? d.advice : ({})
    readonly property var relevance: d && d.relevance && typeof d.relevance === "object" ? d.relevance : ({})
    readonly property var priority: d && Array.isArray(d.priority) ? d.priority : []

    function text(value) {
        return typeof value === "string" ? value : ""
    }
    function list(value) {
        return Array.isArray(value) ? value : []
    }
    function buildSections(result) {
        if (!result || !result.problem)
            return []
        const one = value => value && typeof value === "object" && !Array.isArray(value) ? [value] : []
        return [
            { title: qsTr("The problem"), claims: one(result.problem) },
            { title: qsTr("Why it matters"), claims: one(result.importance) },
            { title: qsTr("What they did"), claims: one(result.method) },
            { title: qsTr("Main results"), claims: list(result.results) },
            { title: qsTr("Contributions"), claims: list(result.contributions) },
            { title: qsTr("Limitations"), claims: list(result.limitations) }
        ]
    }
    function adviceLabel(code) {
        switch (code) {
        case "read_full":
            return qsTr("Read the whole paper")
        case "read_method_experiments":
            return qsTr("Read method + experiments")
        case "background":
            return qsTr("Background / related work")
        case "low_relevance":
            return qsTr("Low relevance")
        }
        return qsTr("Not enough information")
    }
    function relevanceLabel(level) {
        switch (level) {
        case "high":
            return qsTr("highly relevant")
        case "medium":
            return qsTr("somewhat relevant")
        case "low":
            return qsTr("barely relevant")
        }
        return qsTr("relevance unclear")
    }
    function relevanceTint(level) {
        if (level === "high")
            return Theme.success
        if (level === "low")
            return Theme.dimText
        return Theme.accent
    }
    function facetLabels(facets) {
        if (!facets || typeof facets !== "object")
            return []
        const labels = []
        for (const key of ["methodRoute", "paperType", "scenario"]) {
            const value = text(facets[key]).trim()
            if (value.length > 0)
                labels.push(value)
        }
        for (const key of ["datasets", "metrics", "baselines"]) {
            for (const entry of list(facets[key])) {
                const value = text(entry).trim()
                if (value.length > 0)
                    labels.push(value)
            }
        }
        return labels
    }
    function footerText() {
        if (!meta)
            return ""
        const parts = [qsTr("%1 of %2 citations check out").arg(Number(meta.evidenceVerified) || 0)
                       .arg(Number(meta.evidenceTotal) || 0)]
        const demoted = Number(meta.claimsDemoted) || 0
        if (demoted > 0)
            parts.push(qsTr("%1 statement(s) demoted to AI reading").arg(demoted))
        if (model.length > 0)
            parts.push(model)
        return parts.join(" · ")
    }

    spacing: 12

    Text {
        objectName: "oneLiner"
        width: quick.width
        visible: text.length > 0
        text: quick.text(quick.d.oneLiner)
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: quick.fs + 2
        font.bold: true
        color: Theme.text
    }

    Flow {
        width: quick.width
        spacing: 6
        MiniPill {
            objectName: "advicePill"
            fs: quick.fs
            maximumWidth: quick.width
            label: quick.adviceLabel(quick.advice.code)
            tint: Theme.accent
            hint: quick.text(quick.advice.reason)
        }
        MiniPill {
            objectName: "relevancePill"
            fs: quick.fs
            maximumWidth: quick.width
            label: quick.relevanceLabel(quick.relevance.level)
            tint: quick.relevanceTint(quick.relevance.level)
            hint: quick.text(quick.relevance.reason)
        }
    }

    Text {
        objectName: "relevanceReason"
        width: quick.width
        visible: text.length > 0
        text: quick.text(quick.relevance.reason)
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: quick.fs
        color: Theme.bodyText
    }

    Column {
        objectName: "readFirst"
        width: quick.width
        spacing: 4
        visible: quick.priority.length > 0

        Text {
            width: parent.width
            text: qsTr("Read first")
            textFormat: Text.PlainText
            font.pixelSize: quick.fs
            font.bold: true
            color: Theme.heading
        }
        Repeater {
            model: quick.priority
            delegate: Rectangle {
                id: priorityRow
                required property var modelData
                required property int index
                objectName: "readFirst" + index
                width: quick.width
                height: priorityColumn.implicitHeight + 6
                radius: 4
                color: priorityHover.hovered ? Theme.hover : "transparent"

                Column {
                    id: priorityColumn
                    x: 4
                    y: 3
                    width: parent.width - 8
                    Text {
                        width: parent.width
                        text: "→ " + quick.text(priorityRow.modelData ? priorityRow.modelData.what : "")
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: quick.fs
                        color: Theme.accent
                    }
                    Text {
                        width: parent.width
                        visible: text.length > 0
                        text: quick.text(priorityRow.modelData ? priorityRow.modelData.why : "")
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: quick.fs - 1
                        color: Theme.dimText
                    }
                }
                HoverHandler {
                    id: priorityHover
                    cursorShape: Qt.PointingHandCursor
                }
                TapHandler {
                    onTapped: {
                        const entry = priorityRow.modelData || {}
                        quick.host.passEvidence(0, typeof entry.blockId === "number" ? entry.blockId : -1, "")
                    }
                }
            }
        }
    }

    Repeater {
        model: quick.sectionList
        delegate: ClaimList {
            required property var modelData
            objectName: "quickSection"
            width: quick.width
            heading: modelData.title
            claims: modelData.claims
            moduleId: "quick"
            fs: quick.fs
            host: quick.host
        }
    }

    Column {
        objectName: "atAGlance"
        width: quick.width
        spacing: 6
        visible: !!quick.d && !!quick.d.facets && typeof quick.d.facets === "object"

        Text {
            width: parent.width
            text: qsTr("At a glance")
            textFormat: Text.PlainText
            font.pixelSize: quick.fs
            font.bold: true
            color: Theme.heading
        }
        Flow {
            width: parent.width
            spacing: 4
            Repeater {
                model: quick.facetLabels(quick.d ? quick.d.facets : null)
                delegate: MiniPill {
                    required property string modelData
                    fs: quick.fs
                    maximumWidth: quick.width
                    label: modelData
                }
            }
        }
    }

    Text {
        objectName: "quickFooter"
        width: quick.width
        visible: quick.meta !== null
        text: quick.footerText()
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: quick.fs - 2
        color: Theme.dimText
    }
}
