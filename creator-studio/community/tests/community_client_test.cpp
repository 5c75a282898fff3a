/*
 * Checks the account lookup and the community client against real files and a real PostgreSQL
 * server. The lookup test needs only a temporary folder and three environment variables. The
 * database tests share one server and the players alice and bob, while both tables are emptied
 * before each test. A test writes an account, makes it current with use(), calls the client and
 * then checks the rows as the superuser, so the check does not rest on the client's own report.
 * The current account lives in the process environment and carries over between tests, so a test
 * has to choose its own first.
 */
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <future>

#include "community/CommunityAccount.h"
#include "community/CommunityClient.h"
#include "community/testing/ThrowawayPostgres.h"

namespace fs = std::filesystem;
using namespace quorvex::community;
using quorvex::community::testing::SuiteServer;
using quorvex::community::testing::TestAccount;
using quorvex::community::testing::ThrowawayPostgres;

namespace {

// An empty optional removes the variable instead of setting it to "", so a variable that was
// absent can be made absent again and a case can run with no PGSERVICEFILE at all.
void setOrUnset(const char* name, const std::optional<std::string>& value) {
    if (value) {
        ::setenv(name, value->c_str(), 1);
    } else {
        ::unsetenv(name);
    }
}

// The account lookup reads only the environment and the files; no server is needed.
TEST(CommunityAccountLookup, FollowsLibpqsOrderAndMatchesWholeSectionNames) {
    // The process id keeps two test programs that run at the same time out of each other's folder.
    const fs::path folder =
        fs::temp_directory_path() / ("quorvex-lookup-" + std::to_string(getpid()));
    fs::create_directories(folder / "home");
    fs::create_directories(folder / "system");
    // The unnamed stream is destroyed at the end of the statement, which closes the file before
    // the lookup opens it.
    const auto write = [](const fs::path& file, const std::string& text) {
        std::ofstream(file) << text;
    };
    const std::string entry = "[quorvex-community]\nhost=example.invalid\n";

    // Each row lays out up to three files and names the one that must be found. The second row,
    // for example, has an entry only in the home file while PGSERVICEFILE names a file that does
    // not exist, and expects nothing.
    struct Case {
        const char* name;
        std::string userFile;  // "" = no file; written to folder/user.conf
        bool setServiceFile;   // PGSERVICEFILE points at user.conf, else ~/.pg_service.conf is used
        std::string homeFile;  // "" = no file
        // Written to system/pg_service.conf, the folder PGSYSCONFDIR points at.
        std::string systemFile;               // "" = no file
        std::optional<std::string> expected;  // the file that counts, relative to folder
    };
    const std::vector<Case> cases = {
        {"PGSERVICEFILE holds the entry", entry, true, entry, entry, "user.conf"},
        {"PGSERVICEFILE set: the home file is not read", "", true, entry, "", std::nullopt},
        {"PGSERVICEFILE without the entry falls back to the system file", "[other]\n", true, "",
         entry, "system/pg_service.conf"},
        {"no PGSERVICEFILE: the home file", "", false, entry, entry, "home/.pg_service.conf"},
        {"a longer name is another service", "[quorvex-community-old]\n", true, "", "",
         std::nullopt},
        {"a commented-out section does not count", "# [quorvex-community]\n", true, "", "",
         std::nullopt},
        {"surrounding blanks are allowed", "  [quorvex-community]  \r\n", true, "", "",
         "user.conf"},
        {"nothing anywhere", "", false, "", "", std::nullopt},
    };
    // Copied into strings because a later setenv may invalidate the pointer getenv returned. The
    // order is PGSERVICEFILE, HOME, PGSYSCONFDIR, and the restore after the loop relies on these
    // positions.
    const std::optional<std::string> saved[] = {
        std::getenv("PGSERVICEFILE") ? std::optional<std::string>(std::getenv("PGSERVICEFILE"))
                                     : std::nullopt,
        std::getenv("HOME") ? std::optional<std::string>(std::getenv("HOME")) : std::nullopt,
        std::getenv("PGSYSCONFDIR") ? std::optional<std::string>(std::getenv("PGSYSCONFDIR"))
                                    : std::nullopt};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A file left by the previous case could win the lookup in this one. Removing a file that
        // is not there is no error.
        for (const auto* file : {"user.conf", "home/.pg_service.conf", "system/pg_service.conf"}) {
            fs::remove(folder / file);
        }
        if (!c.userFile.empty()) write(folder / "user.conf", c.userFile);
        if (!c.homeFile.empty()) write(folder / "home" / ".pg_service.conf", c.homeFile);
        if (!c.systemFile.empty()) write(folder / "system" / "pg_service.conf", c.systemFile);
        setOrUnset("PGSERVICEFILE",
                   c.setServiceFile ? std::optional<std::string>((folder / "user.conf").string())
                                    : std::nullopt);
        ::setenv("HOME", (folder / "home").c_str(), 1);
        ::setenv("PGSYSCONFDIR", (folder / "system").c_str(), 1);

        const auto found = findServiceEntry();
        if (c.expected) {
            ASSERT_TRUE(found.has_value());
            EXPECT_EQ(*found, folder / *c.expected);
        } else {
            // The streamed *found is evaluated only when the expectation fails, which is just when
            // there is a value to read.
            EXPECT_FALSE(found.has_value()) << *found;
        }
        // Signed in means here that an entry was found; no server has been asked.
        EXPECT_EQ(isSignedIn(), c.expected.has_value());
    }
    setOrUnset("PGSERVICEFILE", saved[0]);
    setOrUnset("HOME", saved[1]);
    setOrUnset("PGSYSCONFDIR", saved[2]);
    fs::remove_all(folder);
}

// The members are static because googletest builds a new fixture object for each test, while the
// server and the players' passwords have to last for the whole suite.
class CommunityDatabase : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { suite_.start(); }
    static void TearDownTestSuite() { suite_.stop(); }
    void SetUp() override {
        // A server that fails to start fails the test, while missing server programs only skip it,
        // so the failure is looked at first. Both macros return from SetUp, so the lines below run
        // only with a server.
        ASSERT_EQ(suite_.failure(), "");
        if (suite_.get() == nullptr)
            GTEST_SKIP() << "no throwaway PostgreSQL: " << suite_.skipReason();
        server_ = suite_.get();
        // An empty password marks the first test that gets this far. Roles outlast the truncation
        // below, and creating alice a second time would be an error.
        if (alicePassword_.empty()) {
            alicePassword_ = server_->createPlayer("alice");
            bobPassword_ = server_->createPlayer("bob");
        }
        server_->superuserQuery("TRUNCATE community.blueprints, community.leaderboard_scores");
    }

    ThrowawayPostgres& server() { return *server_; }
    // Only writes the files; the account counts once it is passed to use(). Another database name
    // gives a login that works in a place without the schema.
    TestAccount alice(const std::string& database = "community") {
        return server_->writeAccount("alice", alicePassword_, database);
    }
    TestAccount bob() { return server_->writeAccount("bob", bobPassword_); }
    // Counts as the superuser, to whom row-level security does not apply, so rows of each owner
    // are included.
    int blueprintCount() {
        return std::stoi(server_->superuserQuery("SELECT count(*) FROM community.blueprints"));
    }

    static inline SuiteServer suite_;
    static inline ThrowawayPostgres* server_ = nullptr;
    static inline std::string alicePassword_;
    static inline std::string bobPassword_;
};

// The ownership test looks for this title again in "Test/alice", so the two have to change
// together.
const BlueprintRecord plainMap{"my_map", "Test", "KYT-1", "Midtown", std::string("{\"id\":1}")};

TEST_F(CommunityDatabase, EveryAccountProblemEndsInItsOwnOutcomeAndWritesNothing) {
    struct Case {
        const char* name;
        // Called inside the loop, not while the table is built, so each account is written and
        // made current just before its own checks.
        std::function<void()> arrange;
        Outcome expected;
    };
    const std::vector<Case> cases = {
        {"no service entry", [&] { server().useNoAccount(); }, Outcome::notSignedIn},
        {"wrong password",
         [&] { server().use(server().writeAccount("alice", "not-the-password")); },
         Outcome::rejected},
        {"no password at all",
         [&] {
             // Only the password file goes. The service entry stays, which is why the expected
             // outcome is rejected and not notSignedIn.
             auto account = alice();
             fs::remove(account.passwordFile);
             server().use(account);
         },
         Outcome::rejected},
        {"unknown role", [&] { server().use(server().writeAccount("mallory", "x")); },
         Outcome::rejected},
        {"a database without the schema", [&] { server().use(alice("postgres")); },
         Outcome::refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        const auto published = publishBlueprint(plainMap);
        EXPECT_EQ(published.outcome, c.expected)
            << outcomeName(published.outcome) << ": " << published.detail;
        EXPECT_TRUE(published.recordName.empty());
        // A score must end in the same outcome as a blueprint, whatever the account problem is.
        EXPECT_EQ(submitScore("board", 1, 2).outcome, c.expected);
        EXPECT_EQ(blueprintCount(), 0);
    }
}

TEST_F(CommunityDatabase, AStoppedServerIsUnreachable) {
    // The account files stay usable across the stop, because restart() keeps the port and the
    // folder.
    server().use(alice());
    server().stop();
    const auto published = publishBlueprint(plainMap);
    // EXPECT and not ASSERT up to the restart: an ASSERT would leave the test early and hand a
    // stopped server to the tests after it.
    EXPECT_EQ(published.outcome, Outcome::unreachable) << published.detail;
    EXPECT_FALSE(fetchAccountDisplayName().has_value());
    server().restart();
    EXPECT_EQ(publishBlueprint(plainMap).outcome, Outcome::done);
}

TEST_F(CommunityDatabase, RowsHoldExactlyTheTextsSentWithServerAssignedOwnerAndName) {
    server().use(alice());
    // 4 * 1048576 = 4194304 bytes. With the opening quote that is never closed, the text is not
    // valid JSON, yet it must come back unchanged.
    std::string large(4u << 20, 'x');
    large.front() = '"';
    // The first record has no payload, which must arrive as NULL: superuserRow() gives a NULL
    // field no value, so an empty string in the column would fail the comparison.
    const std::vector<BlueprintRecord> records = {
        {"quotes", "It's \"quoted\" '); DROP TABLE community.blueprints; --", "O'Brien",
         "back\\slash \\' \\\\", std::nullopt},
        {"unicode", "Times Sq \u2014 Caf\u00e9 \U0001F525", "\u00b7\u2026", "$1 $$ %s", large},
    };
    for (const auto& record : records) {
        SCOPED_TRACE(record.mapID);
        const auto published = publishBlueprint(record);
        ASSERT_EQ(published.outcome, Outcome::done) << published.detail;
        const auto row = server().superuserRow(
            "SELECT record_type, map_id, title, author, district, payload_json, owner_role::text "
            "FROM community.blueprints WHERE record_name = '" +
            published.recordName + "'");
        // No matching row gives an empty vector, so this has to stop the test before the fields
        // are indexed.
        ASSERT_EQ(row.size(), 7u);
        // The caller passes neither this column nor owner_role; the other five are compared with
        // the record itself.
        EXPECT_EQ(row[0], "KytUGCStageBlueprint");
        EXPECT_EQ(row[1], record.mapID);
        EXPECT_EQ(row[2], record.title);
        EXPECT_EQ(row[3], record.author);
        EXPECT_EQ(row[4], record.district);
        EXPECT_EQ(row[5], record.payloadJSON);
        EXPECT_EQ(row[6], "alice");
    }
    EXPECT_EQ(blueprintCount(), 2);
}

TEST_F(CommunityDatabase, TextsTheDatabaseCannotHoldAreRefusedWhole) {
    server().use(alice());
    BlueprintRecord withNul = plainMap;
    // The length counts 3 + 1 + 4 = 8 bytes. Without it the string would end at the NUL and hold
    // only "cut".
    withNul.title = std::string("cut\0here", 8);
    BlueprintRecord notUTF8 = plainMap;
    // The bytes 0xff and 0xfe occur nowhere in valid UTF-8.
    notUTF8.author = "\xff\xfe";
    for (const auto& record : {withNul, notUTF8}) {
        const auto published = publishBlueprint(record);
        // Storing just the part before the NUL would also lose text, so anything but a refusal
        // counts as a failure.
        EXPECT_EQ(published.outcome, Outcome::refused) << published.detail;
    }
    EXPECT_EQ(blueprintCount(), 0);
}

TEST_F(CommunityDatabase, TwoPublishesOfOneMapAreTwoRecords) {
    server().use(alice());
    const auto first = publishBlueprint(plainMap);
    const auto second = publishBlueprint(plainMap);
    ASSERT_EQ(first.outcome, Outcome::done);
    ASSERT_EQ(second.outcome, Outcome::done);
    // The map id is no key: publishing it again adds a row under a new name and leaves the first
    // in place.
    EXPECT_NE(first.recordName, second.recordName);
    EXPECT_EQ(first.recordName.size(), 36u);
    EXPECT_EQ(blueprintCount(), 2);
}

// Runs sql as the player of the current account, straight through libpq.
struct PlayerStatement {
    ExecStatusType status;
    // A number as text: rows returned for a SELECT, rows changed for an UPDATE or DELETE, "" for a
    // failed statement.
    std::string rowsTouched;
};
// Opens a new connection for each call, so it acts as the account that use() chose last. Without
// the client in between, the tests see what the database itself allows.
PlayerStatement asPlayer(const std::string& sql) {
    PGconn* connection = PQconnectdb("service=quorvex-community");
    EXPECT_EQ(PQstatus(connection), CONNECTION_OK) << PQerrorMessage(connection);
    PGresult* result = PQexec(connection, sql.c_str());
    // PQcmdTuples points into the result, so the text is copied into the struct before PQclear
    // frees it.
    PlayerStatement outcome{PQresultStatus(result), PQcmdTuples(result)};
    PQclear(result);
    PQfinish(connection);
    return outcome;
}

TEST_F(CommunityDatabase, AnotherPlayerReadsButCannotChangeDeleteOrForgeTheFirstPlayersRows) {
    server().use(alice());
    ASSERT_EQ(publishBlueprint(plainMap).outcome, Outcome::done);
    ASSERT_EQ(submitScore("board", 500, 7654).outcome, Outcome::done);

    server().use(bob());
    EXPECT_EQ(asPlayer("SELECT * FROM community.blueprints").rowsTouched, "1");
    EXPECT_EQ(asPlayer("SELECT * FROM community.leaderboard_scores").rowsTouched, "1");
    // Row-level security hides the rows from changes: no error, nothing touched.
    for (const char* sql :
         {"UPDATE community.blueprints SET title = 'pwned'", "DELETE FROM community.blueprints",
          "DELETE FROM community.leaderboard_scores"}) {
        SCOPED_TRACE(sql);
        const auto statement = asPlayer(sql);
        EXPECT_EQ(statement.status, PGRES_COMMAND_OK);
        EXPECT_EQ(statement.rowsTouched, "0");
    }
    // Unlike the changes above, these must end in an error. libpq reports a failed statement as
    // PGRES_FATAL_ERROR, and the connection is closed after each one, so one failure does not
    // affect the next.
    for (const char* sql :
         {"UPDATE community.leaderboard_scores SET score = 999999",
          "INSERT INTO community.blueprints (map_id, title, author, district, owner_role) "
          "VALUES ('m', 't', 'a', 'd', 'alice')",
          "INSERT INTO community.leaderboard_scores (leaderboard_id, score, context, player_role) "
          "VALUES ('board', 1, 1, 'alice')",
          "ALTER TABLE community.blueprints DISABLE ROW LEVEL SECURITY"}) {
        SCOPED_TRACE(sql);
        EXPECT_EQ(asPlayer(sql).status, PGRES_FATAL_ERROR);
    }
    // string_agg joins all rows, so this one comparison shows both that the row is unchanged and
    // that no second one was added, which would appear after a comma.
    EXPECT_EQ(server().superuserQuery("SELECT string_agg(title || '/' || owner_role, ',') "
                                      "FROM community.blueprints"),
              "Test/alice");
    EXPECT_EQ(server().superuserQuery("SELECT string_agg(score || '/' || context || '/' || "
                                      "player_role, ',') FROM community.leaderboard_scores"),
              "500/7654/alice");

    // The owner may withdraw its own map.
    server().use(alice());
    EXPECT_EQ(asPlayer("DELETE FROM community.blueprints").rowsTouched, "1");
}

TEST_F(CommunityDatabase, DisplayNameIsTheRoleUnlessTheServerHoldsOne) {
    server().useNoAccount();
    EXPECT_FALSE(fetchAccountDisplayName().has_value());
    server().use(alice());
    EXPECT_EQ(fetchAccountDisplayName(), "alice");
    // A setting stored on a role takes effect in sessions opened afterwards, so the next fetch
    // needs a new connection to see it.
    server().superuserQuery("ALTER ROLE alice SET quorvex.display_name = 'Alice \u00b7 QX'");
    EXPECT_EQ(fetchAccountDisplayName(), "Alice \u00b7 QX");

    std::promise<std::optional<std::string>> fetched;
    requestAccountDisplayName([&](std::optional<std::string> name) { fetched.set_value(name); });
    // get() blocks until the callback has delivered the name, on whichever thread it runs. The
    // callback refers to the local promise, so the test must not return before that.
    EXPECT_EQ(fetched.get_future().get(), "Alice \u00b7 QX");
}

TEST_F(CommunityDatabase, TheSchemaAppliesAgainWithoutChangeThroughAnAdminAccount) {
    const std::string password = server().createPlayer("keeper");
    // The keeper owns its database and may create roles but is not made a superuser, so the schema
    // has to apply with those rights.
    server().superuserQuery("ALTER ROLE keeper CREATEROLE", "postgres");
    server().superuserQuery("CREATE DATABASE keeper_db OWNER keeper", "postgres");
    server().use(server().writeAccount("keeper", password, "keeper_db"));
    // The second round meets everything the first one created and must still succeed.
    for (int round = 0; round < 2; ++round) {
        const auto applied = applySchema();
        EXPECT_EQ(applied.outcome, Outcome::done) << applied.detail;
    }
    // Counted after both rounds, so policies added by the second would raise the number.
    EXPECT_EQ(server().superuserQuery("SELECT count(*) FROM pg_policies WHERE schemaname = "
                                      "'community'",
                                      "keeper_db"),
              "7");
    // bool_and is true only if both flags are set on each ordinary table. The second flag matters
    // because a table's owner is otherwise exempt from its policies.
    EXPECT_EQ(
        server().superuserQuery("SELECT bool_and(relrowsecurity AND relforcerowsecurity) "
                                "FROM pg_class WHERE relnamespace = 'community'::regnamespace "
                                "AND relkind = 'r'",
                                "keeper_db"),
        "t");
}

}  // namespace
