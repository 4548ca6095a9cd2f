import QtQuick
import QtQuick.Layouts
import Fernwick.Request

// The frame of a question kind's own content, which the request view fills
// in: the question's face, the model, its waiting item, the arming of the
// grant buttons, the view's send (itemID, answer, path, text) and what
// shows opened from the start. Its lines stack top to bottom.
ColumnLayout {
    property var face: ({})
    property QtObject model
    property string itemID
    property RequestArming arming
    property var send: function () {}
    property string open
    spacing: 0
}
