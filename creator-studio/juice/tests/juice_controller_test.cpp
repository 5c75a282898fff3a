/*
 * Drives the game-feel controller through impacts, time steps and property writes, and checks the
 * numbers, popups and change signals that come out. Each test builds its own controllers, so no
 * state passes from one test to another. The table at the top is replayed on a single controller,
 * which makes its rows valid only in the order given. The spies attach to a live controller and
 * turn its signal counts into a string of digits that the notification test compares case by case.
 * The closing test feeds in NaN, infinity and a full counter.
 */
#include <gtest/gtest.h>

#include <QMetaProperty>
#include <QSignalSpy>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>

#include "juice/KytGameFeelJuiceControllerV1030.h"

namespace {

using Controller = KytGameFeelJuiceControllerV1030;
using Popup = KytJuiceFloatingPopupV1030;

enum class Op { impact, step };

// One operation with its inputs, followed by the state expected right after it. State carries over
// from row to row, so inserting, dropping or changing a row invalidates the expected values of the
// rows below it.
struct ControllerRow {
    Op op;
    double a;               // intensity or dt
    double hitStopSeconds;  // impacts only
    const char* popupText;  // impacts only; nullptr for none
    // Read only when popupText is set, because the two-argument impact takes no position.
    double popupX;
    double popupY;
    // From here on the fields are expected values. An impact adds 0.85 times its intensity, so 0.9
    // gives 0.765 from rest, and a step takes off 1.9 per second, so 0.016 s leaves 0.7346.
    double trauma;
    // An impact keeps the longer of the running and the requested stop: with 0.0268 s left, a
    // request for 0.02 s changes nothing.
    double hitStop;
    double shakeWidth;
    double shakeHeight;
    double shakeAngleDeg;
    // An impact sets the squash afresh from its intensity (0.9 gives 1.252 and 0.784), and each
    // step shrinks the distance to 1 by 14 times the step: 0.252 * (1 - 14 * 0.016) = 0.195552.
    double squashX;
    double squashY;
    std::int64_t count;
    // True while hit stop is left after the step. With 0.0268 s left, a step of 0.0123 s returns
    // true; the next one uses up the rest and returns false. Impact rows hold false.
    bool stepResult;
    int popupCount;
    // A popup drifts up by 0.085 per second, so 0.75 becomes 0.74864 after 0.016 s. When the
    // oldest popup expires, this field and the age jump to those of the next one, as in the
    // second-to-last row.
    double firstPopupY;  // of the oldest popup, 0 when there is none
    double firstPopupAge;
};

// Worked out independently in double precision (Python with the same libm): odd steps, steps of 0
// and above 0.05, impacts with and without popups, the shake fading out once trauma is spent, and
// the first popup expiring after 1.35 s.
const ControllerRow kSequence[] = {
    {Op::impact, 0.9, 0.08, "CRIT", 0.25, 0.75, 0.765, 0.08, 0.0, 0.0, 0.0, 1.252, 0.784, 1, false,
     1, 0.75, 0.0},
    {Op::step, 0.016, 0.0, nullptr, 0.0, 0.0, 0.7346, 0.064, 9.989988197592167, 0.6775879348827858,
     1.2997297867827677, 1.195552, 0.832384, 1, true, 1, 0.74864, 0.016},
    {Op::step, 0.0, 0.0, nullptr, 0.0, 0.0, 0.7266833333333333, 0.059833333333333336,
     9.713445294854287, -2.266555486441738, 1.3483649049722688, 1.1841447999999999,
     0.8421616000000001, 1, true, 1, 0.7482858333333333, 0.020166666666666666},
    {Op::step, 0.033, 0.0, nullptr, 0.0, 0.0, 0.6639833333333334, 0.026833333333333334,
     -8.026033747005354, 1.7006209565734156, -0.3543909110890277, 1.0990699024, 0.9150829408000001,
     1, true, 1, 0.7454808333333334, 0.05316666666666667},
    {Op::impact, 0.3, 0.02, nullptr, 0.0, 0.0, 0.9189833333333334, 0.026833333333333334,
     -8.026033747005354, 1.7006209565734156, -0.3543909110890277, 1.084, 0.928, 2, false, 1,
     0.7454808333333334, 0.05316666666666667},
    {Op::step, 0.0123, 0.0, nullptr, 0.0, 0.0, 0.8956133333333334, 0.014533333333333334,
     -14.036753645151794, 11.599835267479957, -1.9027810894910793, 1.0695352, 0.9403984000000001, 2,
     true, 1, 0.7444353333333333, 0.06546666666666667},
    {Op::step, 0.1, 0.0, nullptr, 0.0, 0.0, 0.8006133333333334, 0.0, 5.865942773453015,
     -2.8562670562321704, 1.8649100850073208, 1.02086056, 0.98211952, 2, false, 1,
     0.7401853333333334, 0.11546666666666668},
    {Op::step, 0.021, 0.0, nullptr, 0.0, 0.0, 0.7607133333333334, 0.0, -10.833519854899984,
     8.903694916316576, 1.0619934628435435, 1.01472755536, 0.98737638112, 2, false, 1,
     0.7384003333333333, 0.13646666666666668},
    {Op::impact, 0.6, 0.0, "x2", 0.5, 0.5, 1.0, 0.0, -10.833519854899984, 8.903694916316576,
     1.0619934628435435, 1.168, 0.856, 3, false, 2, 0.7384003333333333, 0.13646666666666668},
    {Op::step, 0.05, 0.0, nullptr, 0.0, 0.0, 0.905, 0.0, 16.527964306388547, 0.8763922767970542,
     -1.537032035623675, 1.0504, 0.9568, 3, false, 2, 0.7341503333333333, 0.18646666666666667},
    {Op::step, 0.05, 0.0, nullptr, 0.0, 0.0, 0.81, 0.0, -5.810914512170557, -11.466349637580405,
     1.1564622790071528, 1.01512, 0.98704, 3, false, 2, 0.7299003333333334, 0.23646666666666666},
    {Op::step, 0.05, 0.0, nullptr, 0.0, 0.0, 0.7150000000000001, 0.0, -4.085603727287393,
     0.5703910831329332, -0.841218564008719, 1.004536, 0.996112, 3, false, 2, 0.7256503333333334,
     0.28646666666666665},
    {Op::step, 0.05, 0.0, nullptr, 0.0, 0.0, 0.6200000000000001, 0.0, 8.249040104266072,
     7.101729217534639, 0.5868496886182887, 1.0013608, 0.9988336, 3, false, 2, 0.7214003333333334,
     0.33646666666666664},
    {Op::step, 0.05, 0.0, nullptr, 0.0, 0.0, 0.5250000000000001, 0.0, -6.611655577996282,
     -1.000057482560106, -0.3881640052720519, 1.00040824, 0.99965008, 3, false, 2,
     0.7171503333333334, 0.3864666666666666},
    {Op::step, 0.05, 0.0, nullptr, 0.0, 0.0, 0.43000000000000016, 0.0, 2.435463352189786,
     -3.739453879135307, 0.23930081292709304, 1.000122472, 0.999895024, 3, false, 2,
     0.7129003333333335, 0.4364666666666666},
    {Op::step, 0.05, 0.0, nullptr, 0.0, 0.0, 0.3350000000000002, 0.0, 0.8082063308865834,
     0.7938484296754345, -0.1338066281942201, 1.0000367416, 0.9999685072, 3, false, 2,
     0.7086503333333335, 0.4864666666666666},
    {Op::step, 0.05, 0.0, nullptr, 0.0, 0.0, 0.24000000000000019, 0.0, -1.703835258292337,
     1.4624944520683991, 0.0647157675542944, 1.00001102248, 0.99999055216, 3, false, 2,
     0.7044003333333335, 0.5364666666666666},
    {Op::step, 0.05, 0.0, nullptr, 0.0, 0.0, 0.14500000000000018, 0.0, 1.0178852932328861,
     -0.3409010418728067, -0.02463464728307899, 1.000003306744, 0.999997165648, 3, false, 2,
     0.7001503333333335, 0.5864666666666667},
    {Op::step, 0.05, 0.0, nullptr, 0.0, 0.0, 0.05000000000000018, 0.0, -0.22022603782133288,
     -0.2584770758642853, 0.005829185824548631, 1.0000009920232, 0.9999991496944, 3, false, 2,
     0.6959003333333336, 0.6364666666666667},
    {Op::step, 0.05, 0.0, nullptr, 0.0, 0.0, 0.0, 0.0, -0.006160215634799665, 0.018628551983904153,
     -0.00031467509731212406, 1.00000029760696, 0.99999974490832, 3, false, 2, 0.6916503333333336,
     0.6864666666666668},
    {Op::step, 0.05, 0.0, nullptr, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.000000089282088,
     0.999999923472496, 3, false, 2, 0.6874003333333336, 0.7364666666666668},
    {Op::step, 0.05, 0.0, nullptr, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0000000267846263,
     0.9999999770417488, 3, false, 2, 0.6831503333333336, 0.7864666666666669},
    {Op::step, 0.05, 0.0, nullptr, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.000000008035388,
     0.9999999931125246, 3, false, 2, 0.6789003333333337, 0.8364666666666669},
    {Op::step, 0.05, 0.0, nullptr, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0000000024106164,
     0.9999999979337574, 3, false, 2, 0.6746503333333337, 0.886466666666667},
    {Op::step, 0.05, 0.0, nullptr, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0000000007231848,
     0.9999999993801272, 3, false, 2, 0.6704003333333337, 0.936466666666667},
    {Op::step, 0.05, 0.0, nullptr, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0000000002169553,
     0.9999999998140382, 3, false, 2, 0.6661503333333337, 0.986466666666667},
    {Op::step, 0.05, 0.0, nullptr, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0000000000650866,
     0.9999999999442115, 3, false, 2, 0.6619003333333338, 1.036466666666667},
    {Op::step, 0.05, 0.0, nullptr, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.000000000019526,
     0.9999999999832635, 3, false, 2, 0.6576503333333338, 1.0864666666666671},
    {Op::step, 0.05, 0.0, nullptr, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0000000000058578,
     0.999999999994979, 3, false, 2, 0.6534003333333338, 1.1364666666666672},
    {Op::step, 0.05, 0.0, nullptr, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0000000000017573,
     0.9999999999984938, 3, false, 2, 0.6491503333333338, 1.1864666666666672},
    {Op::step, 0.05, 0.0, nullptr, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0000000000005271,
     0.9999999999995481, 3, false, 2, 0.6449003333333339, 1.2364666666666673},
    {Op::step, 0.05, 0.0, nullptr, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.000000000000158,
     0.9999999999998644, 3, false, 2, 0.6406503333333339, 1.2864666666666673},
    {Op::step, 0.05, 0.0, nullptr, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0000000000000475,
     0.9999999999999594, 3, false, 2, 0.6364003333333339, 1.3364666666666674},
    {Op::step, 0.05, 0.0, nullptr, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0000000000000142,
     0.9999999999999878, 3, false, 1, 0.3937500000000006, 1.2500000000000004},
    {Op::step, 0.0077, 0.0, nullptr, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0000000000000127,
     0.9999999999999891, 3, false, 1, 0.3930955000000006, 1.2577000000000005},
};

// Replays the table on one controller and compares the whole state after each row. A step of 0
// advances 1/240 s and a step of 0.1 only 0.05 s, which the popup age shows: 0.016 becomes
// 0.0201667, and later 0.0654667 becomes 0.1154667.
TEST(JuiceController, LongImpactAndStepSequenceMatchesTheModel) {
    Controller juice;
    int row = 0;
    for (const auto& r : kSequence) {
        // Names the row index in each failure message. Since state carries over, the first failing
        // row is the one to look at; later ones may only follow from it.
        SCOPED_TRACE(row++);
        // Stays false for impacts, which matches the stepResult of their rows.
        bool result = false;
        if (r.op == Op::step) {
            result = juice.step(r.a);
        } else if (r.popupText) {
            juice.triggerImpact(r.a, r.hitStopSeconds, QString::fromUtf8(r.popupText), 0xFFAA3300u,
                                QPointF(r.popupX, r.popupY));
        } else {
            // The form without text must leave the popup list as it is, so popupCount stays at 1
            // in the row that uses it.
            juice.triggerImpact(r.a, r.hitStopSeconds);
        }
        // Pure arithmetic is compared to the last bit; the shake goes through sin and cos.
        EXPECT_EQ(juice.trauma(), r.trauma);
        EXPECT_EQ(juice.hitStopRemaining(), r.hitStop);
        // In the row where trauma reaches 0 the shake is still slightly off zero; it becomes
        // exactly zero one step later.
        EXPECT_NEAR(juice.shakeOffset().width(), r.shakeWidth, 1e-12);
        EXPECT_NEAR(juice.shakeOffset().height(), r.shakeHeight, 1e-12);
        EXPECT_NEAR(juice.shakeAngleDeg(), r.shakeAngleDeg, 1e-12);
        EXPECT_EQ(juice.squashScaleX(), r.squashX);
        EXPECT_EQ(juice.squashScaleY(), r.squashY);
        EXPECT_EQ(juice.totalImpactCount(), r.count);
        EXPECT_EQ(result, r.stepResult);
        // Fatal on a mismatch, because front() below must not be called on an empty list.
        ASSERT_EQ(juice.popups().size(), r.popupCount);
        if (r.popupCount > 0) {
            EXPECT_EQ(juice.popups().front().normalizedY, r.firstPopupY);
            EXPECT_EQ(juice.popups().front().age, r.firstPopupAge);
        }
    }
}

// The resting state is the baseline for the notification test, which writes these same values and
// expects no signal. A scale of 1 means no squash.
TEST(JuiceController, StartsAtRest) {
    const Controller juice;
    EXPECT_EQ(juice.trauma(), 0.0);
    EXPECT_EQ(juice.shakeOffset(), QSizeF(0, 0));
    EXPECT_EQ(juice.shakeAngleDeg(), 0.0);
    EXPECT_EQ(juice.hitStopRemaining(), 0.0);
    EXPECT_EQ(juice.squashScaleX(), 1.0);
    EXPECT_EQ(juice.squashScaleY(), 1.0);
    EXPECT_TRUE(juice.popups().isEmpty());
    EXPECT_EQ(juice.totalImpactCount(), 0);
    EXPECT_TRUE(juice.lastClipStatus().isEmpty());
}

TEST(JuiceController, KeepsTheTwelveNewestPopups) {
    Controller juice;
    // Thirteen popups against a limit of twelve, so exactly one, the text "0", has to go.
    for (int i = 0; i < 13; ++i) {
        juice.triggerImpact(0.1, 0, QString::number(i), 0xFFFFFFFFu, QPointF(0.1 * i, 0.5));
    }
    juice.triggerImpact(0.1, 0);  // no text, no popup
    ASSERT_EQ(juice.popups().size(), 12);
    // The oldest popup is dropped from the front and new ones join at the back, so the order in
    // the list is the order of arrival.
    EXPECT_EQ(juice.popups().front().text(), "1");
    EXPECT_EQ(juice.popups().back().text(), "12");
    // Exact equality holds because the expected value is computed with the same multiplication as
    // the input, 0.1 times 12.
    EXPECT_EQ(juice.popups().back().normalizedX, 0.1 * 12);
    EXPECT_EQ(juice.popups().back().lifetime(), 1.35);
    EXPECT_EQ(juice.popups().back().colorHex(), 0xFFFFFFFFu);
    // Thirteen impacts with a popup and one without: the count covers impacts, not popups, and is
    // not held down by the popup limit.
    EXPECT_EQ(juice.totalImpactCount(), 14);
    // Every popup has its own identity.
    for (int i = 1; i < 12; ++i) EXPECT_NE(juice.popups()[i].id(), juice.popups()[i - 1].id());
    // An empty text is still a popup.
    juice.triggerImpact(0.1, 0, QString(), 0, QPointF());
    EXPECT_EQ(juice.popups().back().text(), QString());
    // The list was full, so the empty popup pushed out "1".
    EXPECT_EQ(juice.popups().front().text(), "2");
}

// The first half checks the fade on popups alone, the second the removal by the controller.
// Opacity falls linearly with age, as 1 - age / lifetime, and is held at 0 once the lifetime has
// passed.
TEST(JuiceController, PopupFadesAndGoesOnTheStepReachingItsLifetime) {
    Popup popup("x", 0, 0.5, 0.5, 1.35);
    // Half of 1.35 s, so half the opacity.
    popup.age = 0.675;
    EXPECT_DOUBLE_EQ(popup.opacity(), 0.5);
    popup.age = 2.0;
    EXPECT_EQ(popup.opacity(), 0.0);
    Popup instant("x", 0, 0.5, 0.5, 0.0);  // lifetime floored at 0.01 for the fade
    instant.age = 0.005;
    EXPECT_DOUBLE_EQ(instant.opacity(), 0.5);
    // A NaN lifetime must come out as invisible, not as a NaN opacity handed to the view.
    Popup broken("x", 0, 0.5, 0.5, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(broken.opacity(), 0.0);

    Controller juice;
    juice.triggerImpact(0.1, 0, "hit", 0, QPointF(0.5, 0.5));
    // 27 steps of 0.05 s reach 1.35 s only up to rounding: count until it goes.
    int steps = 0;
    // Keeps the age seen just before each step, so after the loop it is the age at which the popup
    // was last still in the list.
    double lastAge = 0;
    // The cap of 100 steps ends the loop if the popup were never removed; the checks below would
    // then fail instead of the test hanging.
    while (!juice.popups().isEmpty() && steps < 100) {
        lastAge = juice.popups().front().age;
        juice.step(0.05);
        ++steps;
    }
    // Together these two checks pin the removal to the step that reaches the lifetime: the popup
    // was younger before it and at least 1.35 s old after it, give or take the last rounding.
    EXPECT_LT(lastAge, 1.35);
    EXPECT_GE(lastAge + 0.05, 1.35);
    EXPECT_TRUE(steps == 27 || steps == 28) << steps;
}

// Below a small threshold the controller clears the shake but leaves trauma untouched, although
// 0.016 s of decay would take off 0.0304. The kernel on its own brings the same 0.0008 down to 0,
// so the two tests differ on purpose.
TEST(JuiceController, TinyTraumaShowsNoShakeAndStays) {
    Controller juice;
    juice.setTrauma(0.0008);
    // Starts from a shake that is not zero, so that the zeros below prove the step wrote them.
    juice.setShakeOffset(QSizeF(3, 4));
    juice.setShakeAngleDeg(1);
    juice.step(0.016);
    EXPECT_EQ(juice.trauma(), 0.0008);
    EXPECT_EQ(juice.shakeOffset(), QSizeF(0, 0));
    EXPECT_EQ(juice.shakeAngleDeg(), 0.0);
}

// Views bind by property name, so a missing signal or a renamed property would break them without
// a compile error. This test goes through the meta-object to catch both.
TEST(JuiceController, EveryPropertyNotifiesAndIsReadableThroughTheMetaObject) {
    const QMetaObject& meta = Controller::staticMetaObject;
    std::map<std::string, bool> seen;
    // Starting at the offset skips the properties inherited from the base class, such as
    // objectName, and looks only at the controller's own.
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
        const QMetaProperty property = meta.property(i);
        EXPECT_TRUE(property.hasNotifySignal()) << property.name();
        seen[property.name()] = true;
    }
    for (const char* name :
         {"trauma", "shakeOffset", "shakeAngleDeg", "hitStopRemaining", "squashScaleX",
          "squashScaleY", "popups", "totalImpactCount", "lastClipStatus"}) {
        EXPECT_TRUE(seen.count(name)) << name;
    }

    // What a QML view sees: the popups as a list of gadgets with readable properties.
    Controller juice;
    juice.triggerImpact(0.5, 0, "CRIT", 0x11223344u, QPointF(0.25, 0.75));
    // Read through the generic property call, as QML does, so the conversion of the popups to a
    // list of variants is tested too and not only the C++ getter.
    const QVariantList popups = juice.property("popups").toList();
    ASSERT_EQ(popups.size(), 1);
    ASSERT_TRUE(popups[0].canConvert<Popup>());
    const Popup popup = popups[0].value<Popup>();
    const QMetaObject& popupMeta = Popup::staticMetaObject;
    // Reads a property from a plain value that is not a QObject. A misspelled name gives index -1
    // and an invalid variant, which then fails the comparison.
    auto read = [&](const char* name) {
        return popupMeta.property(popupMeta.indexOfProperty(name)).readOnGadget(&popup);
    };
    EXPECT_EQ(read("text").toString(), "CRIT");
    EXPECT_EQ(read("colorHex").toUInt(), 0x11223344u);
    EXPECT_EQ(read("normalizedY").toDouble(), 0.75);
    // A popup that no step has aged yet is fully opaque.
    EXPECT_EQ(read("opacity").toDouble(), 1.0);
    EXPECT_EQ(read("id").toUuid(), juice.popups().front().id());
}

// Counts every notification of a controller at once.
struct Spies {
    // Counting starts here, so whatever happened to the controller earlier is left out. The
    // controller has to outlive the reads, since the spies listen to it.
    explicit Spies(Controller* juice)
        : trauma(juice, &Controller::traumaChanged),
          shakeOffset(juice, &Controller::shakeOffsetChanged),
          shakeAngle(juice, &Controller::shakeAngleDegChanged),
          hitStop(juice, &Controller::hitStopRemainingChanged),
          squashX(juice, &Controller::squashScaleXChanged),
          squashY(juice, &Controller::squashScaleYChanged),
          popups(juice, &Controller::popupsChanged),
          count(juice, &Controller::totalImpactCountChanged),
          status(juice, &Controller::lastClipStatusChanged) {}
    // Writes one count per signal in a fixed order. The result can be read digit by digit only
    // while each count stays below ten, so use it after a few operations, not after a long run.
    std::string counts() const {
        std::string out;
        for (const QSignalSpy* spy : {&trauma, &shakeOffset, &shakeAngle, &hitStop, &squashX,
                                      &squashY, &popups, &count, &status}) {
            out += std::to_string(spy->count());
        }
        return out;
    }
    // Members are constructed in this order, whatever the initializer list says, so keep the two
    // alike.
    QSignalSpy trauma, shakeOffset, shakeAngle, hitStop, squashX, squashY, popups, count, status;
};

TEST(JuiceController, NotifiesExactlyWhenAValueChanges) {
    // Order of the digits: trauma, shakeOffset, shakeAngleDeg, hitStopRemaining, squashScaleX,
    // squashScaleY, popups, totalImpactCount, lastClipStatus.
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*action)(Controller&);
        // For example "100111010" means one signal each for trauma, hit stop, both squash scales
        // and the impact count, and none for the shake, the popups and the status.
        const char* counts;
    };
    const Case cases[] = {
        {"a step at rest changes nothing", [](Controller& j) { j.step(0.016); }, "000000000"},
        {"impact without popup", [](Controller& j) { j.triggerImpact(0.5, 0.1); }, "100111010"},
        {"impact with popup", [](Controller& j) { j.triggerImpact(0.5, 0, "x", 0, QPointF()); },
         "100011110"},
        {"impact without hit stop at rest keeps the hit stop quiet",
         [](Controller& j) { j.triggerImpact(0.5, 0); }, "100011010"},
        {"writing the same values",
         [](Controller& j) {
             j.setTrauma(0);
             j.setShakeOffset(QSizeF(0, 0));
             j.setShakeAngleDeg(0);
             j.setHitStopRemaining(0);
             j.setSquashScaleX(1);
             j.setSquashScaleY(1);
             j.setPopups({});
             j.setTotalImpactCount(0);
             j.setLastClipStatus(QString());
         },
         "000000000"},
        {"writing new values",
         [](Controller& j) {
             j.setTrauma(0.5);
             j.setShakeOffset(QSizeF(0, 1));
             j.setShakeAngleDeg(2);
             j.setHitStopRemaining(0.1);
             j.setSquashScaleX(1.1);
             j.setSquashScaleY(0.9);
             j.setPopups({Popup("p", 0, 0, 0, 1)});
             j.setTotalImpactCount(3);
             j.setLastClipStatus("Saved clip");
         },
         "111111111"},
        {"a NaN written twice notifies once",
         [](Controller& j) {
             // NaN differs from itself, so a setter that only tested for inequality would signal
             // again on the second write, and a binding could keep firing.
             j.setTrauma(std::nan(""));
             j.setTrauma(std::nan(""));
         },
         "100000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh controller for each case, so every count is measured from rest.
        Controller juice;
        Spies spies(&juice);
        c.action(juice);
        EXPECT_EQ(spies.counts(), c.counts);
    }

    // A step after an impact moves every animated value; the status line is never touched.
    Controller juice;
    // Runs before the spies exist, so only the signals of the step are counted.
    juice.triggerImpact(0.8, 0.05, "x", 0, QPointF(0.5, 0.5));
    Spies spies(&juice);
    juice.step(0.02);
    EXPECT_EQ(spies.counts(), "111111100");
    // Once everything is spent, steps fall quiet apart from the squash creeping toward 1.
    for (int i = 0; i < 200; ++i) juice.step(0.05);
    // New spies start from zero; the earlier ones have counted through all 200 steps.
    Spies quiet(&juice);
    juice.step(0.05);
    // The steps above cover 10 s, far beyond the 1.35 s of the popup and the trauma of at most 1
    // falling at 1.9 per second. The squash is left out of the sum because it only approaches 1.
    EXPECT_EQ(quiet.trauma.count() + quiet.shakeOffset.count() + quiet.shakeAngle.count() +
                  quiet.hitStop.count() + quiet.popups.count(),
              0);
}

TEST(JuiceController, BadInputStaysDefined) {
    Controller juice;
    juice.triggerImpact(std::nan(""), std::numeric_limits<double>::infinity(), "x", 0,
                        QPointF(std::nan(""), 2.0));
    // A NaN intensity counts as the lowest allowed one, 0.05, and 0.05 * 0.85 = 0.0425.
    EXPECT_DOUBLE_EQ(juice.trauma(), 0.0425);
    // An endless hit stop would freeze the game for good, so the request is ignored.
    EXPECT_EQ(juice.hitStopRemaining(), 0.0);
    EXPECT_FALSE(juice.step(std::nan("")));
    // A NaN step advances the shortest step, 1/240 s, so the age stays finite.
    EXPECT_DOUBLE_EQ(juice.popups().front().age, 1.0 / 240.0);
    juice.setTotalImpactCount(std::numeric_limits<qint64>::max());
    juice.triggerImpact(0.5, 0);
    // The counter stays at its maximum, since adding one would overflow a signed integer.
    EXPECT_EQ(juice.totalImpactCount(), std::numeric_limits<qint64>::max());
}

}  // namespace
