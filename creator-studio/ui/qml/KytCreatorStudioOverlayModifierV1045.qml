import QtQuick
import QtQuick.Controls.Basic
import QuorvexCreatorStudio

// A creator studio laid over a game's view: the game's content (the default property) at the
// back, the draggable, pinch-resizable facecam bubble with its control bar, and the toolbar column
// with the record pill and the clip export toast. State lives in `studio`; this view only shows
// it and forwards presses.
//
//   KytCreatorStudioOverlayModifierV1045 {
//       gameTitle: "Gloamfell"; highlightHeadline: "TRIPLE TAKEDOWN"; statBadge: "x3 COMBO"
//       GameView { anchors.fill: parent }
//   }
Item {
    id: overlay

    default property alias content: gameLayer.data
    property string gameTitle
    property string highlightHeadline
    property string statBadge
    // Made once with the overlay and kept; a host may hand in its own.
    property KytCreatorStudioControllerV1045 studio: KytCreatorStudioControllerV1045 {}

    // Gesture state: the live drag translation and pinch magnification, back to rest when the
    // gesture ends.
    property size dragDelta: Qt.size(0, 0)
    property real pinchScale: 1
    // The clip export's toast; empty when none shows.
    property string clipToast: ""

    readonly property bool isBareCutout: studio.backgroundMode === "BG Occlusion"
                                         && studio.frameShape === "Cutout"
    readonly property real effectiveScale: studio.clampScale(studio.scale * pinchScale)
    readonly property size bubbleSize: studio.frameShape === "Circle"
                                       ? Qt.size(148 * effectiveScale, 148 * effectiveScale)
                                       : Qt.size(176 * effectiveScale, 132 * effectiveScale)
    // The bubble centre's distance from the overlay's middle.
    readonly property size bubbleOffset: studio.clampOffset(
        Qt.size(studio.offset.width + dragDelta.width, studio.offset.height + dragDelta.height),
        Qt.size(width, height))
    readonly property bool showsTools: studio.isToolbarExpanded || studio.isCameraEnabled
                                       || studio.isRecording

    // Dark-appearance system colours (the palette's, and three it does not carry).
    readonly property color cyan: KytPalette.cyan
    readonly property color red: KytPalette.red
    readonly property color green: KytPalette.green
    readonly property color blue: "#0a84ff"
    readonly property color mint: "#63e6e2"
    readonly property color yellow: "#ffd60a"
    readonly property string monospaced: KytPalette.monospaceFamily

    // Starts a clip export; its toast shows for 3 s.
    function exportClip() {
        clipExport.start(gameTitle, highlightHeadline, statBadge)
    }

    component PlainButton: AbstractButton {
        padding: 0
        background: null
    }

    // An icon and a title, as a labelled toolbar button shows them.
    component SymbolLabel: Row {
        property alias symbolName: labelSymbol.name
        property alias text: labelText.text
        property color tint: "white"
        property real pointSize: 11
        spacing: 4
        KytFacecamSymbol {
            id: labelSymbol
            size: parent.pointSize
            color: parent.tint
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            id: labelText
            color: parent.tint
            font.pixelSize: parent.pointSize
            font.bold: true
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    KytVerticalClipExport {
        id: clipExport
        onFinished: (succeeded) => {
            overlay.clipToast = succeeded ? "Saved 9:16 Viral Clip!" : "Clip export failed"
            // Each export clears after its own 3 s, even a newer toast (as the toast always did).
            const clear = Qt.createQmlObject("import QtQuick; Timer { interval: 3000 }", overlay)
            clear.triggered.connect(() => { overlay.clipToast = ""; clear.destroy() })
            clear.start()
        }
    }

    Item {
        id: gameLayer
        anchors.fill: parent
    }

    Item {
        id: bubble
        objectName: "facecamBubble"
        visible: overlay.studio.isCameraEnabled
        width: overlay.bubbleSize.width
        height: overlay.bubbleSize.height
        x: overlay.width / 2 + overlay.bubbleOffset.width - width / 2
        y: overlay.height / 2 + overlay.bubbleOffset.height - height / 2
        readonly property real cornerRadius: overlay.studio.frameShape === "Circle"
                                             ? width / 2
                                             : overlay.studio.frameShape === "Rounded" ? 20 : 16

        // The shadow of the outline, black at 0.45, radius 10, 4 points down; drawn beside the
        // shape (shifted far away) so only the shadow lands here.
        Canvas {
            id: outlineShadow
            visible: !overlay.isBareCutout
            anchors.fill: parent
            anchors.margins: -24
            property real radius: bubble.cornerRadius
            onRadiusChanged: requestPaint()
            onWidthChanged: requestPaint()
            onHeightChanged: requestPaint()
            onPaint: {
                const ctx = getContext("2d")
                ctx.reset()
                const far = 10000
                ctx.shadowColor = Qt.rgba(0, 0, 0, 0.45)
                ctx.shadowBlur = 10
                ctx.shadowOffsetX = far
                ctx.shadowOffsetY = 4
                ctx.fillStyle = "black"
                ctx.beginPath()
                ctx.roundedRect(24 - far, 24, bubble.width, bubble.height, radius, radius)
                ctx.fill()
            }
        }

        KytFacecamPicture {
            id: picture
            objectName: "facecamPicture"
            anchors.fill: parent
            visible: overlay.studio.hasCameraFrame
            image: overlay.studio.latestCameraFrame
            shape: overlay.studio.frameShape
            cornerRadius: bubble.cornerRadius
            castsShadow: overlay.isBareCutout
        }

        Item {
            id: placeholder
            anchors.fill: parent
            visible: !overlay.studio.hasCameraFrame

            Rectangle {
                objectName: "placeholderGradient"
                anchors.fill: parent
                visible: !overlay.isBareCutout
                radius: bubble.cornerRadius
                gradient: Gradient {
                    GradientStop { position: 0; color: Qt.rgba(0.08, 0.14, 0.24, 1) }
                    GradientStop { position: 1; color: Qt.rgba(0.04, 0.07, 0.13, 1) }
                }
            }

            Column {
                anchors.centerIn: parent
                spacing: 4
                KytFacecamSymbol {
                    name: "person.crop.circle.fill"
                    width: bubble.width * 0.52
                    height: bubble.height * 0.56
                    color: overlay.cyan
                    gradientEnd: overlay.blue
                    hasGradient: true
                    glowColor: Qt.rgba(overlay.cyan.r, overlay.cyan.g, overlay.cyan.b, 0.6)
                    glowRadius: 8
                    anchors.horizontalCenter: parent.horizontalCenter
                }
                Text {
                    objectName: "placeholderText"
                    text: overlay.studio.backgroundMode === "BG Occlusion" ? qsTr("BG OCCLUDED")
                                                                           : qsTr("LIVE CAM")
                    font.pixelSize: 9
                    font.weight: Font.Black
                    font.family: overlay.monospaced
                    color: Qt.rgba(1, 1, 1, 0.9)
                    anchors.horizontalCenter: parent.horizontalCenter
                }
            }
        }

        Rectangle {
            objectName: "facecamRing"
            anchors.fill: parent
            visible: !overlay.isBareCutout
            radius: bubble.cornerRadius
            color: "transparent"
            border.width: overlay.studio.isRecording ? 3 : 2
            border.color: overlay.studio.isRecording ? overlay.red
                        : overlay.studio.micActivityLevel > 0.35 ? overlay.cyan
                        : Qt.rgba(1, 1, 1, 0.45)
        }

        DragHandler {
            id: drag
            target: null
            dragThreshold: 10
            property vector2d lastTranslation
            onTranslationChanged: {
                if (!active)
                    return
                lastTranslation = translation
                overlay.dragDelta = Qt.size(translation.x, translation.y)
            }
            onActiveChanged: {
                if (active) {
                    lastTranslation = Qt.vector2d(0, 0)
                    return
                }
                const s = overlay.studio
                s.offset = s.clampOffset(Qt.size(s.offset.width + lastTranslation.x,
                                                 s.offset.height + lastTranslation.y),
                                         Qt.size(overlay.width, overlay.height))
                overlay.dragDelta = Qt.size(0, 0)
            }
        }

        PinchHandler {
            id: pinch
            objectName: "facecamPinch"
            target: null
            // The magnification counts from the moment the pinch is recognised, so that moment
            // comes after a point of movement; the 0.01 scale change below is its threshold.
            dragThreshold: 1
            property real lastScale: 1
            onUpdated: {
                if (!active || Math.abs(activeScale - 1) < 0.01)
                    return
                lastScale = activeScale
                overlay.pinchScale = activeScale
            }
            onActiveChanged: {
                if (active) {
                    lastScale = 1
                    return
                }
                const s = overlay.studio
                s.scale = s.clampScale(s.scale * lastScale)
                overlay.pinchScale = 1
            }
        }

        Rectangle {
            id: miniBar
            objectName: "facecamControlBar"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: -12
            width: miniRow.implicitWidth + 16
            height: miniRow.implicitHeight + 8
            radius: height / 2
            color: Qt.rgba(0, 0, 0, 0.68)

            Row {
                id: miniRow
                anchors.centerIn: parent
                spacing: 6
                PlainButton {
                    objectName: "backgroundModeButton"
                    anchors.verticalCenter: parent.verticalCenter
                    contentItem: Text {
                        text: overlay.studio.backgroundMode
                        font.pixelSize: 9
                        font.weight: Font.Black
                        color: overlay.studio.backgroundMode === "BG Occlusion" ? overlay.cyan
                                                                                 : "white"
                    }
                    onClicked: overlay.studio.cycleBackgroundMode()
                }
                PlainButton {
                    objectName: "smallerButton"
                    anchors.verticalCenter: parent.verticalCenter
                    contentItem: KytFacecamSymbol { name: "minus.circle.fill"; size: 12 }
                    onClicked: overlay.studio.stepScale(-1)
                }
                PlainButton {
                    objectName: "largerButton"
                    anchors.verticalCenter: parent.verticalCenter
                    contentItem: KytFacecamSymbol { name: "plus.circle.fill"; size: 12 }
                    onClicked: overlay.studio.stepScale(1)
                }
                PlainButton {
                    objectName: "shapeButton"
                    anchors.verticalCenter: parent.verticalCenter
                    contentItem: KytFacecamSymbol { name: "square.on.circle"; size: 11 }
                    onClicked: overlay.studio.cycleFrameShape()
                }
            }
        }
    }

    Column {
        id: toolbarColumn
        x: 14
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6

        Item {
            id: capsule
            objectName: "toolbarCapsule"
            height: toolRow.implicitHeight + 12
            clip: true
            width: toolRow.implicitWidth + 20
            // A spring of response 0.28 s and damping fraction 0.8: these values were fitted to
            // its step response (90 % of the way after about 135 ms, 1.5 % overshoot).
            Behavior on width { SpringAnimation { spring: 1.4; damping: 0.225; epsilon: 0.25 } }

            // The ultra-thin material over the game, outlined in white at 0.22.
            KytUltraThinMaterial {
                anchors.fill: parent
                backdrop: gameLayer
            }
            Rectangle {
                anchors.fill: parent
                radius: height / 2
                color: "transparent"
                border.width: 1
                border.color: Qt.rgba(1, 1, 1, 0.22)
            }

            Row {
                id: toolRow
                objectName: "toolbarRow"
                x: 10
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8

                PlainButton {
                    objectName: "cameraButton"
                    visible: overlay.showsTools
                    anchors.verticalCenter: parent.verticalCenter
                    contentItem: SymbolLabel {
                        symbolName: overlay.studio.isCameraEnabled ? "video.fill" : "video"
                        text: overlay.studio.isCameraEnabled ? qsTr("Cam ON") : qsTr("Facecam")
                        tint: overlay.studio.isCameraEnabled ? overlay.cyan : "white"
                    }
                    onClicked: overlay.studio.toggleCamera()
                }
                PlainButton {
                    objectName: "cutoutButton"
                    visible: overlay.showsTools && overlay.studio.isCameraEnabled
                    anchors.verticalCenter: parent.verticalCenter
                    contentItem: SymbolLabel {
                        symbolName: "person.and.background.dotted"
                        text: qsTr("BG Cutout")
                        tint: overlay.studio.backgroundMode === "BG Occlusion"
                              ? overlay.mint : Qt.rgba(1, 1, 1, 0.75)
                    }
                    onClicked: overlay.studio.toggleBackgroundCutout()
                }
                PlainButton {
                    objectName: "micButton"
                    visible: overlay.showsTools
                    anchors.verticalCenter: parent.verticalCenter
                    contentItem: KytFacecamSymbol {
                        name: overlay.studio.isMicIncluded ? "mic.fill" : "mic.slash.fill"
                        color: overlay.studio.isMicIncluded ? overlay.green : overlay.red
                        size: 11
                    }
                    onClicked: overlay.studio.isMicIncluded = !overlay.studio.isMicIncluded
                }
                PlainButton {
                    objectName: "recordPill"
                    visible: overlay.showsTools
                    anchors.verticalCenter: parent.verticalCenter
                    contentItem: Rectangle {
                        implicitWidth: pillRow.implicitWidth + 16
                        implicitHeight: pillRow.implicitHeight + 6
                        radius: height / 2
                        color: overlay.studio.isRecording ? Qt.rgba(1, 0.27, 0.23, 0.85)
                                                          : Qt.rgba(1, 1, 1, 0.14)
                        Row {
                            id: pillRow
                            anchors.centerIn: parent
                            spacing: 4
                            Rectangle {
                                width: 8
                                height: 8
                                radius: 4
                                anchors.verticalCenter: parent.verticalCenter
                                color: overlay.studio.isRecording ? overlay.red
                                                                  : Qt.rgba(1, 0.27, 0.23, 0.75)
                            }
                            Text {
                                objectName: "recordPillText"
                                text: overlay.studio.isRecording
                                      ? qsTr("STOP ") + overlay.studio.formattedRecordingTime
                                      : qsTr("REC")
                                font.pixelSize: 11
                                font.weight: Font.Black
                                font.family: overlay.monospaced
                                color: "white"
                                anchors.verticalCenter: parent.verticalCenter
                            }
                        }
                    }
                    onClicked: overlay.studio.toggleRecording(overlay.gameTitle)
                }
                PlainButton {
                    objectName: "clipButton"
                    visible: overlay.showsTools
                    anchors.verticalCenter: parent.verticalCenter
                    contentItem: SymbolLabel {
                        symbolName: "sparkles.tv.fill"
                        text: qsTr("Clip 9:16")
                        tint: overlay.yellow
                    }
                    onClicked: overlay.exportClip()
                }
                PlainButton {
                    objectName: "expanderButton"
                    anchors.verticalCenter: parent.verticalCenter
                    contentItem: KytFacecamSymbol {
                        objectName: "expanderSymbol"
                        name: overlay.studio.isToolbarExpanded ? "chevron.right.circle.fill"
                                                               : "record.circle"
                        color: overlay.studio.isRecording ? overlay.red : overlay.cyan
                        size: 14
                    }
                    onClicked: overlay.studio.isToolbarExpanded = !overlay.studio.isToolbarExpanded
                }
            }
        }

        Rectangle {
            objectName: "clipToast"
            visible: overlay.clipToast !== ""
            width: toastText.implicitWidth + 20
            height: toastText.implicitHeight + 10
            radius: height / 2
            color: Qt.rgba(0, 0, 0, 0.75)
            Text {
                id: toastText
                anchors.centerIn: parent
                text: overlay.clipToast
                font.pixelSize: 11
                font.bold: true
                font.family: KytPalette.roundedFamily
                color: "white"
            }
        }
    }
}
