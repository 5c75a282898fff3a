import QtQuick
import Qt5Compat.GraphicalEffects
import QuorvexCreatorStudio

// The kill toast: a callout in a capsule, with a "CLIP READY" badge when the moment was
// bookmarked. Stateless: the host sets the two fields. An absent (null/undefined) or empty
// callout shows nothing; appearing and disappearing fade while scaling from 0.88.
Item {
    id: toast

    property var callout: null
    property bool clipBookmarked: false
    property Item backdrop: null

    readonly property bool showing: hasText(callout)
    // Kept while the toast fades out, so it leaves as it was.
    property string shownCallout: ""
    property bool shownBookmarked: false

    function hasText(value) {
        return value !== null && value !== undefined && String(value).length > 0
    }
    // Reads the fields themselves: a handler may run before the bindings that depend on them.
    function remember() {
        if (hasText(callout)) {
            shownCallout = String(callout)
            shownBookmarked = clipBookmarked
        }
    }
    onCalloutChanged: remember()
    onClipBookmarkedChanged: remember()
    Component.onCompleted: remember()

    readonly property color accent: shownBookmarked ? KytPalette.orange : KytPalette.cyan

    implicitWidth: capsule.implicitWidth
    implicitHeight: capsule.implicitHeight

    Item {
        id: capsule
        objectName: "toastCapsule"
        anchors.centerIn: parent
        implicitWidth: row.implicitWidth + 2 * 14
        implicitHeight: row.implicitHeight + 2 * 7
        width: implicitWidth
        height: implicitHeight
        visible: opacity > 0
        opacity: toast.showing ? 1 : 0
        scale: toast.showing ? 1 : 0.88
        Behavior on opacity { NumberAnimation { duration: 220; easing.type: Easing.OutCubic } }
        Behavior on scale { NumberAnimation { duration: 220; easing.type: Easing.OutCubic } }

        layer.enabled: visible
        layer.effect: DropShadow {
            transparentBorder: true
            color: Qt.rgba(0, 0, 0, 0.5)
            radius: 10
            samples: 21
            horizontalOffset: 0
            verticalOffset: 4
        }

        KytUltraThinMaterial {
            anchors.fill: parent
            backdrop: toast.backdrop
        }

        Rectangle {
            objectName: "toastOutline"
            anchors.fill: parent
            radius: height / 2
            color: "transparent"
            border.width: 1.2
            border.color: Qt.rgba(toast.accent.r, toast.accent.g, toast.accent.b, 0.65)
        }

        Row {
            id: row
            anchors.centerIn: parent
            spacing: 8

            KytSymbolIcon {
                objectName: "toastSymbol"
                anchors.verticalCenter: parent.verticalCenter
                width: 14
                height: 14
                name: toast.shownBookmarked ? "flame.fill" : "scope"
                color: toast.accent
            }

            Text {
                objectName: "toastCallout"
                anchors.verticalCenter: parent.verticalCenter
                text: toast.shownCallout
                color: "white"
                font.family: KytPalette.roundedFamily
                font.pixelSize: 12
                font.weight: Font.Black
                font.letterSpacing: 0.8
            }

            Rectangle {
                objectName: "clipReadyBadge"
                anchors.verticalCenter: parent.verticalCenter
                visible: toast.shownBookmarked
                width: badgeText.implicitWidth + 2 * 6
                height: badgeText.implicitHeight + 2 * 2
                radius: height / 2
                color: Qt.rgba(KytPalette.red.r, KytPalette.red.g, KytPalette.red.b, 0.85)

                Text {
                    id: badgeText
                    anchors.centerIn: parent
                    text: "CLIP READY"
                    color: "white"
                    font.pixelSize: 9
                    font.weight: Font.Black
                }
            }
        }
    }
}
