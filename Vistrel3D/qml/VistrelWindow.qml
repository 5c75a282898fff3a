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

    VistrelMainView {
        objectName: "mainView"
        anchors.fill: parent
        vm: window.vm
    }
}
