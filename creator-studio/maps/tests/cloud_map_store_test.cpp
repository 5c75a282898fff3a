/*
 * Tests the map store against a real vault folder and, for publishing, a real PostgreSQL server.
 * StoreTest points XDG_DATA_HOME at a fresh folder before a test body builds its stores, and
 * StorePublishTest adds one server shared by its tests, with the table emptied before each. An
 * upload ends in the background and its outcome reaches the store through Qt's event loop, so most
 * publishing tests publish, run the loop until the status message changes, and then compare the
 * message, the vault's copy and the table row.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

#include "community/CommunityClient.h"
#include "community/testing/ThrowawayPostgres.h"
#include "maps/KytCloudKitUGCBrowserStoreV1175.h"
#include "maps/KytUGCVaultStorageV1175.h"

namespace {

namespace fs = std::filesystem;
using Store = KytCloudKitUGCBrowserStoreV1175;
using Vault = KytUGCVaultStorageV1175;
using Record = KytUGCRaidMapRecordV1175;
using Prop = KytUGCPropPlacementV1175;
using quorvex::community::testing::SuiteServer;
using quorvex::community::testing::ThrowawayPostgres;

// QCoreApplication keeps references to argc and argv, so these must live as long as it does. The
// object is created on the first call and never deleted.
QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "cloud_map_store_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

// Each test gets an empty vault of its own (the store reads the default folder).
class StoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        application();
        // mkdtemp replaces the XXXXXX in place, so it needs a writable string, which afterwards
        // holds the real folder name.
        std::string pattern = (fs::temp_directory_path() / "map-store-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dataHome_ = pattern;
        ::setenv("XDG_DATA_HOME", dataHome_.c_str(), 1);
    }
    void TearDown() override { fs::remove_all(dataHome_); }

    // Spells out the vault's layout on disk, so a test can look for a file without asking the
    // vault.
    fs::path vaultFile(const std::string& id) const {
        return dataHome_ / "QuorvexKyt" / "UGCBlueprints" / (id + ".json");
    }
    // Loads from the vault instead of a store's list, so it shows what was saved and not what a
    // store holds in memory.
    std::optional<Record> vaultCopy(const std::string& id) const {
        for (auto& map : Vault::loadLocalVault()) {
            if (map.id == id) return map;
        }
        return std::nullopt;
    }

    fs::path dataHome_;
};

// Other tests lean on these details: the four placements give the "4 live props" message, and the
// second one is the barrel that the variant test looks for. The sync flag keeps its default.
Record testMap(std::string id, std::string createdISO = "2025-01-01T10:00:00Z") {
    Record map;
    map.id = std::move(id);
    map.title = "Test";
    map.authorCallsign = "KYT-7";
    map.district = "Lower East Side";
    map.summary = "A test map.";
    map.placements = {Prop{"p1", "Crate", "crate", 1.5f, 0, -2.25f, 0.4f, 1},
                      Prop{"p2", "Barrel", "barrel", -3, 0, 4, 0, 1.25f},
                      Prop{"p3", "Crate", "crate", 0, 0, 0, 0, 1},
                      Prop{"p4", "Barrel", "barrel", 2, 0, 2, 1.1f, 1}};
    map.likes = 0;
    map.createdISO = std::move(createdISO);
    return map;
}

// Keeps the order, so comparing the result checks the sorting as well as the contents.
std::vector<std::string> idsOf(const std::vector<Record>& maps) {
    std::vector<std::string> ids;
    for (const auto& map : maps) ids.push_back(map.id);
    return ids;
}

TEST_F(StoreTest, StartsReadyWithLocalMapsNewestFirstThenTheFlagshipsTheyDoNotReplace) {
    {
        // This store sees the vault while it is still empty. The maps saved further down are for a
        // second store, built after them.
        Store empty;
        EXPECT_EQ(empty.statusMessage(), "Flagship + Local Vault Ready");
        EXPECT_EQ(idsOf(empty.maps()), (std::vector<std::string>{"flagship_6th_ave_mercy_siege",
                                                                 "flagship_coned_blackout_gauntlet",
                                                                 "flagship_squall_killbox"}));
        EXPECT_FALSE(empty.activeDeployedMapID().has_value());
        EXPECT_TRUE(empty.activePlacements().empty());
        EXPECT_TRUE(empty.activeDeployedMapIDAsVariant().isNull());
    }
    Vault::saveLocally(testMap("flagship_squall_killbox", "2025-01-01T10:00:00Z"));
    Vault::saveLocally(testMap("march", "2025-03-01T09:00:00Z"));
    Store store;
    // Two local maps and three flagships make four entries, not five, because one local map has a
    // flagship's id. March is newer than January, so it comes first, and the flagships left over
    // keep their own order.
    EXPECT_EQ(idsOf(store.maps()), (std::vector<std::string>{"march", "flagship_squall_killbox",
                                                             "flagship_6th_ave_mercy_siege",
                                                             "flagship_coned_blackout_gauntlet"}));
    EXPECT_EQ(store.maps()[1].title, "Test");  // the local map stands in for the flagship
    const auto first = store.mapsAsVariants().front().toMap();
    EXPECT_EQ(first["id"].toString(), "march");
    EXPECT_EQ(first["placements"].toList()[1].toMap()["meshKind"].toString(), "barrel");
}

TEST_F(StoreTest, DeployAndClearSetTheLiveMapAndNotifyOnlyOnChange) {
    Store store;
    QSignalSpy idChanged(&store, &Store::activeDeployedMapIDChanged);
    QSignalSpy propsChanged(&store, &Store::activePlacementsChanged);
    QSignalSpy messageChanged(&store, &Store::statusMessageChanged);
    QSignalSpy mapsChanged(&store, &Store::mapsChanged);

    // Deploying does not need the map to be in the store's list.
    const Record map = testMap("not_in_the_list");
    store.deployMapLive(map);
    EXPECT_EQ(store.statusMessage(), "Deployed 'Test' (4 live props on 6th Ave)");
    EXPECT_EQ(store.activeDeployedMapID(), "not_in_the_list");
    EXPECT_EQ(store.activePlacements(), map.placements);
    EXPECT_EQ(store.activeDeployedMapIDAsVariant().toString(), "not_in_the_list");
    // The same map again changes nothing, so each of the counts below stays at one.
    store.deployMapLive(map);
    EXPECT_EQ(idChanged.count(), 1);
    EXPECT_EQ(propsChanged.count(), 1);
    EXPECT_EQ(messageChanged.count(), 1);

    // The first clearing is a change and brings the counts to two. The second finds nothing
    // deployed and must add no signal.
    for (int i = 0; i < 2; ++i) {
        store.clearDeployedMap();
        EXPECT_EQ(store.statusMessage(), "Cleared custom UGC props");
        EXPECT_FALSE(store.activeDeployedMapID().has_value());
        EXPECT_TRUE(store.activePlacements().empty());
    }
    EXPECT_EQ(idChanged.count(), 2);
    EXPECT_EQ(propsChanged.count(), 2);
    EXPECT_EQ(messageChanged.count(), 2);
    EXPECT_EQ(mapsChanged.count(), 0);  // the list is not the deployment's business
}

TEST_F(StoreTest, AMapTheVaultRefusesEndsInASaveErrorAndNoUpload) {
    Store store;
    const auto before = store.maps();
    // The id becomes a file name, so an empty one, one that climbs out of the folder and one with
    // a separator must be refused.
    for (const char* id : {"", "../escape", "a/b"}) {
        SCOPED_TRACE(id);
        store.publishRaidMap(testMap(id));
        // The event loop has not run since the call, so the error must be set before
        // publishRaidMap returns.
        EXPECT_TRUE(store.statusMessage().startsWith("Save error: "))
            << store.statusMessage().toStdString();
        // Some reason has to follow the prefix.
        EXPECT_GT(store.statusMessage().size(), QString("Save error: ").size());
        EXPECT_EQ(idsOf(store.maps()), idsOf(before));
    }
    Record notUTF8 = testMap("bad_text");
    // 0xC3 opens a two-byte sequence, but 0x28 is a plain "(" and cannot continue it, so the title
    // is not valid UTF-8.
    notUTF8.title = "\xc3\x28";
    store.publishRaidMap(notUTF8);
    EXPECT_TRUE(store.statusMessage().startsWith("Save error: "));
    EXPECT_FALSE(fs::exists(vaultFile("bad_text")));
}

// Publishing against a real server of the test's own.
class StorePublishTest : public StoreTest {
  protected:
    static void SetUpTestSuite() { suite_.start(); }
    static void TearDownTestSuite() { suite_.stop(); }
    void SetUp() override {
        // A server that broke while starting fails the test, while one that is not available skips
        // it. The failure must therefore be looked at first.
        ASSERT_EQ(suite_.failure(), "");
        if (suite_.get() == nullptr)
            GTEST_SKIP() << "no throwaway PostgreSQL: " << suite_.skipReason();
        server_ = suite_.get();
        // The player is created once and kept in a static, because the server outlives the single
        // test.
        if (password_.empty()) password_ = server_->createPlayer("alice");
        StoreTest::SetUp();
        // The tests count rows in the whole table, so rows of an earlier test would spoil them.
        server_->superuserQuery("TRUNCATE community.blueprints");
    }
    ThrowawayPostgres& server() { return *server_; }
    void useGoodAccount() { server_->use(server_->writeAccount("alice", password_)); }
    int rowCount() {
        return std::stoi(server_->superuserQuery("SELECT count(*) FROM community.blueprints"));
    }

    // Runs the event loop until the store leaves the syncing message (or a generous guard ends).
    static void waitForOutcome(Store& store, const Record& map) {
        // Running into the guard is not reported here. The caller's check of the message then
        // fails, since it still reads as syncing.
        const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (store.statusMessage() == Store::syncingMessage(map.title) &&
               std::chrono::steady_clock::now() < guard) {
            // The completion is delivered by this thread's event loop, so merely sleeping would
            // never see the upload end.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    static inline SuiteServer suite_;
    static inline ThrowawayPostgres* server_ = nullptr;
    static inline std::string password_;
};

TEST_F(StorePublishTest, EachAccountSituationEndsInItsMessageAndTheVaultKeepsTheMap) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        QString (*finalMessage)(std::string_view);
        bool synced;
    };
    // The order matters: the fourth case stops the server and the last one starts it again, which
    // also leaves it running for the tests that follow.
    const std::vector<Case> cases = {
        {"no service entry", [&] { server().useNoAccount(); }, &Store::localOnlyMessage, false},
        {"wrong password", [&] { server().use(server().writeAccount("alice", "wrong")); },
         &Store::uploadFailedMessage, false},
        {"no schema in the account's database",
         [&] { server().use(server().writeAccount("alice", password_, "postgres")); },
         &Store::uploadFailedMessage, false},
        {"server stopped",
         [&] {
             // The account is a good one here, so the stopped server is the one thing that can
             // make the upload fail.
             useGoodAccount();
             server().stop();
         },
         &Store::uploadFailedMessage, false},
        {"good account",
         [&] {
             server().restart();
             useGoodAccount();
         },
         &Store::syncedMessage, true},
    };
    int caseNumber = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        // Each case's map is the newest, so it heads the list.
        ++caseNumber;
        Record map = testMap("case_" + std::to_string(caseNumber),
                             "2025-01-0" + std::to_string(caseNumber) + "T10:00:00Z");
        // Quotes, a backslash and a piece of SQL in the title. Pasted into a statement unescaped,
        // it would break the insert or drop the table that rowCount() reads at the end.
        map.title = "O'Neil \"Q\" \\ '); DROP TABLE community.blueprints; --";

        Store store;
        QSignalSpy messages(&store, &Store::statusMessageChanged);
        // Collects the text at the moment of each signal, so the check below covers the order and
        // the number of messages and not just the last one.
        QStringList seen;
        QObject::connect(&store, &Store::statusMessageChanged,
                         [&] { seen.append(store.statusMessage()); });
        store.publishRaidMap(map);
        waitForOutcome(store, map);

        EXPECT_EQ(seen, (QStringList{Store::syncingMessage(map.title), c.finalMessage(map.title)}));
        const auto kept = vaultCopy(map.id);
        ASSERT_TRUE(kept.has_value());
        EXPECT_EQ(kept->syncedToCloudKit, c.synced);
        // Apart from the sync flag, the saved map must equal the one published.
        Record expected = map;
        expected.syncedToCloudKit = c.synced;
        EXPECT_EQ(*kept, expected);
        EXPECT_EQ(idsOf(store.maps()).front(), map.id);
        EXPECT_EQ(store.maps().front().syncedToCloudKit, c.synced);
    }
    EXPECT_EQ(rowCount(), 1);  // only the good account's upload reached the server
}

TEST_F(StorePublishTest, TheRowHoldsTheMapAsItWasBeforePublishing) {
    useGoodAccount();
    const Record map = testMap("row_check");
    Store store;
    store.publishRaidMap(map);
    waitForOutcome(store, map);
    ASSERT_EQ(store.statusMessage(), Store::syncedMessage(map.title));

    const auto row = server().superuserRow(
        "SELECT record_type, map_id, title, author, district, payload_json, owner_role::text, "
        "length(record_name::text) FROM community.blueprints");
    ASSERT_EQ(row.size(), 8u);
    EXPECT_EQ(row[0], "KytUGCStageBlueprint");
    EXPECT_EQ(row[1], map.id);
    EXPECT_EQ(row[2], map.title);
    EXPECT_EQ(row[3], map.authorCallsign);
    EXPECT_EQ(row[4], map.district);
    ASSERT_TRUE(row[5].has_value());
    // The row holds the compact encoding of the map as passed in, so its sync flag is false even
    // though the vault's copy is marked once the upload succeeds.
    EXPECT_EQ(*row[5], map.encodedJSON(false));
    const auto payload = Record::decodeJSON(*row[5]);
    ASSERT_TRUE(payload.has_value());
    EXPECT_FALSE(payload->syncedToCloudKit);
    EXPECT_EQ(row[6], "alice");
    // The length of a UUID as text: 32 hex digits and 4 hyphens.
    EXPECT_EQ(row[7], "36");
    EXPECT_TRUE(vaultCopy(map.id)->syncedToCloudKit);
}

TEST_F(StorePublishTest, PublishingTwiceMakesTwoRecords) {
    useGoodAccount();
    const Record map = testMap("twice");
    Store store;
    // Publishing sets the syncing message at once, so the second wait does not stop at the synced
    // message left by the first round.
    for (int i = 0; i < 2; ++i) {
        store.publishRaidMap(map);
        waitForOutcome(store, map);
        EXPECT_EQ(store.statusMessage(), Store::syncedMessage(map.title));
    }
    EXPECT_EQ(
        server().superuserQuery("SELECT count(DISTINCT record_name) FROM community.blueprints "
                                "WHERE map_id = 'twice'"),
        "2");
}

TEST_F(StorePublishTest, AStoreGoneBeforeTheUploadEndsIgnoresIt) {
    useGoodAccount();
    // Hold the worker so the upload cannot finish before the store is gone.
    std::promise<void> release;
    // A shared future can be copied, so the waiting job holds its own handle to the state.
    auto held = release.get_future().share();
    quorvex::community::runInBackground([held] { held.wait(); });

    const Record map = testMap("orphan");
    // On the heap, so the test decides when the store goes: after the upload is queued and before
    // it can run.
    auto* store = new Store;
    store->publishRaidMap(map);
    EXPECT_EQ(store->statusMessage(), Store::syncingMessage(map.title));
    delete store;
    release.set_value();

    // This job is queued behind the upload, so once it has run the upload is over. The test counts
    // on background jobs running one at a time in the order given.
    std::promise<void> drained;
    quorvex::community::runInBackground([&] { drained.set_value(); });
    drained.get_future().wait();
    QCoreApplication::processEvents();  // delivers the completion, which finds no store

    EXPECT_EQ(rowCount(), 1);                           // the upload itself went through
    EXPECT_FALSE(vaultCopy(map.id)->syncedToCloudKit);  // nobody was left to mark it
}

}  // namespace
