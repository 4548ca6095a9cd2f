import QtQuick
import QtQuick.Layouts
import Tessel

// An app's recent activity: the header with the three filters (the
// owner's activityFilter) and Clear, then the lines the filter shows of
// the first 20 entries, or a note that there are none. The list is cut to
// 20 before the filter.
ColumnLayout {
    id: section
    property var app: ({})
    property Item owner
    readonly property var filter: owner ? owner.activityFilter : []
    // The first 20 entries (the face's), then those the filter shows: with
    // no key on, all; else those shown under one of the keys that are on.
    readonly property var lines: {
        const all = app && app.activity ? app.activity : []
        const shown = filter.length === 0 ? all : all.filter(e => e.under.some(k => filter.indexOf(k) >= 0))
        return shown.map(e => e.text)
    }

    objectName: "activitySection"
    Layout.fillWidth: true
    spacing: 0

    function flip(key, on) {
        const next = section.filter.filter(k => k !== key)
        if (on) next.push(key)
        section.owner.activityFilter = next
    }

    AppSubHeader {
        title: Strings.Apps.activityTitle
        trailing: Component {
            RowLayout {
                spacing: 10
                Repeater {
                    model: [{ "key": "commands", "text": Strings.Apps.filterCommands },
                            { "key": "files", "text": Strings.Apps.filterFiles },
                            { "key": "askAI", "text": Strings.Apps.filterAskAI }]
                    delegate: TesselCheckBox {
                        required property var modelData
                        objectName: "filter-" + modelData.key
                        text: modelData.text
                        checked: section.filter.indexOf(modelData.key) >= 0
                        onToggled: {
                            const on = checked
                            checked = Qt.binding(() => section.filter.indexOf(modelData.key) >= 0)
                            section.flip(modelData.key, on)
                        }
                    }
                }
                TesselButton {
                    objectName: "clearActivity"
                    kind: "plain"
                    text: Strings.Apps.clearActivity
                    onClicked: section.owner.send("app.clearActivity", { "id": section.app.id })
                }
            }
        }
    }
    TesselNoteRow {
        objectName: "activityEmpty"
        visible: section.lines.length === 0
        text: Strings.Apps.activityEmpty
    }
    // The lines as last written, to tell which rows changed without
    // reading each row's text back (a read makes a string each time).
    property var written: []
    // By count, so that new lines of as many entries are written into the
    // rows made for the last ones; only the rows whose line changed are
    // written (a row made takes its line when it is made).
    onLinesChanged: {
        const now = section.lines
        for (let i = 0; i < lineRows.count; ++i) {
            const line = now[i] || ""
            if (line === section.written[i]) continue
            const row = lineRows.itemAt(i)
            if (row) row.text = line
        }
        section.written = now
    }
    Repeater {
        id: lineRows
        model: section.lines.length
        delegate: TesselNoteRow {
            required property int index
            objectName: "activity-" + index
            Component.onCompleted: text = section.lines[index] || ""
        }
    }
}
