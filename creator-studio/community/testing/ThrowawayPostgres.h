#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A PostgreSQL server of the test's own: a fresh data folder in a temporary folder, a free port on
// 127.0.0.1 and a Unix socket in that folder, the community schema applied to the database
// "community". Under root the server runs as the "postgres" user. The destructor stops it and
// removes every file, whatever the tests did; a watchdog process does the same if the test
// program dies first.
//
// Player accounts are service files and password files inside the same folder; use() points libpq
// (and our account lookup) at one of them through PGSERVICEFILE, PGPASSFILE and PGSYSCONFDIR.
namespace quorvex::community::testing {

struct TestAccount {
    std::filesystem::path serviceFile;
    std::filesystem::path passwordFile;
};

class ThrowawayPostgres {
  public:
    // Nothing, with the reason in whyNot, when the server programs (or, under root, the postgres
    // user) are missing. Throws std::runtime_error when they exist but the server does not start.
    static std::unique_ptr<ThrowawayPostgres> start(std::string& whyNot);
    ~ThrowawayPostgres();
    ThrowawayPostgres(const ThrowawayPostgres&) = delete;
    ThrowawayPostgres& operator=(const ThrowawayPostgres&) = delete;

    // Stops the server (immediately) / starts it again on the same port and folder.
    void stop();
    void restart();

    int port() const { return port_; }
    const std::filesystem::path& folder() const { return folder_; }

    // Runs sql as the superuser over the Unix socket in `database`; throws std::runtime_error on
    // any error. Returns the first field of the last result's first row ("" when there is none).
    std::string superuserQuery(const std::string& sql, const std::string& database = "community");
    // The same, returning the whole first row; NULL fields have no value. Empty without rows.
    std::vector<std::optional<std::string>> superuserRow(const std::string& sql,
                                                         const std::string& database = "community");

    // Creates a login role in quorvex_player with a fresh random password and returns the
    // password.
    std::string createPlayer(const std::string& role);

    // Writes an account for role: a service entry "quorvex-community" for database on this server,
    // and a password file with `password`.
    TestAccount writeAccount(const std::string& role, const std::string& password,
                             const std::string& database = "community");

    // Points PGSERVICEFILE, PGPASSFILE and PGSYSCONFDIR at the account (an empty system folder of
    // our own, so the machine's own entries never count).
    void use(const TestAccount& account) const;
    // An account with no service entry anywhere.
    void useNoAccount() const;

  private:
    ThrowawayPostgres() = default;
    void startServer();
    void startWatchdog();
    void runTool(const std::string& tool, const std::vector<std::string>& arguments);

    std::filesystem::path folder_;
    std::filesystem::path binaries_;
    std::string runAs_;  // "postgres" under root, empty otherwise
    int port_ = 0;
    bool running_ = false;
    int accounts_ = 0;
    int watchdogSocket_ = -1;  // our end; closing it (or dying) wakes the watchdog
    int watchdog_ = -1;
};

// One server for a test suite: start() in SetUpTestSuite, stop() in TearDownTestSuite; each test's
// SetUp fails on failure() and skips on skipReason() before touching server().
class SuiteServer {
  public:
    void start() noexcept;
    void stop() noexcept { server_.reset(); }
    ThrowawayPostgres* get() const { return server_.get(); }
    const std::string& skipReason() const { return skipReason_; }
    const std::string& failure() const { return failure_; }

  private:
    std::unique_ptr<ThrowawayPostgres> server_;
    std::string skipReason_;
    std::string failure_;
};

}  // namespace quorvex::community::testing
