import QtQuick
import QtQuick.Controls.Basic
import QuorvexCreatorStudio

// The compact voice bar: room code, proximity-voice switch and one activity dot per participant,
// in a capsule. Everything it shows comes from the lobby (a KytFriendslopLobbyControllerV1020).
Item {
    id: bar

    required property QtObject lobby
    // What the bar floats over, seen blurred through it; none: a translucent fill.
    property Item backdrop: null

    implicitWidth: content.implicitWidth + 2 * 10
    implicitHeight: content.implicitHeight + 2 * 6

    KytUltraThinMaterial {
        anchors.fill: parent
        backdrop: bar.backdrop
    }

    Rectangle {
        objectName: "voiceBarOutline"
        anchors.fill: parent
        radius: height / 2
        color: "transparent"
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.18)
    }

    Row {
        id: content
        anchors.centerIn: parent
        spacing: 8

        Rectangle {
            objectName: "roomCodeCapsule"
            anchors.verticalCenter: parent.verticalCenter
            width: roomCode.implicitWidth + 2 * 8
            height: roomCode.implicitHeight + 2 * 4
            radius: height / 2
            color: Qt.rgba(KytPalette.cyan.r, KytPalette.cyan.g, KytPalette.cyan.b, 0.16)

            Text {
                id: roomCode
                objectName: "roomCode"
                anchors.centerIn: parent
                text: bar.lobby.roomCode
                color: KytPalette.cyan
                font.family: KytPalette.monospaceFamily
                font.pixelSize: 11
                font.weight: Font.Black
            }
        }

        AbstractButton {
            id: voiceToggle
            objectName: "voiceToggle"
            anchors.verticalCenter: parent.verticalCenter
            readonly property bool on: bar.lobby.isProximityVoiceEnabled
            readonly property color tint: on ? KytPalette.green : KytPalette.secondary
            padding: 0
            onClicked: bar.lobby.isProximityVoiceEnabled = !bar.lobby.isProximityVoiceEnabled
            contentItem: Row {
                spacing: 4
                KytSymbolIcon {
                    objectName: "voiceToggleSymbol"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 12
                    height: 12
                    name: voiceToggle.on ? "waveform.circle.fill" : "speaker.slash.fill"
                    color: voiceToggle.tint
                }
                Text {
                    objectName: "voiceToggleText"
                    anchors.verticalCenter: parent.verticalCenter
                    text: voiceToggle.on ? "3D Voice" : "Voice Off"
                    color: voiceToggle.tint
                    font.pixelSize: 11
                    font.bold: true
                }
            }
        }

        Row {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 5

            Repeater {
                model: bar.lobby.speakers

                delegate: Item {
                    id: dot
                    objectName: "dot:" + model.speakerId
                    required property var model
                    readonly property string dotState: model.dotState
                    readonly property bool speaking: dotState === "speaking"
                    width: 9
                    height: 9

                    Rectangle {
                        objectName: "dotFill"
                        anchors.fill: parent
                        radius: width / 2
                        color: dot.speaking ? KytPalette.green
                             : dot.dotState === "muted"
                               ? Qt.rgba(KytPalette.red.r, KytPalette.red.g, KytPalette.red.b, 0.6)
                               : Qt.rgba(1, 1, 1, 0.25)
                    }

                    // A 2-point stroke centred on the dot's edge, as a stroked circle is.
                    Rectangle {
                        objectName: "dotRing"
                        anchors.centerIn: parent
                        width: 11
                        height: 11
                        radius: width / 2
                        color: "transparent"
                        border.width: 2
                        border.color: Qt.rgba(KytPalette.green.r, KytPalette.green.g,
                                              KytPalette.green.b, 0.9)
                        opacity: dot.speaking ? 1 : 0
                        scale: dot.speaking ? 1.55 : 1
                    }
                }
            }
        }
    }
}
