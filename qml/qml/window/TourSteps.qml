import QtQuick
import Vellora

// The welcome tour's eight steps. The components that own the controls name
// them; a step left with no visible target shows its card at the window's
// centre.
QtObject {
    // The toolbar's controls by role, and the reading pane's move grip.
    property var toolTargets: ({})
    property var paneGrip: null

    function build() {
        const t = toolTargets
        const targets = list => list.filter(item => item !== null && item !== undefined)
        return [
            {
                target: targets([t.open,
                                 t.openFolder]),
                title: qsTr("1 · Open a paper"),
                body: qsTr("Click <b>Open…</b> to load a single PDF, or <b>Open folder…</b> to browse a whole library. You can also drag a .pdf into the window. Each paper opens in its own tab.")
            },
            {
                target: targets([t.folderToggle,
                                 t.tocToggle,
                                 t.chatToggle]),
                title: qsTr("2 · Toggle panels"),
                body: qsTr("Use the toolbar's <b>Folder / TOC / Chat</b> buttons to show or hide each pane.")
            },
            {
                target: targets([paneGrip]),
                title: qsTr("3 · Move panels"),
                body: qsTr("Each pane has a small <b>⋮⋮ grip</b> in its top-left corner. Press and drag a grip horizontally to slide that pane to a new slot in the layout — a vertical marker shows where it will land. The arrangement is remembered between launches.")
            },
            {
                target: targets([t.translate]),
                title: qsTr("4 · Translate paragraphs"),
                body: qsTr("Click <b>Translate</b> to translate every paragraph at once. Or right-click a single paragraph to translate, split, merge, delete, or quote it into the chat.")
            },
            {
                target: targets([t.chatToggle]),
                title: qsTr("5 · Chat with the paper"),
                body: qsTr("Open the <b>Chat</b> pane and ask questions. The model can read pages, search the text, and view rendered figures with vision. Each paper keeps its own list of <b>chat sessions</b> in the tab strip on top — + to add, × to close, double-click to rename.")
            },
            {
                // Exactly one of the two shows at a time; the spotlight
                // follows whichever it is as sign-in state changes.
                target: targets([t.signIn,
                                 t.account]),
                title: qsTr("6 · Sign in to sync"),
                body: qsTr("Click <b>Sign in</b> to log in through your organisation's CAS page in the browser — the app never stores your password. Signed in, your library lives in the cloud: papers, metadata and AI interpretations sync across devices and stay readable offline.")
            },
            {
                target: targets([t.libToggle]),
                title: qsTr("7 · Share a project library"),
                body: qsTr("The <b>Lib</b> pane organises papers by research project. Invite teammates by email as <b>owner / editor / viewer</b> — everyone shares the same library, full-text search included, and shared AI interpretations appear under <b>Shared</b>.")
            },
            {
                target: targets([t.settings]),
                title: qsTr("8 · Configure your LLM"),
                body: qsTr("Open <b>Settings…</b> to add a model and API key (Anthropic Claude or any OpenAI-compatible endpoint). Its <b>Prompts</b> page holds the system prompts, if you want to change what the model is told. Re-open this tour any time from the <b>?</b> button.")
            }
        ]
    }
}
