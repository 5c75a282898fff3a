import QtQuick
import Vistrel3D

// The live viewport: the engine's render view, with dropped files installed as screen artwork.
InteractiveLaunchMTKView {
    id: view
    required property VistrelViewModel vm
    engineSource: vm
    onFileDropped: url => vm.loadScreen(url)
}
