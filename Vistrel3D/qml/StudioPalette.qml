pragma Singleton
import QtQuick

// The studio's colours, shared by every part of the main window.
QtObject {
    readonly property color windowBackground: Qt.rgba(0.045, 0.052, 0.072, 1)
    readonly property color headerBackground: Qt.rgba(0.06, 0.07, 0.095, 1)
    readonly property color panelBackground: Qt.rgba(0.055, 0.063, 0.085, 1)
    readonly property color divider: Qt.rgba(1, 1, 1, 0.08)
    readonly property color cyan: "#64d2ff"
    readonly property color purple: "#bf5af2"
}
