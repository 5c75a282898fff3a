import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vistrel3D

// A plain button: no bezel, the caller draws the background.
AbstractButton {
    id: plain
    property alias label: labelText.text
    property string iconName: ""
    property color textColor: "white"
    property int pixelSize: 11
    property int weight: Font.Normal
    property real horizontalInset: 0
    property real verticalInset: 0
    property bool centered: true
    leftPadding: horizontalInset
    rightPadding: horizontalInset
    topPadding: verticalInset
    bottomPadding: verticalInset
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    // Space is the window's play/pause, so the keyboard presses a focused button with Return.
    Keys.onReturnPressed: plain.clicked()
    Keys.onEnterPressed: plain.clicked()
    ControlFeedback {
        objectName: "feedback"
        control: plain
    }
    contentItem: RowLayout {
        spacing: 6
        Item { Layout.fillWidth: plain.centered; visible: plain.centered }
        Image {
            visible: plain.iconName !== ""
            source: plain.iconName !== ""
                    ? "image://symbol/" + plain.iconName + "?" + plain.textColor : ""
            sourceSize: Qt.size(plain.pixelSize + 2, plain.pixelSize + 2)
            Layout.preferredWidth: plain.pixelSize + 2
            Layout.preferredHeight: plain.pixelSize + 2
        }
        Text {
            id: labelText
            color: plain.textColor
            font.pixelSize: plain.pixelSize
            font.weight: plain.weight
        }
        Item { Layout.fillWidth: plain.centered; visible: plain.centered }
    }
}
