import QtQml

// One line of the pane's lists for a delegate: value is the line at index,
// changed only when the new lists hand out another object for it, so that
// a snapshot that leaves a line as it was redraws nothing of its row.
QtObject {
    property var lines: []
    property int index: 0
    property var value: ({})

    function take() {
        const line = lines ? lines[index] : undefined
        if (line !== undefined && line !== value) value = line
    }
    onLinesChanged: take()
    onIndexChanged: take()
    Component.onCompleted: take()
}
