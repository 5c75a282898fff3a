#pragma once

#include <QtQml/qqml.h>
#include <QtQml/qqmlregistration.h>

#include "studio/KytCreatorStudioControllerV1045.h"

// The controller stays free of QML; this makes it a QML type of the module.
struct KytCreatorStudioControllerV1045Foreign {
    Q_GADGET
    QML_FOREIGN(KytCreatorStudioControllerV1045)
    QML_NAMED_ELEMENT(KytCreatorStudioControllerV1045)
};
