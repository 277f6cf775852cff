import QtQuick
import QtQuick.Layouts
import Vellora

// The body of one close-reading module: its state, its summary, the layout
// of its own kind of content (only that one of the nine is built), its
// titled statement groups and where its evidence stands.
Column {
    id: body

    property string moduleId
    property var mod: ({})
    property bool busy: false
    property string err
    property int fs: 13
    // The close-reading view: passEvidence(), passAsk(), saveNote().
    property var host: null

    readonly property bool written: !!mod && Object.keys(mod).length > 0
    readonly property var meta: written && mod.meta && typeof mod.meta === "object" ? mod.meta : null

    function list(value) {
        return Array.isArray(value) ? value : []
    }
    function text(value) {
        return typeof value === "string" ? value : ""
    }
    function field(object, key) {
        return object && typeof object === "object" ? object[key] : undefined
    }

    function footerText() {
        if (!meta)
            return ""
        const parts = []
        const total = Number(meta.evidenceTotal) || 0
        if (total > 0)
            parts.push(qsTr("%1 of %2 citations check out").arg(Number(meta.evidenceVerified) || 0).arg(total))
        const demoted = Number(meta.claimsDemoted) || 0
        if (demoted > 0)
            parts.push(qsTr("%1 statement(s) demoted to AI reading").arg(demoted))
        if (meta.truncated === true)
            parts.push(qsTr("the paper was too long to send in full"))
        const when = text(meta.generatedAt)
        if (when.length > 0) {
            const date = new Date(when)
            parts.push(isNaN(date.getTime()) ? when : date.toLocaleString(Qt.locale(), Locale.ShortFormat))
        }
        return parts.join(" · ")
    }

    function partFor(id) {
        switch (id) {
        case "basics":
            return basicsPart
        case "background":
            return backgroundPart
        case "method":
            return methodPart
        case "experiments":
            return experimentsPart
        case "contributions":
            return contributionsPart
        case "critique":
            return critiquePart
        case "limitations":
            return limitationsPart
        case "repro":
            return reproPart
        case "followups":
            return followupsPart
        }
        return null
    }

    spacing: 8

    Text {
        objectName: "moduleErrorText"
        width: body.width
        visible: body.err.length > 0
        text: body.err
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: body.fs - 1
        color: Theme.danger
    }
    Text {
        objectName: "moduleStateText"
        width: body.width
        visible: text.length > 0
        text: body.written ? "" : body.busy ? qsTr("Writing this part now…")
                                            : body.err.length === 0 ? qsTr("Not written yet — use ↻ to write just this part.") : ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: body.fs - 1
        color: Theme.dimText
    }
    Text {
        objectName: "moduleSummary"
        width: body.width
        visible: text.length > 0
        text: body.written ? body.text(body.mod.summary) : ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: body.fs
        color: Theme.bodyText
    }
    Loader {
        objectName: "modulePart"
        width: body.width
        active: body.written
        sourceComponent: body.partFor(body.moduleId)
    }
    Repeater {
        model: body.written ? body.list(body.mod.sections) : []
        delegate: ClaimList {
            required property var modelData
            width: body.width
            heading: body.text(body.field(modelData, "heading"))
            claims: body.list(body.field(modelData, "items"))
            moduleId: body.moduleId
            fs: body.fs
            host: body.host
        }
    }
    Text {
        objectName: "moduleFooter"
        width: body.width
        visible: text.length > 0
        text: body.footerText()
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: body.fs - 2
        color: Theme.dimText
    }

    // ---- the nine module layouts ------------------------------------------

    Component {
        id: basicsPart
        Column {
            spacing: 8
            Flow {
                width: parent.width
                spacing: 4
                visible: fieldChip.visible || typeChip.visible
                MiniPill {
                    id: fieldChip
                    objectName: "fieldChip"
                    visible: label.length > 0
                    fs: body.fs
                    maximumWidth: body.width
                    label: body.text(body.mod.field)
                    tint: Theme.heading
                    hint: qsTr("The research area.")
                }
                MiniPill {
                    id: typeChip
                    objectName: "paperTypeChip"
                    visible: label.length > 0
                    fs: body.fs
                    maximumWidth: body.width
                    label: body.text(body.mod.paperType)
                    tint: Theme.accent
                    hint: qsTr("What kind of paper this is.")
                }
            }
            ClaimList {
                width: parent.width
                heading: qsTr("The question it asks")
                claims: body.mod.coreQuestion || []
                moduleId: body.moduleId
                fs: body.fs
                host: body.host
            }
            ClaimList {
                width: parent.width
                heading: qsTr("What it concludes")
                claims: body.mod.conclusions || []
                moduleId: body.moduleId
                fs: body.fs
                host: body.host
            }
            ClaimList {
                width: parent.width
                heading: qsTr("Where it sits")
                claims: body.mod.positioning || []
                moduleId: body.moduleId
                fs: body.fs
                host: body.host
            }
        }
    }

    Component {
        id: backgroundPart
        Column {
            spacing: 8
            Column {
                width: parent.width
                spacing: 6
                visible: body.list(body.mod.terms).length > 0
                ModuleGroupTitle {
                    width: parent.width
                    size: body.fs
                    text: qsTr("Terms you need first")
                }
                Repeater {
                    model: body.list(body.mod.terms)
                    delegate: Column {
                        required property var modelData
                        width: parent.width
                        spacing: 2
                        Text {
                            objectName: "termName"
                            width: parent.width
                            text: body.text(body.field(modelData, "term"))
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: body.fs
                            font.bold: true
                            color: Theme.text
                        }
                        Text {
                            x: 12
                            width: parent.width - 12
                            visible: text.length > 0
                            text: body.text(body.field(modelData, "plain"))
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: body.fs
                            color: Theme.bodyText
                        }
                        Text {
                            objectName: "termRole"
                            x: 12
                            width: parent.width - 12
                            readonly property string role: body.text(body.field(modelData, "roleInPaper"))
                            visible: role.length > 0
                            text: qsTr("In this paper: %1").arg(role)
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: body.fs - 1
                            color: Theme.dimText
                        }
                    }
                }
            }
            BulletList {
                width: parent.width
                heading: qsTr("Worth learning first")
                items: body.mod.prerequisites
                fs: body.fs
            }
        }
    }

    Component {
        id: methodPart
        MethodPart {
            moduleBody: body
        }
    }

    Component {
        id: experimentsPart
        ExperimentsPart {
            moduleBody: body
        }
    }

    Component {
        id: contributionsPart
        ClaimList {
            claims: body.list(body.mod.contributions)
            moduleId: body.moduleId
            fs: body.fs
            host: body.host
        }
    }

    Component {
        id: critiquePart
        Column {
            spacing: 8
            Repeater {
                model: body.list(body.mod.dimensions)
                delegate: ClaimList {
                    required property var modelData
                    width: parent.width
                    heading: body.text(body.field(modelData, "dimension"))
                    claims: modelData
                    moduleId: body.moduleId
                    fs: body.fs
                    host: body.host
                }
            }
        }
    }

    Component {
        id: limitationsPart
        Column {
            spacing: 8
            Repeater {
                model: [
                    { key: "acknowledged", heading: qsTr("The authors admit") },
                    { key: "additional", heading: qsTr("They do not raise") },
                    { key: "validityRisks", heading: qsTr("Threats to validity") },
                    { key: "practical", heading: qsTr("Cost, privacy and deployment") }
                ]
                delegate: ClaimList {
                    required property var modelData
                    width: parent.width
                    heading: modelData.heading
                    claims: body.list(body.mod[modelData.key])
                    moduleId: body.moduleId
                    fs: body.fs
                    host: body.host
                }
            }
        }
    }

    Component {
        id: reproPart
        ReproPart {
            moduleBody: body
        }
    }

    Component {
        id: followupsPart
        Column {
            spacing: 8
            Repeater {
                model: [
                    { key: "openQuestions", heading: qsTr("Still unanswered") },
                    { key: "advisorQuestions", heading: qsTr("Worth putting to the authors or your advisor") },
                    { key: "directions", heading: qsTr("Where this could go") },
                    { key: "minimalExperiments", heading: qsTr("Small experiments that would test it") },
                    { key: "references", heading: qsTr("Read these next") }
                ]
                delegate: BulletList {
                    required property var modelData
                    width: parent.width
                    heading: modelData.heading
                    items: body.mod[modelData.key]
                    fs: body.fs
                }
            }
        }
    }
}
