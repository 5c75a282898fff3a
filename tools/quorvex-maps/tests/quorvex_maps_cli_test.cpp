// Runs the quorvex-maps program itself against a throwaway server: exit codes, messages, the
// vault and the rows.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "community/testing/ThrowawayPostgres.h"
#include "maps/KytUGCVaultStorageV1175.h"

namespace {

namespace fs = std::filesystem;
using Record = KytUGCRaidMapRecordV1175;
using Vault = KytUGCVaultStorageV1175;
using quorvex::community::testing::SuiteServer;
using quorvex::community::testing::ThrowawayPostgres;

// The exit code stays -1 unless the program ended by itself, so a crash can't pass for one of its
// real statuses.
struct ToolRun {
    int exitCode = -1;
    std::string out, err;
};

// Inside single quotes the shell takes everything literally except the quote itself, which is
// written by closing the string, adding an escaped quote and opening it again: it's becomes
// 'it'\''s'.
std::string shellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Starts from a bundled pack so that every field is filled, then gives it its own id, a fixed
// creation time and a cleared synced flag, which makes it comparable with == after a trip through
// the vault.
Record sampleMap(std::string id) {
    Record map = Vault::flagshipRaidPacks().front();
    map.id = std::move(id);
    map.syncedToCloudKit = false;
    map.createdISO = "2025-01-01T10:00:00Z";
    return map;
}

// One server serves the whole suite, while every test gets its own data folder, an emptied table
// and a working account for alice. A test that stops the server must start it again for the tests
// after it.
class QuorvexMapsCli : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { suite_.start(); }
    static void TearDownTestSuite() { suite_.stop(); }
    // Points the data folder at a fresh directory first; the child program inherits this
    // environment, so its vault ends up under dir_ and not in the real user's data.
    void SetUp() override {
        char pattern[] = "/tmp/quorvex-maps-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
        // A server that failed to start fails the test, whereas a machine without a usable server
        // only skips it, so the two checks must stay separate.
        ASSERT_EQ(suite_.failure(), "");
        if (suite_.get() == nullptr)
            GTEST_SKIP() << "no throwaway PostgreSQL: " << suite_.skipReason();
        server_ = suite_.get();
        // The role lives as long as the suite's server, so it is created once and its password is
        // kept in a static for later tests.
        if (password_.empty()) password_ = server_->createPlayer("alice");
        server_->superuserQuery("TRUNCATE community.blueprints");
        // Set anew for each test, because tests here switch to no account or to a wrong password.
        server_->use(server_->writeAccount("alice", password_));
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs the real executable through the shell and collects its two output streams from files in
    // dir_. Arguments are quoted one by one, so spaces, quotes and dollar signs reach the program
    // unchanged.
    ToolRun run(const std::vector<std::string>& args) {
        std::string command = shellQuote(QUORVEX_MAPS_EXE);
        for (const auto& a : args) command += " " + shellQuote(a);
        command += " >" + shellQuote(dir_ / "stdout") + " 2>" + shellQuote(dir_ / "stderr");
        const int status = std::system(command.c_str());
        ToolRun result;
        // std::system returns a wait status, not an exit code; it has to be unpacked, and death by
        // signal maps to -1.
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = slurp(dir_ / "stdout");
        result.err = slurp(dir_ / "stderr");
        return result;
    }
    fs::path writeMapFile(const std::string& name, const std::string& bytes) {
        const auto file = dir_ / name;
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before any program run reads it.
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }
    // Has to match the folder the program derives from XDG_DATA_HOME, since the tests both plant
    // maps here and look for saved ones.
    fs::path vault() const { return dir_ / "data" / "QuorvexKyt" / "UGCBlueprints"; }
    std::string rowCount() {
        return server_->superuserQuery("SELECT count(*) FROM community.blueprints");
    }

    static inline SuiteServer suite_;
    static inline ThrowawayPostgres* server_ = nullptr;
    static inline std::string password_;
    fs::path dir_;
};

// Plants one map in the vault and expects it ahead of the three bundled ones.
TEST_F(QuorvexMapsCli, ListPrintsOneCompactJSONLinePerMapLocalFirst) {
    Vault::saveLocally(sampleMap("local_one"), vault());
    const auto listed = run({"list"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    std::istringstream lines(listed.out);
    std::vector<std::string> ids;
    for (std::string line; std::getline(lines, line);) {
        const auto map = Record::decodeJSON(line);
        ASSERT_TRUE(map.has_value()) << line;
        // Encoding the decoded map again must give the same line, which shows both that the output
        // is the compact form and that decoding loses nothing.
        EXPECT_EQ(line, map->encodedJSON(false));
        ids.push_back(map->id);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"local_one", "flagship_6th_ave_mercy_siege",
                                             "flagship_coned_blackout_gauntlet",
                                             "flagship_squall_killbox"}));
}

// Sends quotes, backslashes, SQL text and format marks through the command line, JSON and the
// database, and compares the stored columns with the originals character for character.
TEST_F(QuorvexMapsCli, PublishedHostileTextsArriveExactlyAndTheVaultCopyIsSynced) {
    Record map = sampleMap("hostile");
    map.title = "It's \"5\" o'clock\\n'); DELETE FROM community.blueprints; --";
    map.authorCallsign = "\\\\server\\share $1 %s";
    // 3 << 20 is 3,145,728 characters, large enough to exercise a big upload while the whole file
    // still fits under Record::maxEncodedBytes, past which readMap would refuse it.
    map.summary = std::string(3 << 20, 'S');  // a payload of several MiB
    const auto published = run({"publish", writeMapFile("map.json", map.encodedJSON()).string()});
    EXPECT_EQ(published.exitCode, 0) << published.err;
    EXPECT_EQ(published.out, "Synced '" + map.title + "' live to CloudKit Public Vault!\n");
    const auto row =
        server_->superuserRow("SELECT title, author, payload_json FROM community.blueprints");
    ASSERT_EQ(row.size(), 3u);
    EXPECT_EQ(row[0], map.title);
    EXPECT_EQ(row[1], map.authorCallsign);
    // The row is compared with the map as it was sent, whose synced flag is false; only the vault
    // copy read below is expected to carry the flag as true.
    EXPECT_EQ(row[2], map.encodedJSON(false));
    const auto kept = Vault::loadLocalVault(vault());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(kept[0].syncedToCloudKit);
}

// Runs three ways of failing to reach the database and expects the map to survive in the vault
// each time, still marked as not synced.
TEST_F(QuorvexMapsCli, EveryFailureExitsOneWithItsMessageAndKeepsTheVault) {
    const Record map = sampleMap("kept");
    const std::string title = map.title;
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string expectedError;
        bool inVault;
    };
    // The order matters: the wrong password needs a running server to refuse it, so the case that
    // stops the server comes last. Having no account gives a different message from an account
    // that can't connect.
    const std::vector<Case> cases = {
        {"no account", [&] { server_->useNoAccount(); },
         "Published '" + title + "' to Local Kyt Vault (Ready for Gloamfell)\n", true},
        {"wrong password", [&] { server_->use(server_->writeAccount("alice", "nope")); },
         "Saved '" + title + "' locally (CloudKit container pending)\n", true},
        {"server down", [&] { server_->stop(); },
         "Saved '" + title + "' locally (CloudKit container pending)\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        const auto published =
            run({"publish", writeMapFile("map.json", map.encodedJSON()).string()});
        EXPECT_EQ(published.exitCode, 1);
        EXPECT_EQ(published.err, c.expectedError);
        EXPECT_EQ(published.out, "");
        const auto kept = Vault::loadLocalVault(vault());
        // All three cases publish the same id into the same vault, so a count of one also shows
        // that saving again replaces the file instead of adding another.
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(kept[0], map);  // still there, still not synced
    }
    // Needed for the row count below and for the tests that follow, which share this server.
    server_->restart();
    EXPECT_EQ(rowCount(), "0");
}

// Four of the files are refused by readMap and the fifth by the store; in each case neither the
// vault nor the table may gain anything.
TEST_F(QuorvexMapsCli, FilesThatAreNotMapsAreRefusedBeforeAnythingIsWritten) {
    // Used as a file name, this id would climb one level out of the vault, to
    // QuorvexKyt/outside.json, the path checked after the loop.
    Record badID = sampleMap("../outside");
    std::string notUTF8 = sampleMap("utf8").encodedJSON();
    // Overwrites the three characters "6th" with bytes that can't occur in UTF-8. The length and
    // the JSON structure stay the same, so the encoding is the only thing wrong.
    notUTF8.replace(notUTF8.find("6th Ave Mercy"), 3, "\xff\xfe\xfd");
    Record huge = sampleMap("huge");
    // The summary alone is as long as the limit, so the keys and the other fields push the file
    // past it and the size check refuses it.
    huge.summary = std::string(Record::maxEncodedBytes, 'x');
    struct Case {
        const char* name;
        std::string bytes;
        std::string errorStart;
    };
    const std::vector<Case> cases = {
        {"not JSON", "{\"id\": ", "quorvex-maps: "},
        {"a key missing", "{\"id\": \"x\", \"title\": \"t\"}", "quorvex-maps: "},
        {"invalid UTF-8", notUTF8, "quorvex-maps: "},
        {"larger than 4 MiB", huge.encodedJSON(), "quorvex-maps: "},
        {"an id that is no file name", badID.encodedJSON(), "Save error: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = writeMapFile("bad.json", c.bytes);
        const auto published = run({"publish", file.string()});
        EXPECT_EQ(published.exitCode, 1);
        // The prefix shows which stage refused the file: "quorvex-maps: " comes from fail() before
        // the store exists, while "Save error: " is the store's own status message, printed as it
        // stands.
        EXPECT_EQ(published.err.rfind(c.errorStart, 0), 0u) << published.err;
        EXPECT_EQ(std::count(published.err.begin(), published.err.end(), '\n'), 1);
        EXPECT_TRUE(Vault::loadLocalVault(vault()).empty());
    }
    EXPECT_FALSE(fs::exists(dir_ / "data" / "QuorvexKyt" / "outside.json"));
    EXPECT_EQ(rowCount(), "0");
}

// Covers the usage exits first, then init-schema without an account and with one that owns its
// database.
TEST_F(QuorvexMapsCli, UsageAndSchemaCommands) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
    };
    for (const auto& c : std::vector<Case>{{{}, 2},
                                           {{"publish"}, 2},
                                           {{"list", "extra"}, 2},
                                           {{"frobnicate"}, 2},
                                           {{"--help"}, 0}}) {
        const auto ran = run(c.args);
        EXPECT_EQ(ran.exitCode, c.exitCode);
        // Requested help goes to standard output, whereas a usage error prints the same text on
        // standard error, so the stream to search depends on the expected code.
        EXPECT_NE((c.exitCode == 0 ? ran.out : ran.err).find("usage: quorvex-maps list"),
                  std::string::npos);
    }

    server_->useNoAccount();
    const auto signedOut = run({"init-schema"});
    EXPECT_EQ(signedOut.exitCode, 1);
    EXPECT_NE(signedOut.err.find("not signed in"), std::string::npos) << signedOut.err;

    // Uses a separate role and database, so applying the schema leaves the suite's shared
    // community tables out of it.
    const std::string password = server_->createPlayer("keeper");
    server_->superuserQuery("ALTER ROLE keeper CREATEROLE", "postgres");
    server_->superuserQuery("CREATE DATABASE keeper_db OWNER keeper", "postgres");
    server_->use(server_->writeAccount("keeper", password, "keeper_db"));
    // The second round must succeed as well: applying the schema to a database that already has it
    // is not an error.
    for (int round = 0; round < 2; ++round) {
        const auto applied = run({"init-schema"});
        EXPECT_EQ(applied.exitCode, 0) << applied.err;
        EXPECT_EQ(applied.err, "");
    }
    // Querying keeper_db by name proves that the table was created there; a missing table would
    // not answer with a zero.
    EXPECT_EQ(server_->superuserQuery("SELECT count(*) FROM community.blueprints", "keeper_db"),
              "0");
}

}  // namespace
