// The voice bar on a live lobby: texts, dot colours and the speaking ring, in a real window.
#include "ViewTestKit.h"
#include "voice/KytFriendslopLobbyControllerV1020.h"

namespace {

using viewtest::View;

// The lobby is a required property, so QML creates the scene only if it is given a value at
// creation; the tests pass it to the View's constructor. The bar then takes it from its parent.
const QByteArray kBar = R"(
Rectangle {
    required property QtObject lobby
    color: "#101418"
    Rectangle {
        id: scene
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: "#1b2a3a" }
            GradientStop { position: 1; color: "#0d1116" }
        }
    }
    KytFriendslopVoiceBarV1020 {
        objectName: "bar"
        anchors.centerIn: parent
        lobby: parent.lobby
        backdrop: scene
    }
}
)";

TEST(VoiceBarView, ShowsTheLobbyAndColoursEachDotByItsState) {
    // Declared before the view and so destroyed after it: the bar's bindings never outlive the
    // controller they read.
    KytFriendslopLobbyControllerV1020 lobby("NYC", "Kestrel");
    lobby.pulseSimulatedChatter(0);  // p2 speaks (0.66), the others are quiet
    // With p2 speaking and p3 muted, one picture holds all three dot states. Both changes come
    // before the view exists, so the bar must read the lobby's current state and not just react to
    // signals.
    lobby.toggleMute("p3");
    View view(kBar, QSize(360, 80), {{"lobby", QVariant::fromValue<QObject*>(&lobby)}});
    ASSERT_NE(view.root(), nullptr);

    EXPECT_EQ(view.text("roomCode"), lobby.roomCode());
    EXPECT_EQ(view.item("roomCode")->property("font").value<QFont>().pixelSize(), 11);
    EXPECT_EQ(view.text("voiceToggleText"), "3D Voice");
    EXPECT_EQ(view.item("voiceToggleSymbol")->property("name"), "waveform.circle.fill");
    QQuickItem* bar = view.item("bar");
    // Insets 10 by 6 around the content: a capsule about 20 points tall.
    EXPECT_NEAR(bar->height(), 12 + view.item("roomCodeCapsule")->height(), 0.5);

    // What one participant's dot should look like. The ring is described by scale and opacity:
    // 1.55 and 1 while speaking, 1 and 0 otherwise.
    struct Dot {
        const char* id;
        const char* state;
        std::function<bool(const QColor&)> fill;
        double ringScale;
        double ringOpacity;
    };
    // Shared by the table and by the later check that p2 turns grey when voice is switched off.
    const auto silentFill = [](const QColor& c) { return viewtest::isGrey(c, 60, 140); };
    const Dot dots[] = {
        {"p1", "silent", silentFill, 1, 0},
        {"p2", "speaking", viewtest::isGreen, 1.55, 1},
        {"p3", "muted", viewtest::isRed, 1, 0},
        {"p4", "silent", silentFill, 1, 0},
    };
    const QImage image = view.grab();
    view.save(image, "voice-bar.png");
    for (const Dot& d : dots) {
        SCOPED_TRACE(d.id);
        QQuickItem* dot = view.item(QString("dot:") + d.id);
        ASSERT_NE(dot, nullptr);
        EXPECT_EQ(dot->property("dotState"), d.state);
        EXPECT_EQ(dot->width(), 9);
        // Searched for inside this dot, because each dot has a ring of the same name.
        QQuickItem* ring = view.item("dotRing", dot);
        EXPECT_DOUBLE_EQ(ring->scale(), d.ringScale);
        EXPECT_DOUBLE_EQ(ring->opacity(), d.ringOpacity);
        const QColor centre = view.pixelAtCentre(image, dot);
        EXPECT_TRUE(d.fill(centre)) << centre.name().toStdString();
        // Halfway across the scaled ring's band, 7 points above the centre (beside it lies the
        // next dot's ring).
        const QColor ringPixel = view.pixelAt(image, view.centreOf(dot) + QPointF(0, -7));
        // The dot is 9 wide and ends 4.5 points above its centre, so green at 7 can't be its own
        // fill. Comparing for equality also makes the check fail if a quiet dot shows a ring.
        EXPECT_EQ(viewtest::isGreen(ringPixel), d.ringOpacity > 0)
            << ringPixel.name().toStdString();
    }
    // The code reads cyan on its tinted capsule.
    EXPECT_GT(view.countPixels(image, view.item("roomCode"), viewtest::isCyan), 10);

    // Proximity voice off: the label changes and nobody shows as speaking, before any pulse.
    view.click("voiceToggle");
    // The click must reach the controller through the bar, not just change the label.
    EXPECT_FALSE(lobby.isProximityVoiceEnabled());
    EXPECT_EQ(view.text("voiceToggleText"), "Voice Off");
    EXPECT_EQ(view.item("voiceToggleSymbol")->property("name"), "speaker.slash.fill");
    const QImage off = view.grab();
    view.save(off, "voice-bar-off.png");
    QQuickItem* p2 = view.item("dot:p2");
    EXPECT_EQ(p2->property("dotState"), "silent");
    EXPECT_TRUE(silentFill(view.pixelAtCentre(off, p2)));
    // Muting is separate from the voice switch, so p3 stays red while p2 falls back to grey.
    EXPECT_TRUE(viewtest::isRed(view.pixelAtCentre(off, view.item("dot:p3"))));
    EXPECT_EQ(view.countPixels(off, view.item("voiceToggle"), viewtest::isGreen), 0);

    view.click("voiceToggle");
    EXPECT_TRUE(lobby.isProximityVoiceEnabled());
    // No pulse has come since the first one, so p2's level must have survived the off and on for
    // it to speak again.
    EXPECT_EQ(view.item("dot:p2")->property("dotState"), "speaking");
}

TEST(VoiceBarView, FollowsThePulsesAndANewCode) {
    KytFriendslopLobbyControllerV1020 lobby("NYC", "Kestrel");
    View view(kBar, QSize(360, 80), {{"lobby", QVariant::fromValue<QObject*>(&lobby)}});
    ASSERT_NE(view.root(), nullptr);
    // Both items are looked up before the pulse, so the later comparison can tell an updated dot
    // from one that was rebuilt.
    QQuickItem* p4 = view.item("dot:p4");
    QQuickItem* p2 = view.item("dot:p2");
    lobby.pulseSimulatedChatter(0.5f);  // p4 speaks (0.78), p2 drops to 0.04
    // Lets the view catch up with the lobby before the dots are read.
    view.settle();
    EXPECT_EQ(view.item("dot:p4"), p4) << "delegates survive a pulse";
    EXPECT_EQ(p4->property("dotState"), "speaking");
    EXPECT_EQ(p2->property("dotState"), "silent");

    lobby.regenerateRoomCode("BRX");
    view.settle();
    EXPECT_EQ(view.text("roomCode"), lobby.roomCode());
    // The check above shows only that bar and lobby agree, which an unchanged code would also
    // pass. The prefix shows that the requested one took effect.
    EXPECT_TRUE(view.text("roomCode").startsWith("BRX-"));
}

}  // namespace
