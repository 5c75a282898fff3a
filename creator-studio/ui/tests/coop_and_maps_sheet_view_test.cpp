// The co-op and maps sheet on the shared co-op manager and map store (no network needed: the bot
// preview and the flagship maps), in a real window.
#include <cstdlib>
#include <filesystem>

#include "ViewTestKit.h"
#include "coop/KytLiveMultipeerCoopManagerV1170.h"
#include "maps/KytCloudKitUGCBrowserStoreV1175.h"

namespace {

namespace fs = std::filesystem;
using viewtest::View;
using Coop = KytLiveMultipeerCoopManagerV1170;
using Store = KytCloudKitUGCBrowserStoreV1175;

// The handlers log the sheet's signals in properties the tests can read back. concat assigns a new
// array each time, since pushing into the old one in place would emit no change signal.
const QByteArray kSheet = R"(
KytGloamfellCoopAndUGCSheetV1175 {
    objectName: "sheet"
    property var deployed: []
    property int dismissals: 0
    onDeployMap: (map) => deployed = deployed.concat([map.id])
    onDismiss: dismissals += 1
}
)";

// Both tests work on the process-wide co-op manager and map store, so the suite gets a data folder
// of its own and the shared state is put back after each test.
class SheetView : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // An empty vault of our own, before the shared store first loads it.
        vault_ = fs::temp_directory_path() / ("quorvex-sheet-" + std::to_string(::getpid()));
        // The process id in the name keeps test processes running at the same time out of each
        // other's vault.
        fs::create_directories(vault_);
        ::setenv("XDG_DATA_HOME", vault_.c_str(), 1);
    }
    static void TearDownTestSuite() { fs::remove_all(vault_); }
    void TearDown() override {
        // The shared objects outlive a sheet; each test starts from their initial state.
        Coop::shared().stopCoopLobby();
        Store::shared().clearDeployedMap();
    }
    static inline fs::path vault_;
};

// Drives one room from opening to closing by clicks and compares the sheet with the manager after
// each step. The steps build on each other, so their order matters.
TEST_F(SheetView, OpensOnTheCoopTabAndRunsARoomWithTheBotConvoy) {
    View view(kSheet, QSize(520, 460));
    ASSERT_NE(view.root(), nullptr);
    Coop& coop = Coop::shared();
    EXPECT_EQ(view.text("sheetTitle"), "Gloamfell Squad & Raids");
    EXPECT_EQ(view.root()->property("selectedTab").toInt(), 0);
    EXPECT_TRUE(view.item("coopTab")->isVisible());
    EXPECT_FALSE(view.item("mapsTab")->isVisible());
    EXPECT_EQ(view.text("roomField"), "NYC-6AVE");
    EXPECT_EQ(view.item("roomField")->property("placeholderText"), "Room Code");
    EXPECT_EQ(view.item("roomField")->width(), 160);
    EXPECT_EQ(view.text("title", view.item("roomButton")), "Host / Join Room");
    EXPECT_EQ(view.text("coopStatus"), coop.statusText());
    EXPECT_EQ(view.text("squadHeader"), "ACTIVE SQUADMATES (1/4)");
    EXPECT_EQ(view.text("badge", view.item("localRow")), "LOCAL");
    view.save(view.grab(), "sheet-coop.png");

    // Typed in lower case; the manager opens it upper-cased.
    view.click("roomField");
    // Ctrl+A selects the preset code, so the typed text replaces it instead of being added to it.
    QTest::keyClick(view.window(), Qt::Key_A, Qt::ControlModifier);
    // type() sends each character through toLatin1(), so the text has to stay within Latin-1.
    view.type("bronx-2");
    EXPECT_EQ(view.root()->property("roomInput"), "bronx-2");
    view.click("roomButton");
    EXPECT_TRUE(coop.isSessionActive());
    EXPECT_EQ(coop.roomCode(), "BRONX-2");
    EXPECT_EQ(view.text("title", view.item("roomButton")), "Stop Lobby");
    EXPECT_EQ(view.text("coopStatus"), coop.statusText());

    view.click("botButton");
    // Stops the test on a wrong count, because the loop below needs both squadmate rows.
    ASSERT_EQ(coop.remoteAvatars().size(), 2);
    EXPECT_EQ(view.text("squadHeader"), "ACTIVE SQUADMATES (3/4)");
    struct Row {
        const char* callsign;
        const char* badge;
        const char* symbol;
        std::function<bool(const QColor&)> tint;
    };
    // In the order of the rows: the first avatar has a seat and no core, the second carries the
    // core on the street, so the two cover both symbols and both tints.
    const Row rows[] = {
        {"IVREK-M134", "WARTHOG SEAT 1", "person.fill", viewtest::isOrange},
        {"DASK-CORE", "6TH AVE", "bolt.circle.fill", viewtest::isCyan},
    };
    // One picture serves the colour probes up to the microphone switch, as nothing is clicked in
    // between.
    const QImage withBots = view.grab();
    view.save(withBots, "sheet-coop-bots.png");
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(rows[i].callsign);
        // The row is passed as the place to search: the names badge and symbol occur in the local
        // row too, and a search from the root would return the first match.
        QQuickItem* row = view.item(QString("squadmate%1").arg(i));
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(view.text("callsign", row), rows[i].callsign);
        EXPECT_EQ(view.text("badge", row), rows[i].badge);
        QQuickItem* symbol = view.item("symbol", row);
        EXPECT_EQ(symbol->property("name"), rows[i].symbol);
        EXPECT_GT(view.countPixels(withBots, symbol, rows[i].tint), 10);
    }
    EXPECT_GT(view.countPixels(withBots, view.item("squadHeader"), viewtest::isOrange), 10);
    EXPECT_GT(
        view.countPixels(withBots, view.item("symbol", view.item("localRow")), viewtest::isGreen),
        10);

    // The microphone switch follows the manager.
    view.click("voiceSwitch");
    EXPECT_TRUE(coop.isVoiceMicEnabled());
    EXPECT_EQ(view.item("voiceSymbol")->property("name"), "mic.fill");
    // Each click needs a new grab, since an earlier picture still shows the old state.
    EXPECT_GT(view.countPixels(view.grab(), view.item("voiceLabel"), viewtest::isGreen), 10);
    view.click("voiceSwitch");
    EXPECT_FALSE(coop.isVoiceMicEnabled());
    EXPECT_EQ(view.item("voiceSymbol")->property("name"), "mic.slash.fill");
    EXPECT_EQ(view.countPixels(view.grab(), view.item("voiceLabel"), viewtest::isGreen), 0);

    view.click("roomButton");
    EXPECT_FALSE(coop.isSessionActive());
    EXPECT_EQ(view.text("title", view.item("roomButton")), "Host / Join Room");
    // Closing the room drops the two bots as well, which takes the header from 3/4 back to 1/4.
    EXPECT_EQ(view.text("squadHeader"), "ACTIVE SQUADMATES (1/4)");

    view.click("doneButton");
    EXPECT_EQ(view.root()->property("dismissals").toInt(), 1);
}

// Deploys the first map, checks that just its card changes, then clears it and expects each card
// to offer deployment again.
TEST_F(SheetView, DeploysAndClearsCommunityMaps) {
    View view(kSheet, QSize(520, 460));
    ASSERT_NE(view.root(), nullptr);
    Store& store = Store::shared();
    // The test indexes the first two maps below, so a wrong size must end it here.
    ASSERT_EQ(store.maps().size(), 3u) << "an empty vault lists the three flagships";

    view.click("modeTab1");
    EXPECT_EQ(view.root()->property("selectedTab").toInt(), 1);
    EXPECT_TRUE(view.item("mapsTab")->isVisible());
    EXPECT_FALSE(view.item("coopTab")->isVisible());
    EXPECT_EQ(view.text("mapsStatus"), store.statusMessage());
    EXPECT_FALSE(view.item("clearButton")->isVisible());

    const auto& first = store.maps()[0];
    QQuickItem* card = view.item(QString::fromStdString("mapCard:" + first.id));
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(view.text("mapTitle", card), QString::fromStdString(first.title));
    EXPECT_EQ(view.text("mapLikes", card), QString::number(first.likes));
    EXPECT_EQ(view.text("mapDetail", card),
              QString::fromStdString(first.district + " · by " + first.authorCallsign + " · " +
                                     std::to_string(first.placements.size()) + " tactical props"));
    EXPECT_EQ(view.text("mapSummary", card), QString::fromStdString(first.summary));
    EXPECT_EQ(view.item("cloudBadge", card)->isVisible(), first.syncedToCloudKit);
    EXPECT_EQ(view.text("title", view.item("deployButton", card)), "Deploy Live on 6th Ave");
    QImage image = view.grab();
    view.save(image, "sheet-maps.png");
    EXPECT_GT(view.countPixels(image, view.item("deployButton", card), viewtest::isOrange), 10);

    // Each card has a deployButton, so the click is limited to this card.
    view.click("deployButton", card);
    EXPECT_EQ(store.activeDeployedMapID(), first.id);
    // One click has two effects: the store marks the map as active, and the sheet emits deployMap,
    // whose id the handler in kSheet logged.
    EXPECT_EQ(view.root()->property("deployed").toStringList(),
              QStringList{QString::fromStdString(first.id)});
    EXPECT_EQ(view.text("mapsStatus"), store.statusMessage());
    EXPECT_TRUE(view.item("clearButton")->isVisible());
    // Looked up again: if the list builds new cards when the store changes, the old pointer would
    // dangle.
    card = view.item(QString::fromStdString("mapCard:" + first.id));
    EXPECT_EQ(view.text("title", view.item("deployButton", card)), "Active on 6th Ave ✓");
    image = view.grab();
    view.save(image, "sheet-maps-deployed.png");
    EXPECT_GT(view.countPixels(image, view.item("deployButton", card), viewtest::isGreen), 10);
    // No orange may be left, so the green has to replace the old colour and not just join it.
    EXPECT_EQ(view.countPixels(image, view.item("deployButton", card), viewtest::isOrange), 0);
    const auto& second = store.maps()[1];
    QQuickItem* other = view.item(QString::fromStdString("mapCard:" + second.id));
    // The store holds a single active id, so the second card must still offer deployment.
    EXPECT_EQ(view.text("title", view.item("deployButton", other)), "Deploy Live on 6th Ave");

    view.click("clearButton");
    EXPECT_FALSE(store.activeDeployedMapID().has_value());
    EXPECT_FALSE(view.item("clearButton")->isVisible());
    for (const auto& map : store.maps()) {
        QQuickItem* c = view.item(QString::fromStdString("mapCard:" + map.id));
        EXPECT_EQ(view.text("title", view.item("deployButton", c)), "Deploy Live on 6th Ave")
            << map.id;
    }
    // Clearing emits no deployMap: the log still holds the one entry from the deploy.
    EXPECT_EQ(view.root()->property("deployed").toStringList().size(), 1);

    view.click("modeTab0");
    EXPECT_TRUE(view.item("coopTab")->isVisible());
}

}  // namespace
