import QtQuick
import QtQuick.Layouts
import Tessel
import Fernwick.Sync

// The sheet that connects an account of Corvanta with a user name and a
// sync key. Over the core (the live form) it drives a ConnectForm, made
// when the sheet comes and ended with it (which empties the key); a
// connect the core takes hands over to the account folder sheet or closes.
// Over the sample host (the sample form, chosen on every redraw by the
// model's isSample) it keeps its own user name, key and refusal, opens no
// address, reads no clipboard and checks the key's form itself. Links go
// to the window's open-URL handler; the sample form only says what they
// would open.
Item {
    id: dialog
    property QtObject model
    property QtObject actions: null
    // "refused": the sample form starts with its refusal showing (the
    // screen catalogue's way in).
    property string start: ""
    property bool refused: start === "refused"

    readonly property bool sample: !!model && model.isSample
    property QtObject form: null
    property string sampleUsername: SyncSheetsFace.sampleUsername()
    property string sampleKey: ""
    readonly property bool ready: sample ? sampleUsername !== "" && sampleKey !== "" : !!form && form.ready

    readonly property real dialogWidth: 460
    readonly property alias title: frame.title
    implicitWidth: frame.implicitWidth
    implicitHeight: frame.implicitHeight

    function makeForm() {
        if (!form && model && !model.isSample) form = formMaker.createObject(dialog, { model: dialog.model })
    }
    onModelChanged: makeForm()
    onSampleChanged: makeForm()
    Component.onCompleted: makeForm()
    Component {
        id: formMaker
        ConnectForm {}
    }

    function openURL(url) {
        if (url !== "" && dialog.actions && dialog.actions.openURL) dialog.actions.openURL(url)
    }
    // An absolute web address: a scheme, "://" and a host.
    function validURL(url) {
        return /^https?:\/\/[^\s\/?#]+/.test(url)
    }
    function escaped(text) {
        return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
    }
    function connectSample() {
        if (!SyncSheetsFace.acceptsKey(sampleKey)) {
            refused = true
            return
        }
        if (model.snapshot.sync && model.snapshot.sync.connected) {
            SyncSheetsFace.connectSample(model)
            model.setSheet(null)
        } else {
            model.setSheet({ "case": "accountFolder", username: sampleUsername })
        }
    }

    TesselDialog {
    id: frame
    title: Strings.Connect.title
    titleSize: 16
    dialogWidth: dialog.dialogWidth

    TesselLead {
        objectName: "intro"
        Layout.topMargin: 6
        linkColor: Tessel.palette.link
        // Styled text, not rich text: a rich text's height is not seen by
        // the column once it changed, so the refusal note would not move
        // what follows it down.
        // Sign-up words without a valid address keep their look, no link.
        text: dialog.escaped(Strings.Connect.introLead)
              + (dialog.validURL(Strings.Connect.signUpURL)
                 ? "<a href=\"" + dialog.escaped(Strings.Connect.signUpURL) + "\">"
                   + dialog.escaped(Strings.Connect.signUpLink) + "</a>"
                 : "<font color=\"" + Tessel.palette.link + "\">" + dialog.escaped(Strings.Connect.signUpLink) + "</font>")
        onLinkActivated: link => {
            if (dialog.model && dialog.model.isSample) dialog.model.say(Strings.Connect.wouldOpenSignUp)
            else dialog.openURL(link)
        }
    }
    TesselField {
        Layout.topMargin: 14
        label: Strings.Connect.username
        TesselInput {
            objectName: "username"
            placeholderText: Strings.Connect.username
            text: dialog.sample ? dialog.sampleUsername : dialog.form ? dialog.form.username : ""
            onTextEdited: {
                if (dialog.sample) dialog.sampleUsername = text
                else if (dialog.form) dialog.form.setUsername(text)
            }
        }
    }
    TesselField {
        Layout.topMargin: 10
        label: Strings.Connect.syncKey
        TesselInput {
            id: keyField
            objectName: "key"
            mono: true
            secure: !dialog.sample
            placeholderText: Strings.Connect.keyPlaceholder
            text: dialog.sample ? dialog.sampleKey : dialog.form ? dialog.form.key : ""
            onTextEdited: {
                if (dialog.sample) {
                    dialog.sampleKey = text
                    dialog.refused = false
                } else if (dialog.form) {
                    dialog.form.setKey(text)
                }
            }
        }
        TesselButton {
            objectName: "paste"
            kind: "plain"
            text: Strings.Connect.paste
            onClicked: {
                if (dialog.sample) {
                    dialog.sampleKey = SyncSheetsFace.sampleKey()
                    dialog.refused = false
                } else if (dialog.form) {
                    dialog.form.paste()
                }
            }
        }
    }
    TesselFieldNote {
        objectName: "refusal"
        visible: text !== ""
        error: true
        text: dialog.sample ? (dialog.refused ? Strings.Connect.refused : "")
                            : dialog.form ? dialog.form.refusal : ""
        label.textFormat: Text.PlainText
    }
    TesselLink {
        objectName: "getKey"
        Layout.leftMargin: 88
        Layout.topMargin: 6
        text: Strings.Connect.getKey
        onClicked: {
            if (dialog.sample) dialog.model.say(Strings.Connect.wouldOpenKeys)
            else if (dialog.validURL(Strings.Connect.keyPageURL)) dialog.openURL(Strings.Connect.keyPageURL)
        }
    }
    Text {
        objectName: "nothingSent"
        Layout.fillWidth: true
        Layout.topMargin: 14
        text: Strings.Connect.nothingSent
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 13
        color: Tessel.palette.muted
    }

    buttons: [
        TesselButton {
            objectName: "cancel"
            kind: "plain"
            text: Strings.Sheets.cancel
            onClicked: {
                if (dialog.form) dialog.form.close()
                if (dialog.model) dialog.model.setSheet(null)
            }
        },
        TesselButton {
            objectName: "connect"
            kind: "primary"
            text: !dialog.sample && dialog.form && dialog.form.connecting ? Strings.Connect.connecting
                                                                         : Strings.Connect.connect
            enabled: dialog.ready
            opacity: !enabled ? 0.42 : down ? 0.85 : 1
            onClicked: {
                if (dialog.sample) dialog.connectSample()
                else if (dialog.form) dialog.form.connect()
            }
        }
    ]
}
}
