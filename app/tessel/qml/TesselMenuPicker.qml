import QtQuick
import QtQuick.Templates as T
import Tessel

// The kit's menu picker: a button showing the current entry with an up-down
// mark that opens the list of entries below it. `entries` are [{value,
// text}]; `current` is the value shown, kept by whoever owns the picker: a
// choice only says `chosen(value)`, and only for an entry other than the
// current one, so the picker shows a choice once `current` follows it. Its
// `label` is not drawn and names it for assistive tools. No entries: it is
// disabled.
T.ComboBox {
    id: picker
    property var entries: []
    property string current: ""
    property string label: ""
    readonly property var p: Tessel.palette
    signal chosen(string value)

    function indexOfCurrent() {
        for (let i = 0; i < entries.length; ++i)
            if (entries[i].value === current) return i
        return -1
    }

    model: entries
    textRole: "text"
    valueRole: "value"
    currentIndex: indexOfCurrent()
    displayText: currentIndex >= 0 ? entries[currentIndex].text : current
    enabled: entries.length > 0
    opacity: enabled ? 1 : 0.45
    implicitWidth: 170
    implicitHeight: 24
    leftPadding: 9
    rightPadding: 24

    Accessible.name: label
    Accessible.role: Accessible.ComboBox

    onActivated: index => {
        const v = index >= 0 && index < entries.length ? entries[index].value : current
        // The shown entry stays what `current` says until its owner moves it.
        currentIndex = Qt.binding(() => indexOfCurrent())
        if (v !== current) chosen(v)
    }

    background: Rectangle {
        radius: 6
        color: picker.p.btnBg
        border.width: 1
        border.color: picker.visualFocus ? TesselFixed.switchOn : picker.p.btnBorder
    }
    contentItem: Text {
        text: picker.displayText
        textFormat: Text.PlainText
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
        font.pixelSize: 13
        color: picker.p.ink
    }
    indicator: TesselSymbol {
        x: picker.width - width - 8
        y: (picker.height - height) / 2
        name: "chevron.down"
        size: 10
        color: picker.p.muted
    }
    delegate: T.ItemDelegate {
        id: entry
        required property var modelData
        required property int index
        objectName: "pickerEntry-" + entry.modelData.value
        width: ListView.view ? ListView.view.width : implicitWidth
        implicitWidth: entryText.implicitWidth + 36
        implicitHeight: 24
        highlighted: picker.highlightedIndex === index
        contentItem: Item {}
        background: Rectangle {
            radius: 4
            color: entry.highlighted ? picker.p.menuHi : "transparent"
            TesselSymbol {
                x: 8
                anchors.verticalCenter: parent.verticalCenter
                visible: entry.modelData.value === picker.current
                name: "checkmark"
                size: 10
                color: entry.highlighted ? picker.p.menuHiFg : picker.p.ink
            }
            Text {
                id: entryText
                x: 24
                width: parent.width - 32
                anchors.verticalCenter: parent.verticalCenter
                text: entry.modelData.text
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 13
                color: entry.highlighted ? picker.p.menuHiFg : picker.p.ink
            }
        }
    }
    popup: T.Popup {
        objectName: "pickerMenu"
        y: picker.height + 2
        width: picker.width
        implicitHeight: Math.min(list.contentHeight, 320) + 8
        padding: 4
        contentItem: ListView {
            id: list
            clip: true
            implicitHeight: contentHeight
            model: picker.delegateModel
            currentIndex: picker.highlightedIndex
        }
        background: Rectangle {
            radius: 7
            color: picker.p.menuBg
            border.width: 1
            border.color: picker.p.menuBorder
        }
    }
}
