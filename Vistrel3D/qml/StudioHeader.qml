import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vistrel3D

// The header bar: the brand, the camera moves and play/pause.
Rectangle {
    id: header
    required property VistrelViewModel vm
    objectName: "header"
    implicitHeight: headerRow.implicitHeight + 20
    color: StudioPalette.headerBackground

    RowLayout {
        id: headerRow
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.topMargin: 10
        anchors.bottomMargin: 10
        spacing: 14

        RowLayout {
            spacing: 9
            Item {
                objectName: "brandTile"
                implicitWidth: 26
                implicitHeight: 26
                // A rounded tile with a diagonal cyan-to-purple gradient.
                Canvas {
                    anchors.fill: parent
                    onPaint: {
                        const ctx = getContext("2d")
                        const fill = ctx.createLinearGradient(0, 0, width, height)
                        fill.addColorStop(0, StudioPalette.cyan)
                        fill.addColorStop(1, StudioPalette.purple)
                        ctx.fillStyle = fill
                        ctx.beginPath()
                        ctx.roundedRect(0, 0, width, height, 7, 7)
                        ctx.fill()
                    }
                }
                Image {
                    anchors.centerIn: parent
                    source: "image://symbol/sparkles?white"
                    sourceSize: Qt.size(13, 13)
                }
            }
            ColumnLayout {
                spacing: 1
                Text {
                    text: "Vistrel 3D"
                    color: "white"
                    font.pixelSize: 13
                    font.bold: true
                }
                Text {
                    text: "3D Product & App Launch Video Studio"
                    color: Qt.rgba(1, 1, 1, 0.55)
                    font.pixelSize: 10
                }
            }
        }

        Item { Layout.fillWidth: true; Layout.minimumWidth: 8 }

        Rectangle {
            color: Qt.rgba(1, 1, 1, 0.05)
            radius: 8
            implicitWidth: moves.implicitWidth + 6
            implicitHeight: moves.implicitHeight + 6
            Row {
                id: moves
                anchors.centerIn: parent
                spacing: 3
                Repeater {
                    model: header.vm.choreographyIds
                    PlainButton {
                        required property string modelData
                        readonly property bool current: header.vm.choreography === modelData
                        objectName: "move:" + modelData
                        label: modelData
                        weight: current ? Font.DemiBold : Font.Medium
                        horizontalInset: 9
                        verticalInset: 5
                        background: Rectangle {
                            radius: 6
                            color: parent.current ? Qt.rgba(0.392, 0.824, 1, 0.24)
                                                  : "transparent"
                        }
                        onClicked: header.vm.choreography = modelData
                    }
                }
            }
        }

        Item { Layout.fillWidth: true; Layout.minimumWidth: 8 }

        Row {
            spacing: 8
            PlainButton {
                objectName: "playPause"
                label: header.vm.isPlaying ? "Playing" : "Paused"
                iconName: header.vm.isPlaying ? "pause" : "play"
                weight: Font.Medium
                horizontalInset: 10
                verticalInset: 6
                background: Rectangle {
                    radius: height / 2
                    color: Qt.rgba(1, 1, 1, 0.07)
                }
                onClicked: header.vm.isPlaying = !header.vm.isPlaying
            }
        }
    }
}
