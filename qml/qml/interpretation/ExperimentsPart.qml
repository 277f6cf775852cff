import QtQuick
import QtQuick.Layouts
import Vellora

// The experiments module of a close reading: the set-up, what the
// experiments cover and whether they back the conclusions.
Column {
    // The module moduleBody whose content and helpers the part reads.
    required property Item moduleBody

    readonly property var setup: moduleBody.mod.setup && typeof moduleBody.mod.setup === "object" ? moduleBody.mod.setup : ({})
    readonly property var coverage: moduleBody.mod.coverage && typeof moduleBody.mod.coverage === "object"
                                    ? moduleBody.mod.coverage : null
    spacing: 8
    BulletList {
        width: parent.width
        heading: qsTr("Datasets / environments")
        items: parent.setup.datasets
        fs: moduleBody.fs
    }
    BulletList {
        width: parent.width
        heading: qsTr("Compared against")
        items: parent.setup.baselines
        fs: moduleBody.fs
    }
    BulletList {
        width: parent.width
        heading: qsTr("Metrics")
        items: parent.setup.metrics
        fs: moduleBody.fs
    }
    BulletList {
        width: parent.width
        heading: qsTr("What each metric measures")
        items: parent.setup.metricMeanings
        fs: moduleBody.fs
    }
    Column {
        id: coverageGroup
        width: parent.width
        spacing: 4
        visible: parent.coverage !== null
        readonly property var flags: parent.coverage || ({})
        ModuleGroupTitle {
            width: parent.width
            size: moduleBody.fs
            text: qsTr("What the experiments cover")
        }
        Flow {
            width: parent.width
            spacing: 4
            Repeater {
                model: [
                    { key: "ablation", name: qsTr("ablation") },
                    { key: "robustness", name: qsTr("robustness") },
                    { key: "generalization", name: qsTr("generalization") },
                    { key: "efficiency", name: qsTr("efficiency") }
                ]
                delegate: MiniPill {
                    required property var modelData
                    readonly property bool covered: coverageGroup.flags[modelData.key] === true
                    objectName: "coverage_" + modelData.key
                    fs: moduleBody.fs
                    label: (covered ? "✓ " : "✗ ") + modelData.name
                    tint: covered ? Theme.success : Theme.dimText
                    hint: covered ? qsTr("The paper reports this.") : qsTr("Nothing in the paper reports this.")
                }
            }
        }
    }
    ClaimList {
        width: parent.width
        heading: qsTr("Do the experiments back the conclusions?")
        claims: moduleBody.mod.supportsConclusions || []
        moduleId: moduleBody.moduleId
        fs: moduleBody.fs
        host: moduleBody.host
    }
}
