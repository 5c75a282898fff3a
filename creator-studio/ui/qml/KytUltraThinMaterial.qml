import QtQuick
import Qt5Compat.GraphicalEffects

// A translucent, blurred panel in the shape of a rounded rectangle (a capsule when radius is half
// the height). With a backdrop, the part of it behind the panel shows through blurred; without
// one, the panel is a translucent fill. The backdrop must not contain the panel itself.
Item {
    id: material

    property Item backdrop: null
    property real radius: height / 2
    property color tint: Qt.rgba(0.16, 0.16, 0.18, 0.55)

    ShaderEffectSource {
        id: behind
        visible: false
        sourceItem: material.backdrop
        live: true
        recursive: false
        width: material.width
        height: material.height
        // The panel's own x, y and size are passed so the binding follows them; moves of its
        // ancestors are not followed.
        sourceRect: material.backdrop
                    ? material.backdropRect(material.x, material.y, material.width, material.height)
                    : Qt.rect(0, 0, 0, 0)
    }

    function backdropRect(x, y, width, height) {
        const origin = material.mapToItem(material.backdrop, 0, 0)
        return Qt.rect(origin.x, origin.y, width, height)
    }

    FastBlur {
        id: blurred
        visible: false
        anchors.fill: parent
        source: behind
        radius: 40
    }

    Rectangle {
        id: shape
        visible: false
        anchors.fill: parent
        radius: material.radius
    }

    OpacityMask {
        anchors.fill: parent
        visible: material.backdrop !== null
        source: blurred
        maskSource: shape
    }

    Rectangle {
        anchors.fill: parent
        radius: material.radius
        color: material.tint
    }
}
