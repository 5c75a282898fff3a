pragma Singleton
import QtQuick

// The system colours of a dark appearance and the text styles the views are sized in (points =
// pixels at scale 1).
QtObject {
    readonly property color green: "#30d158"
    readonly property color red: "#ff453a"
    readonly property color orange: "#ff9f0a"
    readonly property color cyan: "#64d2ff"
    readonly property color primary: "#ffffff"
    readonly property color secondary: Qt.rgba(235 / 255, 235 / 255, 245 / 255, 0.6)
    readonly property color sheetBackground: "#1e1e20"
    readonly property color controlFill: Qt.rgba(1, 1, 1, 0.1)
    readonly property color cardFill: Qt.rgba(1, 1, 1, 0.05)
    readonly property color separator: Qt.rgba(1, 1, 1, 0.12)

    readonly property string monospaceFamily: "DejaVu Sans Mono"
    // No rounded system face on Linux: the rounded design falls back to the plain sans.
    readonly property string roundedFamily: "DejaVu Sans"

    readonly property int headlineSize: 13      // bold
    readonly property int bodySize: 13
    readonly property int subheadlineSize: 11
    readonly property int captionSize: 10
    readonly property int caption2Size: 10
    readonly property int titleSize: 15
}
