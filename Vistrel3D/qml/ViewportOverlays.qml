import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vistrel3D

// Over the viewport: the rig and move capsule, the frame rate and the status banner.
ColumnLayout {
    id: overlays
    required property VistrelViewModel vm
    spacing: 0
    RowLayout {
        Layout.fillWidth: true
        Layout.margins: 14
        Rectangle {
            objectName: "infoCapsule"
            color: Qt.rgba(0.12, 0.13, 0.16, 0.72)
            radius: height / 2
            implicitWidth: info.implicitWidth + 24
            implicitHeight: info.implicitHeight + 14
            Row {
                id: info
                anchors.centerIn: parent
                spacing: 8
                Text {
                    objectName: "infoRig"
                    text: overlays.vm.rigTitle(overlays.vm.selectedRig)
                    color: "white"
                    font.pixelSize: 12
                    font.bold: true
                }
                Text {
                    text: "\u00B7"
                    color: Qt.rgba(1, 1, 1, 0.35)
                    font.pixelSize: 12
                }
                Text {
                    objectName: "infoMove"
                    text: overlays.vm.choreography
                    color: StudioPalette.cyan
                    font.pixelSize: 11
                }
            }
        }
        Item { Layout.fillWidth: true }
        Rectangle {
            color: Qt.rgba(0.12, 0.13, 0.16, 0.72)
            radius: height / 2
            implicitWidth: fps.implicitWidth + 20
            implicitHeight: fps.implicitHeight + 12
            Text {
                id: fps
                objectName: "fpsText"
                anchors.centerIn: parent
                text: overlays.vm.fpsText(overlays.vm.liveFPS)
                color: StudioPalette.cyan
                font.pixelSize: 11
                font.bold: true
                font.family: "monospace"
            }
        }
    }
    Item { Layout.fillHeight: true }
    RowLayout {
        visible: overlays.vm.hasStatusBanner
        Layout.fillWidth: true
        Layout.margins: 14
        Rectangle {
            color: Qt.rgba(0, 0, 0, 0.72)
            radius: height / 2
            implicitWidth: banner.implicitWidth + 24
            implicitHeight: banner.implicitHeight + 12
            Text {
                id: banner
                objectName: "statusBanner"
                anchors.centerIn: parent
                text: overlays.vm.statusBanner
                color: "white"
                font.pixelSize: 11
                font.weight: Font.DemiBold
            }
        }
        Item { Layout.fillWidth: true }
    }
}
