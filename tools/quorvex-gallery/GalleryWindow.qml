import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Window
import QuorvexCreatorStudio
import QuorvexGallery

// Every view of the library, live: the voice bar over a pulsing lobby, the kill toast in its three
// states, the co-op and maps sheet on the shared manager and store, and a button per haptic
// signature.
Window {
    id: window

    required property QtObject lobby
    required property GalleryHaptics haptics

    title: "Quorvex Gallery"
    width: 1120
    height: 560
    minimumWidth: 1120
    minimumHeight: 560
    visible: true
    color: "#0b0e12"

    property string lastDeployed: ""

    // The lobby's simulated chatter, once per frame.
    FrameAnimation {
        objectName: "chatter"
        running: true
        onTriggered: window.lobby.pulseSimulatedChatter(elapsedTime)
    }

    component SectionTitle: Text {
        color: Qt.rgba(1, 1, 1, 0.55)
        font.pixelSize: 11
        font.bold: true
        font.letterSpacing: 0.6
    }

    component GalleryButton: KytSheetButton {
        pixelSize: 11
    }

    RowLayout {
        anchors.fill: parent
        anchors.margins: 20
        spacing: 20

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 12

            SectionTitle { text: "VOICE BAR · LIVE LOBBY" }

            // A moving scene for the bar's material to blur.
            Item {
                Layout.fillWidth: true
                Layout.preferredHeight: 130
                clip: true

                Rectangle {
                    id: voiceScene
                    anchors.fill: parent
                    radius: 10
                    gradient: Gradient {
                        orientation: Gradient.Horizontal
                        GradientStop { position: 0; color: "#20364f" }
                        GradientStop { position: 0.5; color: "#3b2440" }
                        GradientStop { position: 1; color: "#1d3b33" }
                    }
                    Repeater {
                        model: 5
                        Rectangle {
                            required property int index
                            width: 36
                            height: 36
                            radius: 18
                            y: 46
                            color: ["#ff9f0a", "#64d2ff", "#30d158", "#ff453a", "#bf5af2"][index]
                            NumberAnimation on x {
                                from: -40 + index * 60
                                to: 520 + index * 60
                                duration: 9000
                                loops: Animation.Infinite
                            }
                        }
                    }
                }

                KytFriendslopVoiceBarV1020 {
                    objectName: "galleryVoiceBar"
                    anchors.centerIn: parent
                    lobby: window.lobby
                    backdrop: voiceScene
                }
            }

            RowLayout {
                spacing: 8
                GalleryButton {
                    objectName: "regenerateButton"
                    text: "New Room Code"
                    onClicked: window.lobby.regenerateRoomCode("NYC")
                }
                GalleryButton {
                    objectName: "muteTeshButton"
                    text: "Mute / Unmute Tesh"
                    onClicked: window.lobby.toggleMute("p3")
                }
                GalleryButton {
                    objectName: "micButton"
                    text: window.lobby.isMicLive ? "Mic Live" : "Mic Off"
                    onClicked: window.lobby.isMicLive = !window.lobby.isMicLive
                }
            }
            Text {
                objectName: "lobbyBanner"
                text: window.lobby.connectionBanner
                color: Qt.rgba(1, 1, 1, 0.7)
                font.pixelSize: 11
            }

            SectionTitle { text: "KILL TOAST · EMPTY · TARGETED · CLIP READY"; Layout.topMargin: 8 }

            Rectangle {
                id: toastScene
                Layout.fillWidth: true
                Layout.preferredHeight: 70
                radius: 10
                color: "#1b2430"

                RowLayout {
                    anchors.fill: parent
                    anchors.margins: 10
                    spacing: 10
                    KytStreamerViralKillToastV1250 {
                        objectName: "toastEmpty"
                        Layout.fillWidth: true
                        callout: null
                        Text {
                            anchors.centerIn: parent
                            text: "(no callout)"
                            color: Qt.rgba(1, 1, 1, 0.3)
                            font.pixelSize: 10
                        }
                    }
                    KytStreamerViralKillToastV1250 {
                        objectName: "toastCyan"
                        Layout.fillWidth: true
                        callout: "DOUBLE TAP"
                        clipBookmarked: false
                    }
                    KytStreamerViralKillToastV1250 {
                        objectName: "toastOrange"
                        Layout.fillWidth: true
                        callout: "TRIPLE HEADSHOT"
                        clipBookmarked: true
                    }
                }
            }

            SectionTitle { text: "WEAPON HAPTICS"; Layout.topMargin: 8 }

            GridLayout {
                columns: 3
                rowSpacing: 6
                columnSpacing: 6
                Repeater {
                    model: window.haptics.signatures
                    delegate: GalleryButton {
                        required property string modelData
                        objectName: "haptic:" + modelData
                        Layout.fillWidth: true
                        text: modelData
                        onClicked: window.haptics.play(modelData)
                    }
                }
            }
            Text {
                objectName: "hapticsStatus"
                text: (window.haptics.hasEngine ? "Controller rumble ready" : "No rumble controller")
                      + " · played " + window.haptics.triggeredCount
                color: Qt.rgba(1, 1, 1, 0.7)
                font.pixelSize: 11
            }

            Item { Layout.fillHeight: true }
        }

        ColumnLayout {
            Layout.preferredWidth: 520
            Layout.fillHeight: true
            spacing: 12

            RowLayout {
                SectionTitle { text: "CO-OP & MAPS SHEET" }
                Item { Layout.fillWidth: true }
                Text {
                    objectName: "deployedText"
                    text: window.lastDeployed !== "" ? "Deployed: " + window.lastDeployed : ""
                    color: Qt.rgba(1, 1, 1, 0.7)
                    font.pixelSize: 11
                }
                GalleryButton {
                    objectName: "openCreatorStudioButton"
                    text: creatorStudio.active ? "Close Creator Studio" : "Creator Studio"
                    onClicked: creatorStudio.active = !creatorStudio.active
                }
                GalleryButton {
                    objectName: "openSheetButton"
                    visible: !sheet.visible
                    text: "Open Sheet"
                    onClicked: sheet.visible = true
                }
            }

            KytGloamfellCoopAndUGCSheetV1175 {
                id: sheet
                objectName: "gallerySheet"
                Layout.preferredWidth: 520
                Layout.preferredHeight: 460
                radius: 12
                border.width: 1
                border.color: Qt.rgba(1, 1, 1, 0.1)
                onDeployMap: (map) => window.lastDeployed = map.title
                onDismiss: visible = false
            }

            Item { Layout.fillHeight: true }
        }
    }

    // The creator studio overlay over a moving stand-in game, in a window of its own made when
    // first opened (its controller then owns the camera and the screen recorder).
    Loader {
        id: creatorStudio
        active: false
        sourceComponent: Window {
            objectName: "creatorStudioWindow"
            title: "Creator Studio"
            width: 1280
            height: 720
            visible: true
            color: "black"
            onClosing: creatorStudio.active = false
            KytCreatorStudioPreview { anchors.fill: parent }
        }
    }
}
