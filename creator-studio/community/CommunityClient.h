#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// The community database through libpq: published raid maps, leaderboard scores, the account's
// name and the schema. Each call opens its own connection to the account's service entry, runs
// parameterised statements only, and closes it again. A call blocks while it talks to the server:
// connecting gives up after connectTimeoutSec, a connection that goes silent later within about
// half a minute. Safe to call from any thread.
namespace quorvex::community {

inline constexpr int connectTimeoutSec = 5;

enum class Outcome {
    done,
    notSignedIn,  // no service entry: no account, nothing was attempted
    rejected,     // the server refused the login (wrong or missing password, unknown role)
    unreachable,  // no server answered, or the connection broke
    refused,      // connected, but the server refused the statement (policy, missing schema, ...)
};

// A short English name for logs and tests: "done", "not signed in", ...
std::string_view outcomeName(Outcome outcome);

struct Result {
    Outcome outcome = Outcome::done;
    // For a person reading it: libpq's or the server's message (possibly translated, so never
    // matched against), or ours. Never holds a password.
    std::string detail;
};

// One published raid map, as the database stores it.
struct BlueprintRecord {
    std::string mapID;
    std::string title;
    std::string author;
    std::string district;
    std::optional<std::string> payloadJSON;  // absent: stored as NULL
};

struct PublishResult : Result {
    std::string recordName;  // the server's fresh UUID for the row, when done
};

// Inserts one row owned by the account; the server assigns record name, owner and time.
PublishResult publishBlueprint(const BlueprintRecord& record);

// Inserts one score owned by the account.
Result submitScore(std::string_view leaderboardID, std::int64_t score, std::int64_t context);

// The account's display name: the server's quorvex.display_name setting for the role (set by an
// admin with ALTER ROLE ... SET quorvex.display_name = '...') when it holds one, else the role's
// own name. Nothing when not signed in or the server cannot be reached.
std::optional<std::string> fetchAccountDisplayName();

// Applies the shipped schema (schemaSQL()) to the account's database in one transaction.
Result applySchema();

// The shipped schema file's text.
std::string_view schemaSQL();

// Runs job on the process's one community worker thread, jobs in the order posted; returns at once.
// The worker lives until the process ends, so a job may outlive whoever posted it: jobs capture
// what they need by value. Safe to call from any thread.
void runInBackground(std::function<void()> job);

// fetchAccountDisplayName() on the worker thread; done is called there with the result (hop to
// your own thread before touching state).
void requestAccountDisplayName(std::function<void(std::optional<std::string>)> done);

}  // namespace quorvex::community
