import QtQuick
import Vistrel3D

// Outlines over the live view of what the 16:9 trailer and the 9:16 reel show. The live view and
// the exports share the lens's vertical angle; while the guides show, the live camera stands
// liveDistanceScale times farther back than the trailer's and the reel's reelDistanceFactor
// times, so each frame is its distance over the live one of the view's height, around the
// centre (exact at the depth the camera looks at). The live view is never drawn narrower than
// square, which stretches a tall viewport sideways; the outlines follow it.
Item {
    id: guides
    required property VistrelViewModel vm
    visible: vm.showsGuides
    clip: true

    readonly property real drawnAspect: Math.max(width / Math.max(height, 1), 1)
    // Pixels across for one frame height, and pixels down for one frame height.
    readonly property real across: width / drawnAspect / vm.liveDistanceScale
    readonly property real down: height / vm.liveDistanceScale

    Rectangle {
        objectName: "trailerGuide"
        anchors.centerIn: parent
        width: guides.across * 16 / 9
        height: guides.down
        color: "transparent"
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.6)
    }
    Text {
        x: Math.max(6, (guides.width - guides.across * 16 / 9) / 2 + 6)
        y: Math.max(48, (guides.height - guides.down) / 2 + 6)
        text: "16:9"
        color: Qt.rgba(1, 1, 1, 0.75)
        font.pixelSize: 10
        font.bold: true
    }
    Rectangle {
        id: reel
        objectName: "reelGuide"
        anchors.centerIn: parent
        width: guides.across * 9 / 16 * guides.vm.reelDistanceFactor
        height: guides.down * guides.vm.reelDistanceFactor
        color: "transparent"
        border.width: 1
        border.color: StudioPalette.cyan
    }
    Text {
        x: Math.max(6, (guides.width - reel.width) / 2 + 6)
        y: Math.max(48, (guides.height - reel.height) / 2 + 6)
        text: "9:16"
        color: StudioPalette.cyan
        font.pixelSize: 10
        font.bold: true
    }
}
