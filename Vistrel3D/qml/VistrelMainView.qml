import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vistrel3D

// The whole content of the main window. Holds no state: everything derives from the view model.
Rectangle {
    id: root
    required property VistrelViewModel vm

    readonly property color windowBackground: Qt.rgba(0.045, 0.052, 0.072, 1)
    readonly property color headerBackground: Qt.rgba(0.06, 0.07, 0.095, 1)
    readonly property color panelBackground: Qt.rgba(0.055, 0.063, 0.085, 1)
    readonly property color divider: Qt.rgba(1, 1, 1, 0.08)
    readonly property color cyan: "#64d2ff"
    readonly property color purple: "#bf5af2"

    color: windowBackground

    component Divider: Rectangle {
        color: root.divider
        implicitWidth: 1
        implicitHeight: 1
    }

    component SectionHeader: Text {
        font.pixelSize: 10
        font.bold: true
        color: Qt.rgba(1, 1, 1, 0.5)
    }

    // A plain button: no bezel, the caller draws the background.
    component PlainButton: AbstractButton {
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

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Header bar
        Rectangle {
            objectName: "header"
            Layout.fillWidth: true
            implicitHeight: headerRow.implicitHeight + 20
            color: root.headerBackground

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
                                fill.addColorStop(0, root.cyan)
                                fill.addColorStop(1, root.purple)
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
                            model: root.vm.choreographyIds
                            PlainButton {
                                required property string modelData
                                readonly property bool current: root.vm.choreography === modelData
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
                                onClicked: root.vm.choreography = modelData
                            }
                        }
                    }
                }

                Item { Layout.fillWidth: true; Layout.minimumWidth: 8 }

                Row {
                    spacing: 8
                    PlainButton {
                        objectName: "playPause"
                        label: root.vm.isPlaying ? "Playing" : "Paused"
                        iconName: root.vm.isPlaying ? "pause" : "play"
                        weight: Font.Medium
                        horizontalInset: 10
                        verticalInset: 6
                        background: Rectangle {
                            radius: height / 2
                            color: Qt.rgba(1, 1, 1, 0.07)
                        }
                        onClicked: root.vm.isPlaying = !root.vm.isPlaying
                    }
                }
            }
        }

        Divider { Layout.fillWidth: true }

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            // Left sidebar
            Rectangle {
                Layout.preferredWidth: 248
                Layout.fillHeight: true
                color: root.panelBackground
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
                                model: root.vm.rigIds
                                AbstractButton {
                                    id: card
                                    required property string modelData
                                    readonly property bool selected: root.vm.selectedRig === modelData
                                    objectName: "rig:" + modelData
                                    Layout.fillWidth: true
                                    leftPadding: 10
                                    rightPadding: 10
                                    topPadding: 8
                                    bottomPadding: 8
                                    contentItem: ColumnLayout {
                                        spacing: 2
                                        Text {
                                            text: root.vm.rigTitle(card.modelData)
                                            color: "white"
                                            font.pixelSize: 12
                                            font.weight: card.selected ? Font.DemiBold : Font.Normal
                                        }
                                        Text {
                                            text: root.vm.rigSubtitle(card.modelData)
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
                                    onClicked: root.vm.selectRig(modelData)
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
                            onClicked: root.vm.pickScreenArtworkPanel()
                        }
                        Text {
                            objectName: "activeArtwork"
                            Layout.fillWidth: true
                            text: "Active: " + root.vm.screenName
                            color: Qt.rgba(1, 1, 1, 0.6)
                            font.pixelSize: 10
                            wrapMode: Text.WrapAnywhere
                            maximumLineCount: 2
                            elide: Text.ElideRight
                        }
                    }
                }
            }

            Divider { Layout.fillHeight: true }

            // Viewport area
            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true

                LaunchViewportView {
                    objectName: "viewport"
                    anchors.fill: parent
                    vm: root.vm
                }

                ColumnLayout {
                    anchors.fill: parent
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
                                    text: root.vm.rigTitle(root.vm.selectedRig)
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
                                    text: root.vm.choreography
                                    color: root.cyan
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
                                text: root.vm.fpsText(root.vm.liveFPS)
                                color: root.cyan
                                font.pixelSize: 11
                                font.bold: true
                                font.family: "monospace"
                            }
                        }
                    }
                    Item { Layout.fillHeight: true }
                    RowLayout {
                        visible: root.vm.hasStatusBanner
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
                                text: root.vm.statusBanner
                                color: "white"
                                font.pixelSize: 11
                                font.weight: Font.DemiBold
                            }
                        }
                        Item { Layout.fillWidth: true }
                    }
                }
            }

            Divider { Layout.fillHeight: true }

            // Right inspector
            Rectangle {
                Layout.preferredWidth: 296
                Layout.fillHeight: true
                color: root.panelBackground
                ScrollView {
                    anchors.fill: parent
                    ScrollBar.vertical.policy: ScrollBar.AlwaysOn
                    contentWidth: availableWidth
                    ColumnLayout {
                        width: 296 - 28
                        x: 14
                        y: 14
                        spacing: 14
                        SectionHeader { text: "STUDIO BACKDROP" }
                        GridLayout {
                            Layout.fillWidth: true
                            columns: 2
                            columnSpacing: 6
                            rowSpacing: 6
                            Repeater {
                                model: root.vm.backdropTitles
                                PlainButton {
                                    required property string modelData
                                    required property int index
                                    readonly property bool current: root.vm.backdrop === index
                                    objectName: "backdrop:" + index
                                    Layout.fillWidth: true
                                    Layout.minimumWidth: 10
                                    Layout.preferredWidth: 10
                                    Layout.alignment: Qt.AlignHCenter
                                    label: modelData
                                    weight: current ? Font.DemiBold : Font.Medium
                                    verticalInset: 8
                                    background: Rectangle {
                                        radius: 7
                                        color: parent.current ? Qt.rgba(0.392, 0.824, 1, 0.24)
                                                              : Qt.rgba(1, 1, 1, 0.05)
                                    }
                                    onClicked: root.vm.backdrop = index
                                }
                            }
                        }
                        Divider { Layout.fillWidth: true }
                        SectionHeader { text: "OPTICS & FINISH" }
                        SliderControl {
                            objectName: "glossControl"
                            title: "Glass Reflection"
                            from: 0
                            to: 1.5
                            value: root.vm.gloss
                            accent: root.cyan
                            valueText: root.vm.formatValue(root.vm.gloss)
                            onMoved: v => root.vm.gloss = v
                        }
                        SliderControl {
                            objectName: "brightnessControl"
                            title: "Retina Brightness"
                            from: 0.6
                            to: 1.6
                            value: root.vm.screenBrightness
                            accent: root.cyan
                            valueText: root.vm.formatValue(root.vm.screenBrightness)
                            onMoved: v => root.vm.screenBrightness = v
                        }
                        Divider { Layout.fillWidth: true }
                        SectionHeader { text: "1-CLICK LAUNCH KIT EXPORT" }
                        Text {
                            Layout.fillWidth: true
                            text: "Renders 16:9 Product Hunt Trailer + 9:16 TikTok/Reels MP4 (with music) + 2880×1800 Storefront Hero PNG in seconds."
                            color: Qt.rgba(1, 1, 1, 0.65)
                            font.pixelSize: 11
                            lineHeightMode: Text.FixedHeight
                            lineHeight: 11 * 1.2 + 4
                            wrapMode: Text.WordWrap
                        }
                        PlainButton {
                            objectName: "exportButton"
                            Layout.fillWidth: true
                            enabled: !root.vm.isExporting
                            label: root.vm.isExporting ? "Rendering Launch Kit..."
                                                       : "Export Complete Launch Kit..."
                            iconName: "film"
                            textColor: "black"
                            pixelSize: 12
                            weight: Font.Bold
                            verticalInset: 10
                            background: Rectangle {
                                radius: 8
                                gradient: Gradient {
                                    orientation: Gradient.Horizontal
                                    GradientStop { position: 0; color: root.cyan }
                                    GradientStop { position: 1; color: Qt.rgba(0.14, 0.56, 0.94, 1) }
                                }
                            }
                            onClicked: root.vm.exportLaunchKitPanel()
                        }
                    }
                }
            }
        }
    }
}
