import QtQuick
import QtQuick.Window
import Vistrel3D

Window {
    id: window
    required property VistrelViewModel vm
    title: "Vistrel 3D"
    width: 1440
    height: 900
    minimumWidth: 1180
    minimumHeight: 740
    color: Qt.rgba(0.045, 0.052, 0.072, 1)
    visible: true

    // Whether the keyboard is typing into a text control (which keeps Space for itself).
    function typingIntoText(item) {
        return item !== null && item.cursorPosition !== undefined && item.readOnly !== true
    }

    VistrelMainView {
        objectName: "mainView"
        anchors.fill: parent
        vm: window.vm
    }

    Shortcut {
        sequence: "Ctrl+O"
        onActivated: window.vm.pickScreenArtworkPanel()
    }
    Shortcut {
        sequence: "Ctrl+E"
        enabled: !window.vm.isExporting
        onActivated: window.vm.exportLaunchKitPanel()
    }
    Shortcut {
        sequence: "Ctrl+Q"
        onActivated: Qt.quit()
    }
    Shortcut {
        sequence: "F11"
        onActivated: window.visibility === Window.FullScreen ? window.showNormal()
                                                             : window.showFullScreen()
    }
    Shortcut {
        sequence: "Space"
        enabled: !window.typingIntoText(window.activeFocusItem)
        onActivated: window.vm.isPlaying = !window.vm.isPlaying
    }
}
