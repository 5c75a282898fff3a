import QtQuick
import QtQuick.Layouts
import Vistrel3D

// The whole content of the main window: header, rig sidebar, the viewport with its overlays and
// the inspector. Holds no state: everything derives from the view model.
Rectangle {
    id: root
    required property VistrelViewModel vm

    color: StudioPalette.windowBackground

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        StudioHeader {
            Layout.fillWidth: true
            vm: root.vm
        }

        Divider { Layout.fillWidth: true }

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            RigSidebar {
                Layout.preferredWidth: implicitWidth
                Layout.fillHeight: true
                vm: root.vm
            }

            Divider { Layout.fillHeight: true }

            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true

                LaunchViewportView {
                    objectName: "viewport"
                    anchors.fill: parent
                    vm: root.vm
                }

                ViewportGuides {
                    objectName: "guides"
                    anchors.fill: parent
                    vm: root.vm
                }

                ViewportOverlays {
                    anchors.fill: parent
                    vm: root.vm
                }
            }

            Divider { Layout.fillHeight: true }

            InspectorPanel {
                Layout.preferredWidth: implicitWidth
                Layout.fillHeight: true
                vm: root.vm
            }
        }
    }
}
