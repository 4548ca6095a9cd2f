import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Tessel
import Fernwick.Settings

// The settings window's whole content: the sidebar and, right of it, one
// scrolling column with the pane or page of the route, at most 600 wide
// and centred; over them the model's note as a banner and the model's sheet
// as a modal popup. With pinned (a route in its JSON text) the view shows
// that route, and neither a sheet nor the note. It keeps no state: route,
// sheet and note are the model's. Its panes, pages and sheets call back
// through actions, which the view passes on as its four signals.
Item {
    id: view
    property QtObject model
    property string pinned: ""
    // For the catalogue: the folder whose details the Folders pane opens
    // ("*" for every folder).
    property string opensFolders: ""
    signal openDashboard()
    signal showWelcome()
    signal answer(string itemID)
    signal openURL(string url)
    readonly property alias actions: actionsObject

    readonly property bool follows: pinned === ""
    readonly property var requested: !follows ? JSON.parse(pinned) : model ? model.route : null
    readonly property var shown: model ? SettingsFace.show(model, requested, model.snapshot) : ({})
    readonly property string sheetID: follows && model && model.sheet ? model.sheet.id : ""
    readonly property var p: Tessel.palette

    implicitWidth: 840
    implicitHeight: Math.max(490, sidebar.implicitHeight + 16, 52 + column.implicitHeight + 24)

    SettingsActions {
        id: actionsObject
        onOpenDashboard: view.openDashboard()
        onShowWelcome: view.showWelcome()
        onAnswer: item => view.answer(item.id)
        onOpenURL: url => view.openURL(url)
    }

    SettingsSidebar {
        id: sidebar
        objectName: "sidebar"
        x: 8
        y: 8
        height: Math.max(implicitHeight, view.height - 16)
        model: view.model
        active: view.shown.active || "general"
    }

    Flickable {
        id: scroller
        objectName: "scroller"
        x: 8 + 214 + 24
        y: 52
        width: Math.max(0, view.width - x - 24)
        height: Math.max(0, view.height - y - 24)
        contentWidth: width
        contentHeight: column.height
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        T.ScrollBar.vertical: T.ScrollBar {
            policy: T.ScrollBar.AsNeeded
            minimumSize: 0.1
            contentItem: Rectangle {
                implicitWidth: 5
                radius: 2.5
                color: view.p.faint
                opacity: 0.7
            }
        }

        Item {
            id: column
            objectName: "contentColumn"
            width: Math.min(600, scroller.width)
            x: Math.round((scroller.width - width) / 2)
            implicitHeight: landed.active ? (landed.item ? landed.item.implicitHeight : 0)
                                          : (placeholder.item ? placeholder.item.implicitHeight : 0)
            height: implicitHeight

            // A view of this module, by the name the route table gives it.
            Loader {
                id: landed
                objectName: "routeView"
                width: column.width
                active: !!view.shown.landed
                source: active ? view.shown.url : ""
                onLoaded: {
                    item.model = Qt.binding(() => view.model)
                    if ("actions" in item) item.actions = actionsObject
                    if ("folderID" in item) item.folderID = Qt.binding(() => view.shown.id)
                    if ("appID" in item) item.appID = Qt.binding(() => view.shown.id)
                    if ("viewport" in item) item.viewport = scroller
                    if ("opensFolders" in item) item.opensFolders = view.opensFolders
                }
            }
            Loader {
                id: placeholder
                objectName: "emptyPane"
                width: column.width
                active: !view.shown.landed
                sourceComponent: EmptyPane {
                    model: view.model
                    actions: actionsObject
                    pane: view.shown.id === "" ? (view.shown.active || "") : ""
                }
            }
        }
    }

    PreviewNote {
        id: note
        objectName: "note"
        visible: view.follows && !!view.model && view.model.note !== null
        text: visible ? view.model.note : ""
        x: 8 + 214 + 24
        width: Math.max(0, view.width - x - 24)
        y: view.height - 6 - height
        z: 1
    }

    // The model's sheet, over everything on the scrim. A new sheet id makes
    // a new sheet view (and so a new sheet model); the same id keeps it.
    T.Popup {
        id: sheetPopup
        objectName: "sheetPopup"
        modal: true
        focus: true
        closePolicy: T.Popup.NoAutoClose
        padding: 0
    implicitWidth: contentWidth
    implicitHeight: contentHeight
        x: Math.round((view.width - implicitWidth) / 2)
        y: Math.max(0, Math.round((view.height - implicitHeight) / 3))
        T.Overlay.modal: Rectangle {
            objectName: "sheetScrim"
            color: view.p.scrim
        }
        background: null
        contentItem: TesselRoot {
            fillsWindow: false
            Repeater {
                model: view.sheetID !== "" ? [view.sheetID] : []
                SettingsSheetView {
                    objectName: "sheetView"
                    focus: true
                    model: view.model
                    sheet: view.model ? view.model.sheet : null
                    actions: actionsObject
                }
            }
        }
    }
    onSheetIDChanged: sheetID !== "" ? sheetPopup.open() : sheetPopup.close()
    Component.onCompleted: if (sheetID !== "") sheetPopup.open()
}
