import QtQuick
import QtQuick.Controls.Basic
import Vistrel3D

// What every clickable control shows over its own background: a light wash while hovered, a
// stronger one while pressed, and a cyan ring while it has the keyboard focus. Place it inside the
// control; it takes the corner radius of the control's background.
Rectangle {
    id: feedback
    required property AbstractButton control
    anchors.fill: parent
    radius: control.background && control.background.radius !== undefined
            ? control.background.radius : 0
    color: !control.enabled ? "transparent"
         : control.down ? Qt.rgba(1, 1, 1, 0.14)
         : control.hovered ? Qt.rgba(1, 1, 1, 0.07)
         : "transparent"
    border.width: control.visualFocus ? 2 : 0
    border.color: StudioPalette.cyan
    Behavior on color { ColorAnimation { duration: 90 } }
}
