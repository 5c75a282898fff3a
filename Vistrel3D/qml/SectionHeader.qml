import QtQuick

// The small capitals above a group of controls.
Text {
    font.pixelSize: 10
    font.bold: true
    color: Qt.rgba(1, 1, 1, 0.5)
}
