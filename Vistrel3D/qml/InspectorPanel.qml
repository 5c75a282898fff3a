import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vistrel3D

// The right inspector: backdrop, optics and the launch kit export.
Rectangle {
    id: inspector
    required property VistrelViewModel vm

    // Menu entries that show the view model's choice and hand clicks to it (the view model may
    // refuse, e.g. to leave a kit without formats, so the check follows it again afterwards).
    component FormatItem: MenuItem {
        required property string formatId
        objectName: "exportFormat:" + formatId
        text: inspector.vm.exportFormatTitle(formatId)
        checkable: true
        checked: inspector.vm.exportFormats.indexOf(formatId) >= 0
        onTriggered: {
            inspector.vm.setExportFormatChosen(formatId, checked)
            checked = Qt.binding(() => inspector.vm.exportFormats.indexOf(formatId) >= 0)
        }
    }
    component CyclesItem: MenuItem {
        required property int cycles
        objectName: "exportCycles:" + cycles
        text: cycles === 1 ? "1 camera cycle (2.5 s)" : cycles + " camera cycles (" + 2.5 * cycles + " s)"
        checkable: true
        checked: inspector.vm.exportCycles === cycles
        onTriggered: {
            inspector.vm.exportCycles = cycles
            checked = Qt.binding(() => inspector.vm.exportCycles === cycles)
        }
    }
    implicitWidth: 296
    color: StudioPalette.panelBackground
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
                    model: inspector.vm.backdropTitles
                    PlainButton {
                        required property string modelData
                        required property int index
                        readonly property bool current: inspector.vm.backdrop === index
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
                        onClicked: inspector.vm.backdrop = index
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
                value: inspector.vm.gloss
                accent: StudioPalette.cyan
                valueText: inspector.vm.formatValue(inspector.vm.gloss)
                onMoved: v => inspector.vm.gloss = v
            }
            SliderControl {
                objectName: "brightnessControl"
                title: "Retina Brightness"
                from: 0.6
                to: 1.6
                value: inspector.vm.screenBrightness
                accent: StudioPalette.cyan
                valueText: inspector.vm.formatValue(inspector.vm.screenBrightness)
                onMoved: v => inspector.vm.screenBrightness = v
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
            RowLayout {
                Layout.fillWidth: true
                spacing: 6
                PlainButton {
                    id: exportButton
                    objectName: "exportButton"
                    Layout.fillWidth: true
                    enabled: !inspector.vm.isExporting
                    label: inspector.vm.isExporting ? "Rendering Launch Kit..."
                                               : "Export Complete Launch Kit..."
                    iconName: "film"
                    // Left-aligned while exporting, making room for the progress at the right.
                    centered: !inspector.vm.isExporting
                    horizontalInset: 12
                    textColor: "black"
                    pixelSize: 12
                    weight: Font.Bold
                    verticalInset: 10
                    // While exporting: dimmed, with the frames done filling it from the left.
                    background: Rectangle {
                        radius: 8
                        opacity: exportButton.enabled ? 1 : 0.45
                        gradient: Gradient {
                            orientation: Gradient.Horizontal
                            GradientStop { position: 0; color: StudioPalette.cyan }
                            GradientStop { position: 1; color: Qt.rgba(0.14, 0.56, 0.94, 1) }
                        }
                    }
                    Rectangle {
                        objectName: "exportProgressFill"
                        visible: inspector.vm.isExporting
                        anchors.left: parent.left
                        anchors.top: parent.top
                        anchors.bottom: parent.bottom
                        width: parent.width * inspector.vm.exportFramesDone
                               / Math.max(1, inspector.vm.exportFramesTotal)
                        radius: 8
                        color: StudioPalette.cyan
                        opacity: 0.55
                    }
                    Text {
                        objectName: "exportProgress"
                        visible: inspector.vm.isExporting
                        anchors.right: parent.right
                        anchors.rightMargin: 10
                        anchors.verticalCenter: parent.verticalCenter
                        text: inspector.vm.exportFramesDone + "/" + inspector.vm.exportFramesTotal
                        color: "black"
                        font.pixelSize: 11
                        font.family: "monospace"
                        font.bold: true
                    }
                    onClicked: inspector.vm.exportLaunchKitPanel()
                }
                // What the one click writes: the kit's formats and clip lengths.
                PlainButton {
                    id: formatsButton
                    objectName: "exportFormatsButton"
                    enabled: !inspector.vm.isExporting
                    Layout.fillHeight: true
                    Layout.preferredWidth: 34
                    label: "\u25BE"
                    pixelSize: 13
                    ToolTip.visible: hovered
                    ToolTip.text: "Export formats"
                    background: Rectangle {
                        radius: 8
                        color: formatsMenu.visible ? Qt.rgba(0, 1, 1, 0.24) : Qt.rgba(1, 1, 1, 0.07)
                    }
                    onClicked: formatsMenu.opened ? formatsMenu.close() : formatsMenu.open()
                    Menu {
                        id: formatsMenu
                        objectName: "exportFormatsMenu"
                        title: "Export formats"
                        width: 290
                        // The studio's dark colours rather than the style's light menu.
                        palette.window: StudioPalette.panelBackground
                        palette.windowText: "white"
                        palette.base: StudioPalette.panelBackground
                        palette.text: "white"
                        palette.buttonText: "white"
                        palette.brightText: "white"
                        palette.light: Qt.rgba(1, 1, 1, 0.08)
                        palette.midlight: Qt.rgba(1, 1, 1, 0.08)
                        palette.mid: Qt.rgba(1, 1, 1, 0.3)
                        palette.dark: Qt.rgba(1, 1, 1, 0.8)
                        palette.highlight: Qt.rgba(0, 0.75, 0.85, 1)
                        palette.highlightedText: "black"
                        x: formatsButton.width - width  // opens towards the inspector, inside the window
                        y: formatsButton.height
                        MenuItem { text: "Export formats"; enabled: false }
                        FormatItem { formatId: "trailer" }
                        FormatItem { formatId: "reel" }
                        FormatItem { formatId: "still" }
                        FormatItem { formatId: "square" }
                        FormatItem { formatId: "portrait" }
                        FormatItem { formatId: "4k" }
                        MenuSeparator {}
                        MenuItem { text: "With alpha, for compositing"; enabled: false }
                        FormatItem { formatId: "still-alpha" }
                        FormatItem { formatId: "prores-alpha" }
                        FormatItem { formatId: "webm-alpha" }
                        MenuSeparator {}
                        CyclesItem { cycles: 1 }
                        CyclesItem { cycles: 2 }
                        CyclesItem { cycles: 4 }
                    }
                }
            }
        }
    }
}
