#include "community/CommunityClient.h"

#include <libpq-fe.h>

#include <array>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "community/CommunityAccount.h"

namespace quorvex::community {
namespace {

struct ConnectionCloser {
    void operator()(PGconn* connection) const { PQfinish(connection); }
};
struct ResultClearer {
    void operator()(PGresult* result) const { PQclear(result); }
};
using Connection = std::unique_ptr<PGconn, ConnectionCloser>;
using StatementResult = std::unique_ptr<PGresult, ResultClearer>;

std::string messageOf(const char* text) {
    std::string message = text != nullptr ? text : "";
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
        message.pop_back();
    }
    return message;
}

struct Opened {
    Connection connection;
    Result result;
};

Opened openAccount() {
    if (!isSignedIn()) {
        return {nullptr,
                {Outcome::notSignedIn,
                 "no libpq service entry named \"" + std::string(serviceName) + "\" was found"}};
    }
    const std::string service(serviceName);
    const std::string timeout = std::to_string(connectTimeoutSec);
    // connect_timeout bounds a silent server; once connected, keepalives and the TCP user
    // timeout give up on a peer that stops answering within about half a minute, so one dead
    // server never holds the worker (and every upload queued behind it) for long.
    const std::array<const char*, 9> keywords{
        "service",          "connect_timeout",  "client_encoding",
        "application_name", "keepalives_idle",  "keepalives_interval",
        "keepalives_count", "tcp_user_timeout", nullptr};
    const std::array<const char*, 9> values{
        service.c_str(), timeout.c_str(), "UTF8", "quorvex-community", "10", "5", "3",
        "30000",         nullptr};
    Connection connection(PQconnectdbParams(keywords.data(), values.data(), 0));
    if (!connection) return {nullptr, {Outcome::unreachable, "out of memory"}};
    if (PQstatus(connection.get()) != CONNECTION_OK) {
        // The messages are translated, so the flags decide, never the text.
        const bool loginRefused = PQconnectionNeedsPassword(connection.get()) != 0 ||
                                  PQconnectionUsedPassword(connection.get()) != 0;
        return {nullptr,
                {loginRefused ? Outcome::rejected : Outcome::unreachable,
                 messageOf(PQerrorMessage(connection.get()))}};
    }
    // The server's notices (such as "already exists, skipping") are not ours to print.
    PQsetNoticeProcessor(
        connection.get(), [](void*, const char*) {}, nullptr);
    return {std::move(connection), {}};
}

// A statement that failed on a live connection was refused; on a dead one the server went away.
Result failureOf(PGconn* connection, PGresult* result) {
    const Outcome outcome =
        PQstatus(connection) == CONNECTION_OK ? Outcome::refused : Outcome::unreachable;
    const char* message =
        result != nullptr ? PQresultErrorMessage(result) : PQerrorMessage(connection);
    return {outcome, messageOf(message)};
}

bool holdsNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

class SerialWorker {
  public:
    SerialWorker() : thread_([this] { run(); }) {}

    void post(std::function<void()> job) {
        {
            const std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        wake_.notify_one();
    }

  private:
    [[noreturn]] void run() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return !jobs_.empty(); });
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            try {
                job();
            } catch (...) {
                // A job's failure is its own; the queue keeps serving the others.
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    std::thread thread_;
};

}  // namespace

std::string_view outcomeName(Outcome outcome) {
    switch (outcome) {
        case Outcome::done:
            return "done";
        case Outcome::notSignedIn:
            return "not signed in";
        case Outcome::rejected:
            return "rejected";
        case Outcome::unreachable:
            return "unreachable";
        case Outcome::refused:
            return "refused";
    }
    return "unknown";
}

PublishResult publishBlueprint(const BlueprintRecord& record) {
    PublishResult published;
    // The database's text cannot hold NUL, and libpq would cut the value there: refuse rather
    // than store something other than what was sent.
    if (holdsNul(record.mapID) || holdsNul(record.title) || holdsNul(record.author) ||
        holdsNul(record.district) || (record.payloadJSON && holdsNul(*record.payloadJSON))) {
        published.outcome = Outcome::refused;
        published.detail = "a text field holds a NUL character, which the database cannot store";
        return published;
    }
    auto opened = openAccount();
    if (!opened.connection) {
        static_cast<Result&>(published) = std::move(opened.result);
        return published;
    }
    const std::array<const char*, 5> values{
        record.mapID.c_str(), record.title.c_str(), record.author.c_str(), record.district.c_str(),
        record.payloadJSON ? record.payloadJSON->c_str() : nullptr};
    const StatementResult result(PQexecParams(
        opened.connection.get(),
        "INSERT INTO community.blueprints (map_id, title, author, district, payload_json) "
        "VALUES ($1, $2, $3, $4, $5) RETURNING record_name::text",
        5, nullptr, values.data(), nullptr, nullptr, 0));
    if (!result || PQresultStatus(result.get()) != PGRES_TUPLES_OK ||
        PQntuples(result.get()) != 1) {
        static_cast<Result&>(published) = failureOf(opened.connection.get(), result.get());
        return published;
    }
    published.recordName = PQgetvalue(result.get(), 0, 0);
    return published;
}

Result submitScore(std::string_view leaderboardID, std::int64_t score, std::int64_t context) {
    if (holdsNul(leaderboardID)) {
        return {Outcome::refused, "the leaderboard id holds a NUL character"};
    }
    auto opened = openAccount();
    if (!opened.connection) return std::move(opened.result);
    const std::string board(leaderboardID);
    const std::string scoreText = std::to_string(score);
    const std::string contextText = std::to_string(context);
    const std::array<const char*, 3> values{board.c_str(), scoreText.c_str(), contextText.c_str()};
    const StatementResult result(
        PQexecParams(opened.connection.get(),
                     "INSERT INTO community.leaderboard_scores (leaderboard_id, score, context) "
                     "VALUES ($1, $2::bigint, $3::bigint)",
                     3, nullptr, values.data(), nullptr, nullptr, 0));
    if (!result || PQresultStatus(result.get()) != PGRES_COMMAND_OK) {
        return failureOf(opened.connection.get(), result.get());
    }
    return {};
}

std::optional<std::string> fetchAccountDisplayName() {
    auto opened = openAccount();
    if (!opened.connection) return std::nullopt;
    const StatementResult result(PQexec(
        opened.connection.get(),
        "SELECT coalesce(nullif(pg_catalog.current_setting('quorvex.display_name', true), ''), "
        "current_user::text)"));
    if (!result || PQresultStatus(result.get()) != PGRES_TUPLES_OK ||
        PQntuples(result.get()) != 1 || PQgetisnull(result.get(), 0, 0)) {
        return std::nullopt;
    }
    return std::string(PQgetvalue(result.get(), 0, 0));
}

Result applySchema() {
    auto opened = openAccount();
    if (!opened.connection) return std::move(opened.result);
    // Our own fixed text, no outside input: the one place that runs a whole script.
    const std::string script(schemaSQL());
    const StatementResult result(PQexec(opened.connection.get(), script.c_str()));
    // The script is one transaction: on a failure it stops there, and closing the connection
    // rolls back whatever it had done.
    if (!result || PQresultStatus(result.get()) != PGRES_COMMAND_OK) {
        return failureOf(opened.connection.get(), result.get());
    }
    return {};
}

void runInBackground(std::function<void()> job) {
    // Never destroyed: jobs may still run while the process exits, and must find their queue.
    static auto* const worker = new SerialWorker;
    worker->post(std::move(job));
}

void requestAccountDisplayName(std::function<void(std::optional<std::string>)> done) {
    runInBackground([done = std::move(done)] { done(fetchAccountDisplayName()); });
}

}  // namespace quorvex::community
