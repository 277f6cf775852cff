import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import Vellora

// The signed-in account, by name while there is room; a click offers to
// sign out.
ToolIcon {
    id: accountBtn
    objectName: "accountBtn"

    // The name beside the icon, measured by the toolbar's levels.
    readonly property alias nameLabel: accountName

    readonly property string who: auth.userDisplayName.length > 0 ? auth.userDisplayName : auth.userEmail
    icon.source: "qrc:/icons/account.svg"
    visible: auth.authenticated
    text: who
    name: qsTr("Signed in as %1").arg(who.length > 0 ? who : auth.userEmail)
    tip: qsTr("Click to sign out")
    // The name comes from the server: drawn as plain text.
    contentItem: Row {
        spacing: accountBtn.spacing
        IconImage {
            anchors.verticalCenter: parent.verticalCenter
            source: accountBtn.shownIconSource
            sourceSize.width: accountBtn.icon.width
            sourceSize.height: accountBtn.icon.height
            color: accountBtn.icon.color
        }
        Text {
            id: accountName
            objectName: "accountName"
            anchors.verticalCenter: parent.verticalCenter
            visible: accountBtn.display !== AbstractButton.IconOnly
            text: accountBtn.text
            textFormat: Text.PlainText
            font: accountBtn.font
            color: Theme.text
        }
    }

    // Made on the first click: most starts never open it.
    LazyObject {
        id: accountMenu
        host: accountBtn
        component: Component {
            Menu {
                objectName: "accountMenu"
                MenuItem {
                    text: qsTr("Sign out")
                    onTriggered: auth.logout()
                }
            }
        }
    }
    onClicked: {
        const menu = accountMenu.get()
        if (menu)
            menu.popup()
    }
}
