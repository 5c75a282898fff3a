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
        PlainButton {
            objectName: "guidesToggle"
            label: "Guides"
            pixelSize: 11
            weight: Font.DemiBold
            textColor: overlays.vm.showsGuides ? StudioPalette.cyan : "white"
            horizontalInset: 10
            verticalInset: 6
            background: Rectangle {
                radius: height / 2
                color: overlays.vm.showsGuides ? Qt.rgba(0.392, 0.824, 1, 0.22)
                                               : Qt.rgba(0.12, 0.13, 0.16, 0.72)
            }
            onClicked: overlays.vm.showsGuides = !overlays.vm.showsGuides
        }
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
        spacing: 8
        Rectangle {
            objectName: "statusBannerCapsule"
            // Failures in a red capsule, so they never pass for a success.
            color: overlays.vm.statusBannerIsFailure ? Qt.rgba(0.45, 0.06, 0.08, 0.88)
                                                     : Qt.rgba(0, 0, 0, 0.72)
            border.width: overlays.vm.statusBannerIsFailure ? 1 : 0
            border.color: Qt.rgba(1, 0.42, 0.42, 0.7)
            radius: height / 2
            // As wide as its text, up to the room there is (then the text elides); what is left
            // stays at the right, so the banner sits at the bottom-left.
            Layout.fillWidth: true
            Layout.maximumWidth: Math.ceil(banner.implicitWidth) + 24
            implicitHeight: banner.implicitHeight + 12
            Text {
                id: banner
                objectName: "statusBanner"
                anchors.fill: parent
                anchors.leftMargin: 12
                anchors.rightMargin: 12
                verticalAlignment: Text.AlignVCenter
                text: overlays.vm.statusBanner
                elide: Text.ElideMiddle
                maximumLineCount: 1
                color: "white"
                font.pixelSize: 11
                font.weight: Font.DemiBold
            }
        }
        PlainButton {
            objectName: "showInFolder"
            visible: overlays.vm.exportedFolder !== ""
            label: "Show in Folder"
            pixelSize: 11
            weight: Font.DemiBold
            horizontalInset: 12
            verticalInset: 6
            background: Rectangle {
                radius: height / 2
                color: Qt.rgba(0.392, 0.824, 1, 0.22)
                border.width: 1
                border.color: Qt.rgba(0.392, 0.824, 1, 0.55)
            }
            onClicked: overlays.vm.showExportInFolder()
        }
    }
}
