// The translucent material blurs what lies behind it when given a backdrop, and is a plain
// translucent fill without one.
#include <cmath>

#include "ViewTestKit.h"

namespace {

using viewtest::View;

// Sharp black and white stripes, 3 points wide, with a panel over their middle.
const QByteArray kStripes = R"(
Item {
    property bool blurred: true
    Row {
        id: stripes
        anchors.fill: parent
        Repeater {
            model: 80
            Rectangle { width: 3; height: 120; color: index % 2 ? "white" : "black" }
        }
    }
    KytUltraThinMaterial {
        objectName: "panel"
        x: 40; y: 40; width: 160; height: 40
        backdrop: parent.blurred ? stripes : null
    }
}
)";

// Brightness spread along the panel's middle row, away from its rounded ends.
double rowSpread(View& view) {
    QQuickItem* panel = view.item("panel");
    const QImage image = view.grab();
    double lo = 255, hi = 0;
    for (double x = 30; x < panel->width() - 30; x += 1) {
        const QColor c = view.pixelAt(image, panel->mapToScene(QPointF(x, panel->height() / 2)));
        lo = std::min<double>(lo, c.value());
        hi = std::max<double>(hi, c.value());
    }
    return hi - lo;
}

TEST(UltraThinMaterialView, BlursItsBackdropAndOtherwiseOnlyTints) {
    View view(kStripes, QSize(240, 120));
    ASSERT_NE(view.root(), nullptr);
    view.save(view.grab(), "material-blurred.png");
    const double blurred = rowSpread(view);
    view.root()->setProperty("blurred", false);
    view.save(view.grab(), "material-tinted.png");
    const double tinted = rowSpread(view);
    // Through a translucent fill the stripes stay sharp (a spread of about half the range);
    // blurred they melt into an even grey.
    EXPECT_GT(tinted, 80);
    EXPECT_LT(blurred, 25);
}

}  // namespace
