import QtQuick
import QuorvexCreatorStudio

// The overlay over a moving stand-in for a game, for trying it by hand (the gallery's page).
Item {
    id: page
    implicitWidth: 1280
    implicitHeight: 720
    // The controller to show; the overlay makes its own when none is given.
    property KytCreatorStudioControllerV1045 studio: null

    KytCreatorStudioOverlayModifierV1045 {
        id: overlay
        anchors.fill: parent
        gameTitle: "Gloamfell"
        highlightHeadline: "TRIPLE TAKEDOWN"
        statBadge: "x3 COMBO  +2,450"
        Component.onCompleted: if (page.studio) overlay.studio = page.studio

        // The stand-in game: a slowly turning sky, drifting blocks and a score that counts.
        Rectangle {
            id: game
            anchors.fill: parent
            property real t: 0
            NumberAnimation on t { from: 0; to: 3600; duration: 3600 * 1000; loops: Animation.Infinite }
            gradient: Gradient {
                GradientStop { position: 0; color: Qt.hsla((game.t * 0.01) % 1, 0.55, 0.32, 1) }
                GradientStop { position: 1; color: Qt.hsla((game.t * 0.01 + 0.4) % 1, 0.6, 0.12, 1) }
            }
            Repeater {
                model: 14
                Rectangle {
                    required property int index
                    width: 70 + (index % 4) * 24
                    height: width * 0.6
                    radius: 8
                    color: Qt.hsla((index * 0.13) % 1, 0.65, 0.55, 0.85)
                    x: (index * 211 + game.t * (40 + index * 6)) % (game.width + 200) - 100
                    y: (index * 97 + game.height * 0.5 + Math.sin(game.t * 0.7 + index) * 120)
                       % game.height
                }
            }
            Text {
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.margins: 24
                text: "SCORE " + Math.floor(game.t * 137)
                color: "white"
                font.pixelSize: 28
                font.bold: true
            }
        }
    }
}
