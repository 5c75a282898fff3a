// Rooms between real hosts: quorvex-coop in network namespaces of their own, each with its own
// D-Bus system bus and avahi-daemon, joined by a bridge (scripts/netns-hosts.sh). Needs root; it
// skips with a message elsewhere.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct Host {
    int rc = -1;
    std::vector<json> lines;
    std::string err;
};

std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// A fresh folder for one run, removed with everything in it afterwards.
class RunFolder {
  public:
    RunFolder() {
        std::string pattern = (fs::temp_directory_path() / "quorvex-coop-netns-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~RunFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// Runs one command per host; nothing when this machine cannot run network namespaces.
std::optional<std::vector<Host>> runHosts(const std::vector<std::string>& commands,
                                          std::string& skipReason) {
    RunFolder folder;
    std::string line = quoted(QUORVEX_NETNS_SCRIPT) + " " + quoted(folder.path().string());
    for (const std::string& c : commands) {
        line += ' ';
        line += quoted(c);
    }
    line += " 2>";
    line += quoted((folder.path() / "script.err").string());
    const int status = std::system(line.c_str());
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (code == 77) {
        skipReason = readFile(folder.path() / "script.err");
        return std::nullopt;
    }
    EXPECT_EQ(code, 0) << readFile(folder.path() / "script.err");
    std::vector<Host> hosts(commands.size());
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const fs::path base = folder.path() / ("host" + std::to_string(i + 1));
        const std::string rc = readFile(base.string() + ".rc");
        hosts[i].rc = rc.empty() ? -1 : std::stoi(rc);
        hosts[i].err = readFile(base.string() + ".err");
        std::ifstream out(base.string() + ".out");
        for (std::string text; std::getline(out, text);) {
            json parsed = json::parse(text, nullptr, false);
            EXPECT_FALSE(parsed.is_discarded()) << "not a JSON line: " << text;
            if (!parsed.is_discarded()) hosts[i].lines.push_back(std::move(parsed));
        }
    }
    return hosts;
}

std::string coop(const std::string& arguments) {
    return quoted(QUORVEX_COOP_EXE) + " " + arguments;
}

std::set<std::string> peersOf(const json& line) {
    return line.at("peers").get<std::set<std::string>>();
}

// When the host first listed exactly these peers, or nothing.
std::optional<double> firstSeen(const Host& host, const std::set<std::string>& peers) {
    for (const json& line : host.lines)
        if (peersOf(line) == peers) return line.at("t").get<double>();
    return std::nullopt;
}

// How many different positions the avatar of `id` showed between t0 and t1: each state packet
// moves it along its circle, so this counts the packets that arrived.
std::size_t positionsOf(const Host& host, const std::string& id, double t0, double t1) {
    std::set<std::vector<double>> seen;
    for (const json& line : host.lines) {
        const double t = line.at("t").get<double>();
        if (t < t0 || t > t1) continue;
        for (const json& avatar : line.at("avatars"))
            if (avatar.at("id") == id)
                seen.insert(avatar.at("worldPos").get<std::vector<double>>());
    }
    return seen.size();
}

// Every name a host ever listed, and whether it ever listed one twice.
std::set<std::string> everListed(const Host& host, bool& listedTwice) {
    std::set<std::string> all;
    for (const json& line : host.lines) {
        const auto names = line.at("peers").get<std::vector<std::string>>();
        if (std::set<std::string>(names.begin(), names.end()).size() != names.size())
            listedTwice = true;
        all.insert(names.begin(), names.end());
    }
    return all;
}

#define SKIP_WITHOUT_NAMESPACES(hosts, reason) \
    if (!(hosts)) GTEST_SKIP() << "no network namespaces here: " << (reason)

TEST(QuorvexCoopNetns, TwoHostsFormARoomStreamStateAndHearEachOther) {
    std::string reason;
    const auto hosts = runHosts({coop("--room duo --name Alpha --seconds 5 --mic-test"),
                                 coop("--room DUO --name Bravo --seconds 5 --mic-test")},
                                reason);
    SKIP_WITHOUT_NAMESPACES(hosts, reason);
    const std::string names[2] = {"Alpha", "Bravo"};
    for (int i = 0; i < 2; ++i) {
        const Host& host = (*hosts)[i];
        const std::string& other = names[1 - i];
        ASSERT_EQ(host.rc, 0) << host.err;
        const auto joined = firstSeen(host, {other});
        ASSERT_TRUE(joined) << names[i] << " never saw " << other;
        EXPECT_LT(*joined, 5.0);
        // 20 state packets a second, less what the 50 ms limit drops at a late tick.
        const double t0 = *joined + 0.5, t1 = 4.5;
        ASSERT_GT(t1, t0);
        const double rate = positionsOf(host, other, t0, t1) / (t1 - t0);
        EXPECT_GE(rate, 15.0) << names[i];
        EXPECT_LE(rate, 21.0) << names[i];
        EXPECT_GT(host.lines.back().at("voicePacketsHeard").get<int>(), 20) << names[i];
        bool twice = false;
        EXPECT_EQ(everListed(host, twice), std::set<std::string>{other});
        EXPECT_FALSE(twice);
    }
}

TEST(QuorvexCoopNetns, FourHostsFormOneRoomThatNobodyElseJoins) {
    std::string reason;
    const auto hosts = runHosts(
        {
            coop("--room quad --name Alpha --seconds 9 --mic-test"),
            coop("--room quad --name Bravo --seconds 9 --mic-test"),
            coop("--room quad --name Charlie --seconds 9 --mic-test"),
            coop("--room quad --name Delta --seconds 6"),  // leaves early
            // A fifth player, once the room is full: declined however the invitations cross.
            "sleep 3; " + coop("--room quad --name Echo --seconds 2.5"),
            coop("--room other --name Foxtrot --seconds 6"),
            "@no-avahi " + coop("--room quad --name Golf --seconds 3"),
        },
        reason);
    SKIP_WITHOUT_NAMESPACES(hosts, reason);
    const std::vector<std::string> room{"Alpha", "Bravo", "Charlie", "Delta"};
    for (std::size_t i = 0; i < hosts->size() - 1; ++i)
        EXPECT_EQ((*hosts)[i].rc, 0) << (*hosts)[i].err;

    for (std::size_t i = 0; i < room.size(); ++i) {
        const Host& host = (*hosts)[i];
        std::set<std::string> others(room.begin(), room.end());
        others.erase(room[i]);
        const auto formed = firstSeen(host, others);
        ASSERT_TRUE(formed) << room[i] << " never saw the other three";
        EXPECT_LT(*formed, 5.0) << room[i];
        for (const std::string& other : others)
            EXPECT_GT(positionsOf(host, other, *formed + 0.5, 5.5), 20u)
                << room[i] << " / " << other;
        bool twice = false;
        EXPECT_EQ(everListed(host, twice), others) << room[i];  // never Echo, Foxtrot or Golf
        EXPECT_FALSE(twice) << room[i];
    }

    // Delta left at 6 s: gone from the others' peers and avatars before they close at 9 s.
    for (std::size_t i = 0; i < 3; ++i) {
        const Host& host = (*hosts)[i];
        const auto last = std::find_if(host.lines.rbegin(), host.lines.rend(),
                                       [](const json& l) { return l.at("t").get<double>() < 8.5; });
        ASSERT_NE(last, host.lines.rend());
        EXPECT_GT(last->at("t").get<double>(), 7.0) << room[i];
        EXPECT_FALSE(peersOf(*last).count("Delta")) << room[i];
        EXPECT_EQ(last->at("avatars").size(), 2u) << room[i];
        EXPECT_GT(host.lines.back().at("voicePacketsHeard").get<int>(), 20) << room[i];
    }

    for (std::size_t alone : {4u, 5u}) {
        bool twice = false;
        EXPECT_TRUE(everListed((*hosts)[alone], twice).empty()) << "host " << alone + 1;
    }
    const Host& golf = (*hosts)[6];
    EXPECT_EQ(golf.rc, 1);
    EXPECT_NE(golf.err.find("avahi-daemon not running"), std::string::npos) << golf.err;
}

TEST(QuorvexCoopNetns, FivePlayersAtOnceNeverMakeARoomOfFive) {
    // All five find each other with nobody connected yet, so every one of them invites the other
    // four: without a limit at the moment a connection is made, crossing invitations let a fifth
    // in.
    const std::vector<std::string> names{"Alpha", "Bravo", "Charlie", "Delta", "Echo"};
    std::vector<std::string> commands;
    for (const std::string& name : names)
        commands.push_back(coop("--room five --name " + name + " --seconds 4"));
    std::string reason;
    const auto hosts = runHosts(commands, reason);
    SKIP_WITHOUT_NAMESPACES(hosts, reason);
    std::map<std::string, std::set<std::string>> finalPeers;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const Host& host = (*hosts)[i];
        ASSERT_EQ(host.rc, 0) << host.err;
        for (const json& line : host.lines)
            EXPECT_LE(line.at("peers").size(), 3u) << names[i] << ": " << line.dump();
        const auto last = std::find_if(host.lines.rbegin(), host.lines.rend(),
                                       [](const json& l) { return l.at("t").get<double>() < 3.5; });
        ASSERT_NE(last, host.lines.rend());
        finalPeers[names[i]] = peersOf(*last);
    }
    // Connections are pairs: whoever lists a peer is listed by it.
    std::size_t links = 0;
    for (const auto& [name, peers] : finalPeers) {
        links += peers.size();
        for (const std::string& peer : peers)
            EXPECT_TRUE(finalPeers[peer].count(name)) << name << " / " << peer;
    }
    EXPECT_GE(links, 2u * 6);  // at least six pairs: the room did form
}

}  // namespace
