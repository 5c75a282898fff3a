import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

// A titled slider with its value on the right; reports user edits through moved(value).
ColumnLayout {
    id: control
    property string title
    property string valueText
    property real from
    property real to
    property real value
    property color accent
    signal moved(real value)

    Layout.fillWidth: true
    spacing: 4
    RowLayout {
        Layout.fillWidth: true
        Text {
            text: control.title
            color: Qt.rgba(1, 1, 1, 0.76)
            font.pixelSize: 11
        }
        Item { Layout.fillWidth: true }
        Text {
            objectName: "valueText"
            text: control.valueText
            color: Qt.rgba(1, 1, 1, 0.55)
            font.pixelSize: 11
            font.family: "monospace"
        }
    }
    Slider {
        id: slider
        objectName: "slider"
        Layout.fillWidth: true
        from: control.from
        to: control.to
        value: control.value
        onMoved: control.moved(value)
        background: Rectangle {
            x: slider.leftPadding
            y: slider.topPadding + slider.availableHeight / 2 - height / 2
            width: slider.availableWidth
            height: 4
            radius: 2
            color: Qt.rgba(1, 1, 1, 0.15)
            Rectangle {
                width: slider.visualPosition * parent.width
                height: parent.height
                radius: 2
                color: control.accent
            }
        }
        handle: Rectangle {
            x: slider.leftPadding + slider.visualPosition * (slider.availableWidth - width)
            y: slider.topPadding + slider.availableHeight / 2 - height / 2
            width: 16
            height: 16
            radius: 8
            color: "white"
        }
    }
}
