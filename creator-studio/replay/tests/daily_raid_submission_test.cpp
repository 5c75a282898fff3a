/*
 * Follows a daily score from the submit call to the database row. The fixture shares one throwaway
 * PostgreSQL server across its tests and empties the score table before each. Submissions run on
 * the community worker, so a test drains that worker before it reads the table or changes the
 * account. The last test needs no database: it points the client at a silent local socket to show
 * that the call returns without waiting for a reply.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <future>

#include "community/CommunityClient.h"
#include "community/testing/ThrowawayPostgres.h"
#include "replay/KytDailySeededManhattanRaidV1250.h"

namespace {

using Raid = KytDailySeededManhattanRaidV1250;
using quorvex::community::testing::SuiteServer;
using quorvex::community::testing::ThrowawayPostgres;

// Waits until every job posted to the community worker before this call has run.
void drainCommunityWorker() {
    // The job captures the promise by reference, which is sound because this function doesn't
    // return before the job has set it.
    std::promise<void> drained;
    quorvex::community::runInBackground([&] { drained.set_value(); });
    drained.get_future().wait();
}

// 2025-01-01T12:00:00Z: seed 0xf0ee7d6047d01de6, context 7654.
const Raid newYear =
    Raid::today(std::chrono::system_clock::time_point{std::chrono::seconds{1735732800}});

class DailyScoreSubmission : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { suite_.start(); }
    static void TearDownTestSuite() { suite_.stop(); }
    void SetUp() override {
        ASSERT_EQ(suite_.failure(), "");
        if (suite_.get() == nullptr)
            GTEST_SKIP() << "no throwaway PostgreSQL: " << suite_.skipReason();
        server_ = suite_.get();
        // The player is created once for the suite and the password kept in a static, since the
        // database outlives each test.
        if (password_.empty()) password_ = server_->createPlayer("alice");
        server_->superuserQuery("TRUNCATE community.leaderboard_scores");
    }
    static inline SuiteServer suite_;
    static inline ThrowawayPostgres* server_ = nullptr;
    static inline std::string password_;
};

TEST_F(DailyScoreSubmission, ASignedInPlayersScoreLandsWithTheSeedsLow16BitsAsContext) {
    server_->use(server_->writeAccount("alice", password_));
    // The low 16 bits of the seed are 0x1de6, which is 7654.
    ASSERT_EQ(newYear.submissionContext(), 7654u);
    newYear.submitDailyScoreToGameCenter(48213);
    newYear.submitDailyScoreToGameCenter(-5);
    drainCommunityWorker();
    // Sorting by score fixes the order of the joined text: 48213 comes before -5.
    EXPECT_EQ(
        server_->superuserQuery(
            "SELECT string_agg(leaderboard_id || '/' || player_role || '/' || score || '/' || "
            "context, ',' ORDER BY score DESC) FROM community.leaderboard_scores"),
        std::string(Raid::dailyRaidLeaderboardID) + "/alice/48213/7654," +
            std::string(Raid::dailyRaidLeaderboardID) + "/alice/-5/7654");
}

TEST_F(DailyScoreSubmission, WithoutAnAccountOrWithARejectedOneNothingArrivesAndNothingThrows) {
    server_->useNoAccount();
    newYear.submitDailyScoreToGameCenter(1);
    // The first submission has to finish while no account is set; otherwise it could run with the
    // one written next.
    drainCommunityWorker();
    server_->use(server_->writeAccount("alice", "wrong password"));
    newYear.submitDailyScoreToGameCenter(2);
    drainCommunityWorker();
    EXPECT_EQ(server_->superuserQuery("SELECT count(*) FROM community.leaderboard_scores"), "0");
}

// A server that accepts the connection in the kernel but never answers: a submission that waited
// for it would still be waiting when the call returns.
TEST(DailyScoreSubmissionThread, ReturnsWhileTheServerHasNotAnswered) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port stays 0, so the kernel picks a free one, and getsockname below reads it back for
    // the service file.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Once the socket listens, the kernel completes connections by itself, so the client can
    // connect before accept is called.
    ASSERT_EQ(::listen(listener, 4), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);

    const auto folder =
        std::filesystem::temp_directory_path() / ("silent-server-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // libpq reads host, port and user from this file, so it is written, and the environment set,
    // before the submission starts.
    std::ofstream(folder / "service")
        << "[quorvex-community]\nhost=127.0.0.1\nport=" << ntohs(address.sin_port)
        << "\ndbname=x\nuser=alice\n";
    ::setenv("PGSERVICEFILE", (folder / "service").c_str(), 1);
    ::setenv("PGSYSCONFDIR", folder.c_str(), 1);

    newYear.submitDailyScoreToGameCenter(1);

    // The submission's connection arrives and stays open, waiting for an answer that never came.
    const int connection = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(connection, 0);
    ::fcntl(connection, F_SETFL, O_NONBLOCK);
    char startup[512];
    ssize_t got = 0;
    // Reads away whatever the client has sent. A closed connection would end the loop with 0,
    // while an open, quiet one gives -1 with EAGAIN.
    while ((got = ::recv(connection, startup, sizeof startup, 0)) > 0) {
    }
    EXPECT_EQ(got, -1) << "the client had already given up: the call waited for the server";
    EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK);

    ::close(connection);  // now the submission fails at once
    ::close(listener);
    // The worker may still be using the folder's service file, so it is removed only after the job
    // has ended.
    drainCommunityWorker();
    std::filesystem::remove_all(folder);
}

}  // namespace
