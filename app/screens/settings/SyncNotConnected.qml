import QtQuick
import QtQuick.Layouts
import Tessel
import Fernwick.Settings

// The Sync pane before an account is connected: the heading, what sync
// offers on three cards, the three steps of connecting and the invitation
// with "Connect Corvanta…", which opens the connect sheet and sends nothing.
ColumnLayout {
    id: view
    property QtObject model
    readonly property var p: Tessel.palette

    function escaped(t) {
        return t.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
    }

    spacing: 0

    Text {
        objectName: "syncHeading"
        Layout.bottomMargin: 12
        text: Strings.Sync.title
        textFormat: Text.PlainText
        font.pixelSize: 18
        font.bold: true
        color: view.p.ink
    }

    // The three cards share the row's width and take the tallest one's
    // height.
    Item {
        id: benefits
        objectName: "benefits"
        Layout.fillWidth: true
        readonly property real cardWidth: Math.max(0, Math.floor((width - 20) / 3))
        implicitHeight: Math.max(benefit1.contentHeight, benefit2.contentHeight, benefit3.contentHeight)
        Row {
            spacing: 10
            SyncBenefitCard {
                id: benefit1
                objectName: "benefit1"
                width: benefits.cardWidth
                height: benefits.height
                tint: "sky"
                symbol: "arrow.triangle.2.circlepath"
                title: Strings.Sync.benefit1Title
                sub: Strings.Sync.benefit1Sub
            }
            SyncBenefitCard {
                id: benefit2
                objectName: "benefit2"
                width: benefits.cardWidth
                height: benefits.height
                tint: "amber"
                symbol: "person.2"
                title: Strings.Sync.benefit2Title
                sub: Strings.Sync.benefit2Sub
            }
            SyncBenefitCard {
                id: benefit3
                objectName: "benefit3"
                width: Math.max(0, benefits.width - 2 * (benefits.cardWidth + 10))
                height: benefits.height
                tint: "jade"
                symbol: "globe"
                title: Strings.Sync.benefit3Title
                sub: Strings.Sync.benefit3Sub
            }
        }
    }

    TesselCard {
        objectName: "stepsCard"
        Layout.fillWidth: true
        Layout.topMargin: 12
        // The steps share the row's width.
        Item {
            Layout.fillWidth: true
            implicitHeight: stepsColumn.implicitHeight + 28
            Column {
                id: stepsColumn
                x: 14
                y: 14
                width: Math.max(0, parent.width - 28)
                readonly property real stepWidth: Math.max(0, Math.floor((width - 32) / 3))
                spacing: 10
                Text {
                    text: Strings.Sync.stepsTitle
                    textFormat: Text.PlainText
                    font.pointSize: 10.125  // 13.5 pixels
                    font.weight: Font.DemiBold
                    color: view.p.ink
                }
                Row {
                    spacing: 16
                    SyncStep {
                        objectName: "step1"
                        width: stepsColumn.stepWidth
                        number: 1
                        title: Strings.Sync.step1Title
                        body: Strings.Sync.step1Body
                    }
                    SyncStep {
                        objectName: "step2"
                        width: stepsColumn.stepWidth
                        number: 2
                        title: Strings.Sync.step2Title
                        body: Strings.Sync.step2Body
                    }
                    SyncStep {
                        objectName: "step3"
                        width: stepsColumn.stepWidth
                        number: 3
                        title: Strings.Sync.step3Title
                        body: Strings.Sync.step3Body
                    }
                }
            }
        }
        TesselRowDivider {}
        // The invitation wraps beside the button, which stays centred.
        Item {
            id: connectRow
            Layout.fillWidth: true
            implicitHeight: Math.max(invite.implicitHeight, connect.implicitHeight) + 20
            Text {
                id: invite
                objectName: "invite"
                x: 14
                anchors.verticalCenter: parent.verticalCenter
                width: Math.max(0, connectRow.width - 28 - 11 - connect.implicitWidth)
                text: "<span style=\"font-weight:600\">" + view.escaped(Strings.Sync.inviteLead) + "</span> "
                      + view.escaped(Strings.Sync.invite)
                textFormat: Text.RichText
                wrapMode: Text.Wrap
                font.pixelSize: 14
                font.weight: Font.Medium
                color: view.p.ink
            }
            TesselButton {
                id: connect
                objectName: "connect"
                anchors.right: parent.right
                anchors.rightMargin: 14
                anchors.verticalCenter: parent.verticalCenter
                kind: "primary"
                text: Strings.Sync.connect
                onClicked: view.model.setSheet({ "case": "connect" })
            }
        }
    }
}
