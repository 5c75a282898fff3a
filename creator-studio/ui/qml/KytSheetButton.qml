import QtQuick
import QtQuick.Controls.Basic
import QuorvexCreatorStudio

// The sheet's bordered push button: a rounded grey bezel with the title in the given colour.
AbstractButton {
    id: button

    property color textColor: KytPalette.primary
    property int pixelSize: KytPalette.bodySize
    property int weight: Font.Normal
    property string symbol: ""

    implicitWidth: label.implicitWidth + leftPadding + rightPadding
    implicitHeight: label.implicitHeight + topPadding + bottomPadding
    leftPadding: 10
    rightPadding: 10
    topPadding: 3
    bottomPadding: 3
    hoverEnabled: true

    background: Rectangle {
        radius: 5
        color: button.down ? Qt.rgba(1, 1, 1, 0.2)
             : button.hovered ? Qt.rgba(1, 1, 1, 0.15) : KytPalette.controlFill
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.08)
    }

    contentItem: Row {
        id: label
        spacing: 4
        KytSymbolIcon {
            visible: button.symbol !== ""
            anchors.verticalCenter: parent.verticalCenter
            width: button.pixelSize + 1
            height: button.pixelSize + 1
            name: button.symbol
            color: button.textColor
        }
        Text {
            objectName: "title"
            anchors.verticalCenter: parent.verticalCenter
            text: button.text
            color: button.textColor
            font.pixelSize: button.pixelSize
            font.weight: button.weight
        }
    }
}
