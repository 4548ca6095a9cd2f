import QtQuick
import QtQuick.Layouts
import Tessel
import Fernwick.Request

// The request panel's content for one waiting item: the title row, then
// the content of the question's kind (its title, lead, file or folder
// card, note and answer buttons), or, when the item or its question has
// gone, the notice that it ended, which asks to close 1.5 seconds later.
// A kind whose face names a content of its own (a RequestContent in this
// module) shows that in place of these lines, made afresh for each
// question and revision. It answers through answered and closes through
// closeAsked only; content taller than the panel scrolls under the title
// row.
Item {
    id: view
    property QtObject model
    property string itemID
    // A part of the content shown open from the start ("moreOptions",
    // "diff"): the screen catalogue's views of it.
    property string open
    signal answered(string itemID, string answer, string path, string text)
    signal closeAsked()

    readonly property var face: model ? RequestFace.body(model, itemID, model.snapshot) : ({found: false})
    readonly property var p: Tessel.palette
    readonly property string contentKey: face.found && face.content ? itemID + "#" + face.key + "#" + face.content : ""

    function send(item, answer, path, text) { view.answered(item, answer, path, text || "") }

    implicitWidth: 460
    implicitHeight: titleBar.height + (face.found ? scroller.contentHeight : ended.implicitHeight)
    onContentKeyChanged: showContent()
    Component.onCompleted: showContent()

    // The content of the face's own kind, made afresh from the face it
    // starts with, so that its first size is already its own.
    function showContent() {
        own.source = ""
        if (contentKey !== "")
            own.setSource(Qt.resolvedUrl(face.content + ".qml"),
                          {face: face, model: model, itemID: itemID, arming: arming, send: send, open: open})
    }

    RequestArming {
        id: arming
        model: view.model
        // A new question, a new revision or a new showing starts it afresh.
        key: view.face.found ? view.itemID + "#" + view.face.key : ""
    }
    LoopDelay {
        model: view.model
        seconds: 1.5  // the ended notice stays this long
        running: !view.face.found
        onElapsed: view.closeAsked()
    }

    RequestTitleBar {
        id: titleBar
        width: parent.width
        counter: view.face.found ? view.face.counter : ""
    }

    Text {
        id: ended
        objectName: "ended"
        visible: !view.face.found
        y: titleBar.height
        width: parent.width
        padding: 22
        horizontalAlignment: Text.AlignHCenter
        text: Strings.Request.ended
        wrapMode: Text.Wrap
        font.pointSize: 10.125  // 13.5 pixels
        color: view.p.ink2
    }

    Flickable {
        id: scroller
        visible: view.face.found
        y: titleBar.height
        width: parent.width
        height: parent.height - titleBar.height
        contentHeight: own.item ? own.item.implicitHeight : body.implicitHeight
        interactive: contentHeight > height
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        ColumnLayout {
            id: body
            objectName: "body"
            visible: !own.item
            x: 22
            width: scroller.width - 44
            spacing: 0

            RequestLine { objectName: "requestTitle"; role: "title"; text: view.face.title || "" }
            RequestLine { objectName: "lead"; role: "lead"; text: view.face.lead || "" }
            RequestFileCard { card: view.face.card || null }
            RequestLine { objectName: "note"; Layout.topMargin: 14; text: view.face.note || "" }
            RequestButtonsRow {
                Layout.fillWidth: true
                Layout.topMargin: 18
                Layout.bottomMargin: 22
                buttons: view.face.buttons || []
                arming: arming
                model: view.model
                itemID: view.itemID
                send: view.send
            }
        }
        Loader {
            id: own
            objectName: "kindContent"
            x: 22
            width: scroller.width - 44
            onLoaded: {
                item.face = Qt.binding(() => view.face)
                item.model = Qt.binding(() => view.model)
                item.itemID = Qt.binding(() => view.itemID)
            }
        }
    }
}
