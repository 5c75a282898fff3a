import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vistrel3D

// The left sidebar: the rig cards and the screen artwork.
Rectangle {
    id: sidebar
    required property VistrelViewModel vm
    implicitWidth: 248
    color: StudioPalette.panelBackground
    ScrollView {
        anchors.fill: parent
        ScrollBar.vertical.policy: ScrollBar.AlwaysOn
        contentWidth: availableWidth
        ColumnLayout {
            width: 248 - 24
            x: 12
            y: 12
            spacing: 14
            Item { implicitHeight: 0 }
            SectionHeader { text: "3D DEVICE & PRODUCT RIGS" }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 6
                Repeater {
                    model: sidebar.vm.rigIds
                    AbstractButton {
                        id: card
                        required property string modelData
                        readonly property bool selected: sidebar.vm.selectedRig === modelData
                        objectName: "rig:" + modelData
                        Layout.fillWidth: true
                        hoverEnabled: true
                        focusPolicy: Qt.StrongFocus
                        Keys.onReturnPressed: card.clicked()
                        Keys.onEnterPressed: card.clicked()
                        ControlFeedback {
                            objectName: "feedback"
                            control: card
                        }
                        leftPadding: 10
                        rightPadding: 10
                        topPadding: 8
                        bottomPadding: 8
                        contentItem: ColumnLayout {
                            spacing: 2
                            Text {
                                text: sidebar.vm.rigTitle(card.modelData)
                                color: "white"
                                font.pixelSize: 12
                                font.weight: card.selected ? Font.DemiBold : Font.Normal
                            }
                            Text {
                                text: sidebar.vm.rigSubtitle(card.modelData)
                                color: Qt.rgba(1, 1, 1, 0.55)
                                font.pixelSize: 10
                            }
                        }
                        background: Rectangle {
                            radius: 8
                            color: card.selected ? Qt.rgba(0.392, 0.824, 1, 0.18)
                                                 : Qt.rgba(1, 1, 1, 0.03)
                            border.width: 1
                            border.color: card.selected ? Qt.rgba(0.392, 0.824, 1, 0.55)
                                                        : Qt.rgba(1, 1, 1, 0.06)
                        }
                        onClicked: sidebar.vm.selectRig(modelData)
                    }
                }
            }
            Divider { Layout.fillWidth: true }
            SectionHeader { text: "SCREEN ARTWORK & DEMO" }
            PlainButton {
                objectName: "loadArtwork"
                Layout.fillWidth: true
                label: "Load App Screenshot / Photo..."
                iconName: "photo"
                weight: Font.DemiBold
                verticalInset: 8
                background: Rectangle {
                    radius: 8
                    color: Qt.rgba(0.392, 0.824, 1, 0.18)
                    border.width: 1
                    border.color: Qt.rgba(0.392, 0.824, 1, 0.45)
                }
                onClicked: sidebar.vm.pickScreenArtworkPanel()
            }
            Text {
                objectName: "activeArtwork"
                Layout.fillWidth: true
                text: "Active: " + sidebar.vm.screenName
                color: Qt.rgba(1, 1, 1, 0.6)
                font.pixelSize: 10
                wrapMode: Text.WrapAnywhere
                maximumLineCount: 2
                elide: Text.ElideRight
            }
        }
    }
}
