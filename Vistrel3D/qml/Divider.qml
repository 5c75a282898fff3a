import QtQuick
import Vistrel3D

// A one-pixel line between the window's parts.
Rectangle {
    color: StudioPalette.divider
    implicitWidth: 1
    implicitHeight: 1
}
