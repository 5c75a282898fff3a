// The kill toast's three looks (nothing, cyan scope, orange flame with the badge) and its fade.
#include "ViewTestKit.h"

namespace {

using viewtest::View;

// The toast lies over one flat colour, so a changed pixel in its area means that the toast drew
// something. The scene is a sibling beneath it and also serves as its backdrop.
const QByteArray kToast = R"(
Rectangle {
    color: "#101418"
    Rectangle {
        id: scene
        anchors.fill: parent
        color: "#24303c"
    }
    KytStreamerViralKillToastV1250 {
        objectName: "toast"
        anchors.centerIn: parent
        backdrop: scene
    }
}
)";

// Sets the fields and waits for the appear or disappear animation to end.
void show(View& view, const QVariant& callout, bool bookmarked) {
    // The bookmark is set before the callout, so a toast that starts to show already has its final
    // look.
    QQuickItem* toast = view.item("toast");
    toast->setProperty("clipBookmarked", bookmarked);
    toast->setProperty("callout", callout);
    QQuickItem* capsule = view.item("toastCapsule");
    // Read only after both fields are set, since it decides which end state the wait below
    // expects: 1 and 1 when shown, 0 and 0.88 when hidden.
    const bool showing = toast->property("showing").toBool();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // Opacity and scale must both arrive, as either could finish first. Exact comparison
            // works because an animation ends by setting its target value. If the toast is already
            // at rest, the wait returns at once.
            return capsule->opacity() == (showing ? 1.0 : 0.0) &&
                   capsule->scale() == (showing ? 1.0 : 0.88);
        },
        5000));
    view.settle();
}

TEST(KillToastView, AbsentOrEmptyCalloutShowsNothing) {
    View view(kToast, QSize(360, 90));
    ASSERT_NE(view.root(), nullptr);
    QQuickItem* capsule = view.item("toastCapsule");
    // Sampled before any callout is set. The point lies under the centred toast, so it gives the
    // backdrop's colour only while the toast draws nothing.
    const QColor background = view.pixelAtCentre(view.grab(), view.root());
    for (bool bookmarked : {false, true}) {
        for (const QVariant& callout : {QVariant(), QVariant::fromValue(nullptr), QVariant("")}) {
            // An invalid QVariant has a null type name, so the trace gets a word in its place.
            SCOPED_TRACE(callout.typeName() ? callout.typeName() : "invalid");
            show(view, callout, bookmarked);
            EXPECT_FALSE(capsule->isVisible());
            const QImage image = view.grab();
            // Nothing drawn: the toast's whole area is the backdrop's colour.
            EXPECT_EQ(view.countPixels(image, view.item("toast"),
                                       [&](const QColor& c) { return c != background; }),
                      0);
        }
    }
    view.save(view.grab(), "kill-toast-empty.png");
}

TEST(KillToastView, ScopeInCyanOrFlameInOrangeWithTheBadge) {
    View view(kToast, QSize(360, 90));
    ASSERT_NE(view.root(), nullptr);

    struct Look {
        bool bookmarked;
        const char* symbol;
        std::function<bool(const QColor&)> accent;
        const char* screenshot;
    };
    const Look looks[] = {
        {false, "scope", viewtest::isCyan, "kill-toast-cyan.png"},
        {true, "flame.fill", viewtest::isOrange, "kill-toast-orange.png"},
    };
    // Both looks run on one toast. The callout stays the same in the second pass, so only the
    // bookmark changes and the look must switch while the toast is shown.
    for (const Look& look : looks) {
        SCOPED_TRACE(look.symbol);
        show(view, "TRIPLE HEADSHOT", look.bookmarked);
        QQuickItem* capsule = view.item("toastCapsule");
        EXPECT_TRUE(capsule->isVisible());
        EXPECT_EQ(view.text("toastCallout"), "TRIPLE HEADSHOT");
        EXPECT_EQ(view.item("toastSymbol")->property("name"), look.symbol);
        QQuickItem* badge = view.item("clipReadyBadge");
        EXPECT_EQ(badge->isVisible(), look.bookmarked);
        // Insets 14 by 7 around the row.
        EXPECT_NEAR(capsule->height(), 14 + view.item("toastCallout")->height(), 2.5);

        // One grab serves every pixel check of this pass, so the saved picture shows exactly what
        // was judged.
        const QImage image = view.grab();
        view.save(image, look.screenshot);
        EXPECT_GT(view.countPixels(image, view.item("toastSymbol"), look.accent), 8);
        // The outline: the most saturated pixel across the capsule's left edge at mid-height.
        QColor outline;
        for (double x : {-0.5, 0.5, 1.5}) {
            const QColor c =
                view.pixelAt(image, capsule->mapToScene(QPointF(x, capsule->height() / 2)));
            // A default QColor has saturation 0, so the first coloured sample replaces it. Trying
            // three points across the edge allows for antialiasing, which can blend the thin line
            // with its surroundings.
            if (c.hsvSaturation() > outline.hsvSaturation()) outline = c;
        }
        EXPECT_TRUE(look.accent(outline)) << outline.name().toStdString();
        if (look.bookmarked) {
            // Red must fill more than four pixels for each point of width: a badge 20 wide would
            // need over 80.
            EXPECT_GT(view.countPixels(image, badge, viewtest::isRed), badge->width() * 4);
        }
        // The shadow falls below: darker under the capsule than above it.
        const QColor below = view.pixelAt(
            image, capsule->mapToScene(QPointF(capsule->width() / 2, capsule->height() + 3)));
        // Both samples lie 3 points outside the capsule on the same flat backdrop, so a difference
        // in brightness comes from the shadow.
        const QColor above =
            view.pixelAt(image, capsule->mapToScene(QPointF(capsule->width() / 2, -3)));
        EXPECT_LT(below.value(), above.value());
    }
}

TEST(KillToastView, AppearsAndLeavesWithAFadeAndAScale) {
    View view(kToast, QSize(360, 90));
    ASSERT_NE(view.root(), nullptr);
    QQuickItem* toast = view.item("toast");
    QQuickItem* capsule = view.item("toastCapsule");

    // Set directly, because show() would wait until the animation had ended.
    toast->setProperty("callout", "DOUBLE");
    // Right after the change the animation has only begun.
    EXPECT_LT(capsule->opacity(), 1.0);
    EXPECT_LT(capsule->scale(), 1.0);
    EXPECT_GE(capsule->scale(), 0.88);
    EXPECT_TRUE(QTest::qWaitFor([&] { return capsule->opacity() == 1.0; }, 5000));
    // The wait watched opacity alone, so this also requires the scale to finish no later than the
    // fade.
    EXPECT_DOUBLE_EQ(capsule->scale(), 1.0);

    // Leaving keeps the text it showed while it fades.
    toast->setProperty("callout", "");
    // Visibility must follow the fade and not the callout, or the toast would vanish at once.
    EXPECT_TRUE(capsule->isVisible());
    EXPECT_EQ(view.text("toastCallout"), "DOUBLE");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !capsule->isVisible(); }, 5000));
    // The capsule may hide only once its scale is back at 0.88, where the next appearance starts.
    EXPECT_DOUBLE_EQ(capsule->scale(), 0.88);
}

}  // namespace
