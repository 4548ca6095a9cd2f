import QtQuick
import Tessel

// The row that asks before new code from a sync service runs: titled
// after the service (its name cleaned of direction-changing and invisible
// characters), with a trailing switch that shows toggle.value, is off limits
// while toggle.enabled is false, and raises send with the new position when
// the person flips it. The switch always shows the model's value, never its
// own: a flip the model turns down springs back.
TesselRow {
    id: row
    // The folder's shared service ({service: name}) and its switch's
    // state ({value, enabled}).
    property var shared: ({ service: "" })
    property var toggle: ({ value: false, enabled: true })
    signal send(bool on)

    title: Phrases.sharedTitle(shared && shared.service !== undefined ? String(shared.service) : "")
    trailing: Component {
        TesselSwitch {
            id: control
            objectName: "sharedSwitch"
            text: row.title
            checked: !!(row.toggle && row.toggle.value)
            enabled: !!(row.toggle && row.toggle.enabled)
            onToggled: {
                const on = checked
                checked = Qt.binding(() => !!(row.toggle && row.toggle.value))
                row.send(on)
            }
        }
    }
}
