import QtQuick
import Fernwick.Settings

// One sheet of the settings window, the view its case names in this
// module (none while that view has not come), given the model, the sheet's
// texts and the window's actions; each sheet view makes its own sheet
// model. Escape anywhere in it closes the sheet: the model's sheet set to
// none. The window presents it; the screen catalogue shows it alone over
// the model's sheet.
FocusScope {
    id: router
    property QtObject model
    property var sheet: model ? model.sheet : null
    property QtObject actions: null
    readonly property var face: SettingsFace.sheet(sheet)

    implicitWidth: loader.item ? loader.item.implicitWidth : 0
    implicitHeight: loader.item ? loader.item.implicitHeight : 0
    width: implicitWidth
    height: implicitHeight

    Keys.onEscapePressed: event => {
        event.accepted = true
        if (router.model) router.model.setSheet(null)
    }

    Loader {
        id: loader
        focus: true
        active: !!router.face.landed
        source: active ? router.face.url : ""
        onLoaded: {
            item.model = Qt.binding(() => router.model)
            if ("sheet" in item) item.sheet = Qt.binding(() => router.sheet)
            if ("actions" in item) item.actions = Qt.binding(() => router.actions)
        }
    }
}
