import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QuorvexCreatorStudio

// The modal sheet for hosting or joining a co-op room with 3D voice and for deploying community
// raid maps. It drives the shared co-op manager and map store; it keeps only the selected tab and
// the typed room code, so closing it stops nothing.
Rectangle {
    id: sheet

    // Told which map was deployed (the map as the store lists it, field names as keys).
    signal deployMap(var map)
    // The sheet asks to be closed.
    signal dismiss()

    property int selectedTab: 0
    property string roomInput: "NYC-6AVE"

    readonly property KytGloamfellCoopAndUGCSheetModelV1175 model: sheetModel

    implicitWidth: 520
    implicitHeight: 460
    color: KytPalette.sheetBackground

    KytGloamfellCoopAndUGCSheetModelV1175 {
        id: sheetModel
        onMapDeployed: (map) => sheet.deployMap(map)
    }

    component Caption: Text {
        color: KytPalette.secondary
        font.pixelSize: KytPalette.captionSize
        wrapMode: Text.WordWrap
    }

    component Badge: Text {
        font.pixelSize: KytPalette.caption2Size
        font.bold: true
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 20
        spacing: 14

        RowLayout {
            Layout.fillWidth: true
            Text {
                objectName: "sheetTitle"
                text: "Gloamfell Squad & Raids"
                color: KytPalette.primary
                font.pixelSize: KytPalette.titleSize
                font.bold: true
            }
            Item { Layout.fillWidth: true }
            KytSheetButton {
                objectName: "doneButton"
                text: "Done"
                onClicked: sheet.dismiss()
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Text {
                text: "Mode"
                color: KytPalette.primary
                font.pixelSize: KytPalette.bodySize
            }
            Rectangle {
                objectName: "modePicker"
                Layout.fillWidth: true
                implicitHeight: 24
                radius: 6
                color: KytPalette.controlFill
                RowLayout {
                    anchors.fill: parent
                    anchors.margins: 2
                    spacing: 2
                    Repeater {
                        model: ["4P Co-Op & 3D Voice", "Community Raid Maps"]
                        delegate: AbstractButton {
                            id: segment
                            required property int index
                            required property string modelData
                            objectName: "modeTab" + index
                            readonly property bool selected: sheet.selectedTab === index
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            onClicked: sheet.selectedTab = index
                            background: Rectangle {
                                radius: 5
                                color: segment.selected ? Qt.rgba(1, 1, 1, 0.22) : "transparent"
                            }
                            contentItem: Text {
                                text: segment.modelData
                                color: KytPalette.primary
                                font.pixelSize: KytPalette.bodySize
                                font.weight: segment.selected ? Font.DemiBold : Font.Normal
                                horizontalAlignment: Text.AlignHCenter
                                verticalAlignment: Text.AlignVCenter
                            }
                        }
                    }
                }
            }
        }

        ScrollView {
            id: scroller
            objectName: "tabScroller"
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            clip: true

            StackLayout {
                width: scroller.availableWidth
                currentIndex: sheet.selectedTab

                // Co-op tab.
                ColumnLayout {
                    objectName: "coopTab"
                    spacing: 10

                    Caption {
                        text: "4-PLAYER WARTHOG CONVOY · ZERO-CONFIG LAN & WI-FI"
                        Layout.fillWidth: true
                    }

                    RowLayout {
                        spacing: 8
                        TextField {
                            id: roomField
                            objectName: "roomField"
                            Layout.preferredWidth: 160
                            placeholderText: "Room Code"
                            text: sheet.roomInput
                            onTextEdited: sheet.roomInput = text
                            color: KytPalette.primary
                            placeholderTextColor: KytPalette.secondary
                            font.pixelSize: KytPalette.bodySize
                            topPadding: 3
                            bottomPadding: 3
                            background: Rectangle {
                                radius: 5
                                color: Qt.rgba(0, 0, 0, 0.25)
                                border.width: 1
                                border.color: roomField.activeFocus ? KytPalette.cyan
                                                                    : Qt.rgba(1, 1, 1, 0.15)
                            }
                        }
                        KytSheetButton {
                            objectName: "roomButton"
                            text: sheetModel.roomButtonTitle
                            onClicked: sheetModel.pressRoomButton(sheet.roomInput)
                        }
                    }

                    Text {
                        objectName: "coopStatus"
                        Layout.fillWidth: true
                        text: sheetModel.statusText
                        color: KytPalette.primary
                        font.pixelSize: KytPalette.bodySize
                        wrapMode: Text.WordWrap
                    }

                    AbstractButton {
                        id: voiceSwitch
                        objectName: "voiceSwitch"
                        Layout.fillWidth: true
                        checkable: true
                        checked: sheetModel.isVoiceMicEnabled
                        // The manager decides; the switch shows what it reports.
                        onToggled: {
                            const wanted = checked
                            checked = Qt.binding(() => sheetModel.isVoiceMicEnabled)
                            sheetModel.setVoiceMicEnabled(wanted)
                        }
                        readonly property color tint: checked ? KytPalette.green : KytPalette.primary
                        contentItem: RowLayout {
                            spacing: 6
                            KytSymbolIcon {
                                objectName: "voiceSymbol"
                                Layout.preferredWidth: 15
                                Layout.preferredHeight: 15
                                name: voiceSwitch.checked ? "mic.fill" : "mic.slash.fill"
                                color: voiceSwitch.tint
                            }
                            Text {
                                objectName: "voiceLabel"
                                text: "3D Spatial Proximity Voice (4:1 ADPCM)"
                                color: voiceSwitch.tint
                                font.pixelSize: KytPalette.headlineSize
                                font.bold: true
                            }
                            Item { Layout.fillWidth: true }
                            Rectangle {
                                objectName: "switchTrack"
                                implicitWidth: 32
                                implicitHeight: 18
                                radius: 9
                                color: voiceSwitch.checked ? KytPalette.green : Qt.rgba(1, 1, 1, 0.2)
                                Rectangle {
                                    width: 16
                                    height: 16
                                    radius: 8
                                    y: 1
                                    x: voiceSwitch.checked ? parent.width - width - 1 : 1
                                    color: "white"
                                }
                            }
                        }
                    }

                    Caption {
                        Layout.fillWidth: true
                        text: "Voices pan binaurally to each squadmate's 3D position on 6th Ave and muffle realistically when teammates duck inside Mercy Hospital Lobby."
                    }

                    RowLayout {
                        Layout.fillWidth: true
                        Layout.topMargin: 4
                        Text {
                            objectName: "squadHeader"
                            text: sheetModel.squadHeader
                            color: KytPalette.orange
                            font.pixelSize: KytPalette.captionSize
                            font.bold: true
                        }
                        Item { Layout.fillWidth: true }
                        KytSheetButton {
                            objectName: "botButton"
                            text: "Toggle Solo Bot Convoy"
                            pixelSize: KytPalette.captionSize
                            weight: Font.DemiBold
                            onClicked: sheetModel.toggleSoloConvoyBotPreview()
                        }
                    }

                    RowLayout {
                        objectName: "localRow"
                        spacing: 8
                        KytSymbolIcon {
                            objectName: "symbol"
                            Layout.preferredWidth: 15
                            Layout.preferredHeight: 15
                            name: "person.fill.checkmark"
                            color: KytPalette.green
                        }
                        Text {
                            text: "You (Squad Leader)"
                            color: KytPalette.primary
                            font.pixelSize: KytPalette.subheadlineSize
                            font.weight: Font.DemiBold
                        }
                        Badge {
                            objectName: "badge"
                            text: "LOCAL"
                            color: KytPalette.cyan
                        }
                    }

                    Repeater {
                        model: sheetModel.squadmates
                        delegate: RowLayout {
                            required property int index
                            required property var modelData
                            objectName: "squadmate" + index
                            spacing: 8
                            KytSymbolIcon {
                                objectName: "symbol"
                                Layout.preferredWidth: 15
                                Layout.preferredHeight: 15
                                name: modelData.symbol
                                color: modelData.isCyan ? KytPalette.cyan : KytPalette.orange
                            }
                            Text {
                                objectName: "callsign"
                                text: modelData.callsign
                                color: KytPalette.primary
                                font.pixelSize: KytPalette.subheadlineSize
                                font.weight: Font.DemiBold
                            }
                            Badge {
                                objectName: "badge"
                                text: modelData.badge
                                color: KytPalette.primary
                            }
                        }
                    }
                }

                // Maps tab.
                ColumnLayout {
                    objectName: "mapsTab"
                    spacing: 10

                    RowLayout {
                        Layout.fillWidth: true
                        Text {
                            objectName: "mapsStatus"
                            Layout.fillWidth: true
                            text: sheetModel.statusMessage
                            color: KytPalette.cyan
                            font.pixelSize: KytPalette.captionSize
                            elide: Text.ElideRight
                        }
                        KytSheetButton {
                            objectName: "clearButton"
                            visible: sheetModel.isMapDeployed
                            text: "Clear"
                            onClicked: sheetModel.clearDeployedMap()
                        }
                    }

                    Repeater {
                        model: sheetModel.mapCards
                        delegate: Rectangle {
                            id: card
                            required property int index
                            required property var modelData
                            objectName: "mapCard:" + modelData.mapId
                            Layout.fillWidth: true
                            implicitHeight: cardColumn.implicitHeight + 2 * 12
                            radius: 10
                            color: KytPalette.cardFill
                            border.width: 1
                            border.color: KytPalette.separator

                            ColumnLayout {
                                id: cardColumn
                                anchors.fill: parent
                                anchors.margins: 12
                                spacing: 6

                                RowLayout {
                                    Layout.fillWidth: true
                                    Text {
                                        objectName: "mapTitle"
                                        Layout.fillWidth: true
                                        text: card.modelData.title
                                        color: KytPalette.primary
                                        font.pixelSize: KytPalette.headlineSize
                                        font.bold: true
                                        elide: Text.ElideRight
                                    }
                                    KytSymbolIcon {
                                        Layout.preferredWidth: 11
                                        Layout.preferredHeight: 11
                                        name: "flame.fill"
                                        color: KytPalette.orange
                                    }
                                    Text {
                                        objectName: "mapLikes"
                                        text: card.modelData.likes
                                        color: KytPalette.orange
                                        font.pixelSize: KytPalette.captionSize
                                        font.bold: true
                                    }
                                }
                                Text {
                                    objectName: "mapDetail"
                                    Layout.fillWidth: true
                                    text: card.modelData.detailLine
                                    color: KytPalette.cyan
                                    font.pixelSize: KytPalette.captionSize
                                    font.weight: Font.DemiBold
                                    wrapMode: Text.WordWrap
                                }
                                Text {
                                    objectName: "mapSummary"
                                    Layout.fillWidth: true
                                    text: card.modelData.summary
                                    color: KytPalette.secondary
                                    font.pixelSize: KytPalette.captionSize
                                    wrapMode: Text.WordWrap
                                }
                                RowLayout {
                                    Layout.fillWidth: true
                                    KytSheetButton {
                                        objectName: "deployButton"
                                        text: card.modelData.deployTitle
                                        textColor: card.modelData.isActive ? KytPalette.green
                                                                           : KytPalette.orange
                                        onClicked: sheetModel.deployMap(card.index)
                                    }
                                    Item { Layout.fillWidth: true }
                                    Row {
                                        objectName: "cloudBadge"
                                        visible: card.modelData.syncedToCloudKit
                                        spacing: 3
                                        KytSymbolIcon {
                                            anchors.verticalCenter: parent.verticalCenter
                                            width: 11
                                            height: 11
                                            name: "icloud.fill"
                                            color: KytPalette.secondary
                                        }
                                        Text {
                                            anchors.verticalCenter: parent.verticalCenter
                                            text: "CloudKit"
                                            color: KytPalette.secondary
                                            font.pixelSize: KytPalette.caption2Size
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
