/*
 * Runs a private PostgreSQL server in a temporary folder for tests. Starting it finds the server
 * programs, makes the folder, launches a watchdog, then runs initdb, brings the server up and
 * loads the schema. Administration goes through a Unix socket as the superuser, while player
 * accounts connect over loopback with a password. Tests choose an account by pointing the
 * process's environment at files written here, which is where the client looks. Cleanup belongs to
 * the destructor, with the watchdog taking over if the process dies first.
 */
#include "community/testing/ThrowawayPostgres.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "community/CommunityClient.h"

namespace quorvex::community::testing {
namespace {

namespace fs = std::filesystem;

fs::path findServerBinaries() {
    // The chosen folder is taken without looking inside; an empty value ends up reported as no
    // server programs.
    if (const char* chosen = std::getenv("QUORVEX_PG_BINDIR"); chosen != nullptr) return chosen;
    // Debian keeps each major version's server programs apart; take the newest.
    std::vector<fs::path> found;
    std::error_code error;
    // Passing an error code turns a missing folder into an empty range instead of an exception.
    for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", error)) {
        const auto bin = entry.path() / "bin";
        if (fs::exists(bin / "initdb", error) && fs::exists(bin / "pg_ctl", error)) {
            found.push_back(bin);
        }
    }
    if (found.empty()) return {};
    // Versions are compared as numbers, taken from the folder above bin: 9 sorts below 15, whereas
    // as text "9" would win.
    return *std::max_element(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) {
        return std::stoi(a.parent_path().filename().string()) <
               std::stoi(b.parent_path().filename().string());
    });
}

int freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("cannot open a socket to find a free port");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port in address is still 0, so bind lets the kernel pick a free one and getsockname
    // reads back which. The socket is closed before returning, so the port is only likely to stay
    // free.
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    ::close(fd);
    if (!ok) throw std::runtime_error("cannot find a free loopback port");
    return ntohs(address.sin_port);
}

// Each digit takes the low four bits of one random draw, so 24 digits carry 96 bits.
std::string randomHex(int digits) {
    static constexpr char hex[] = "0123456789abcdef";
    std::random_device device;
    std::string text;
    for (int i = 0; i < digits; ++i) text += hex[device() & 15];
    return text;
}

void writeFile(const fs::path& file, const std::string& content, fs::perms mode) {
    // Truncating keeps an existing file's owner. That matters for pg_hba.conf: initdb may have
    // created it as the postgres user, and the server must still be able to read it once it is
    // owner-only.
    std::ofstream stream(file, std::ios::trunc);
    stream << content;
    // Closing flushes the buffer, so a write that fails only then is still caught by the check
    // below.
    stream.close();
    if (!stream) throw std::runtime_error("cannot write " + file.string());
    fs::permissions(file, mode);
}

// Keeps the last 2000 bytes, where a tool's final error stands; a file that cannot be read gives
// an empty string.
std::string tail(const fs::path& file) {
    std::ifstream stream(file);
    std::stringstream content;
    content << stream.rdbuf();
    const std::string text = content.str();
    return text.size() > 2000 ? text.substr(text.size() - 2000) : text;
}

struct ConnectionCloser {
    void operator()(PGconn* connection) const { PQfinish(connection); }
};
using Connection = std::unique_ptr<PGconn, ConnectionCloser>;

Connection superuserConnection(const fs::path& socketFolder, int port,
                               const std::string& database) {
    // A host that is an absolute path makes libpq use the Unix socket in that folder, which
    // matches the trust line in pg_hba.conf, so no password is needed.
    const std::string host = socketFolder.string();
    const std::string portText = std::to_string(port);
    const char* keywords[] = {"host",    "port", "user", "dbname", "connect_timeout",
                              "options", nullptr};
    const char* values[] = {host.c_str(), portText.c_str(),
                            "postgres",   database.c_str(),
                            "10",         "-c client_min_messages=warning",
                            nullptr};
    Connection connection(PQconnectdbParams(keywords, values, 0));
    if (PQstatus(connection.get()) != CONNECTION_OK) {
        throw std::runtime_error("superuser connection failed: " +
                                 std::string(PQerrorMessage(connection.get())));
    }
    return connection;
}

// PQexec accepts several statements in one string and reports the last result, which lets a whole
// script pass through here. Only the first row is kept: no row gives an empty vector, and a NULL
// field an empty optional.
std::vector<std::optional<std::string>> run(PGconn* connection, const std::string& sql) {
    PGresult* result = PQexec(connection, sql.c_str());
    const auto status = PQresultStatus(result);
    std::vector<std::optional<std::string>> value;
    if (status == PGRES_TUPLES_OK && PQntuples(result) > 0) {
        for (int field = 0; field < PQnfields(result); ++field) {
            if (PQgetisnull(result, 0, field)) {
                value.emplace_back();
            } else {
                value.emplace_back(
                    std::string(PQgetvalue(result, 0, field),
                                static_cast<std::size_t>(PQgetlength(result, 0, field))));
            }
        }
    }
    // Copied out before PQclear, which frees the text it points to.
    const std::string message = PQresultErrorMessage(result);
    PQclear(result);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
        throw std::runtime_error("superuser statement failed: " + message + " in: " + sql);
    }
    return value;
}

}  // namespace

// Returns null with whyNot filled in when the machine lacks what the server needs, and throws when
// a later step fails. On a throw the half-built object is destroyed, so its destructor removes
// what had been made so far.
std::unique_ptr<ThrowawayPostgres> ThrowawayPostgres::start(std::string& whyNot) {
    std::unique_ptr<ThrowawayPostgres> server(new ThrowawayPostgres);
    server->binaries_ = findServerBinaries();
    if (server->binaries_.empty()) {
        whyNot = "no PostgreSQL server programs (initdb, pg_ctl) under /usr/lib/postgresql";
        return nullptr;
    }
    passwd* postgres = nullptr;
    if (::geteuid() == 0) {
        // The server refuses to run as root; it runs as the system's postgres user.
        postgres = ::getpwnam("postgres");
        if (postgres == nullptr) {
            whyNot = "running as root and there is no \"postgres\" user to run the server as";
            return nullptr;
        }
        server->runAs_ = "postgres";
    }

    // The postgres user must reach the folder; a root's TMPDIR (say /root/tmp) it could not.
    const fs::path base = postgres != nullptr ? fs::path("/tmp") : fs::temp_directory_path();
    std::string pattern = (base / "quorvex-pg-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern afterwards holds the real folder name.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temp folder");
    server->folder_ = pattern;
    // mkdtemp leaves the folder open to its owner alone. Execute permission for others lets the
    // postgres user pass through to "server" without being able to list the folder.
    fs::permissions(server->folder_,
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::create_directory(server->folder_ / "server");
    fs::create_directory(server->folder_ / "accounts");
    // Stays empty: it stands in for the system's service folder when an account is put to use.
    fs::create_directory(server->folder_ / "accounts" / "system");
    if (postgres != nullptr &&
        ::chown((server->folder_ / "server").c_str(), postgres->pw_uid, postgres->pw_gid) != 0) {
        throw std::runtime_error("cannot hand the server folder to the postgres user");
    }
    fs::permissions(server->folder_ / "server", fs::perms::owner_all);
    // Comes before initdb so that a test killed at any later step still has its server stopped and
    // its folder removed.
    server->startWatchdog();

    const auto data = server->folder_ / "server" / "data";
    // Skipping the sync is acceptable because the data never has to survive a machine crash. The
    // trust setting lasts only until pg_hba.conf is rewritten, before the server first starts.
    server->runTool("initdb", {"-D", data.string(), "-U", "postgres", "-E", "UTF8", "--no-locale",
                               "--no-sync", "-A", "trust"});
    // Trust only for the local superuser; every player proves its password.
    writeFile(data / "pg_hba.conf",
              "local all postgres trust\n"
              "local all all scram-sha-256\n"
              "host all all 127.0.0.1/32 scram-sha-256\n",
              fs::perms::owner_read | fs::perms::owner_write);

    // A port found free can be taken before the server binds it; try a few.
    for (int attempt = 0;; ++attempt) {
        server->port_ = freeLoopbackPort();
        try {
            server->startServer();
            break;
        } catch (const std::exception&) {
            // Attempts count from 0, so the fourth failure is the one passed on; each try asks for
            // a new port.
            if (attempt == 3) throw;
        }
    }
    // A database can only be created from a connection to another one, here the "postgres"
    // database that initdb makes.
    server->superuserQuery("CREATE DATABASE community", "postgres");
    server->superuserQuery(std::string(schemaSQL()));
    return server;
}

// Lets nothing escape and keeps two outcomes apart: skipReason_ for a machine that cannot run the
// server, failure_ for a start that went wrong.
void SuiteServer::start() noexcept {
    try {
        server_ = ThrowawayPostgres::start(skipReason_);
    } catch (const std::exception& error) {
        failure_ = std::string("the throwaway PostgreSQL server did not start: ") + error.what();
    }
}

ThrowawayPostgres::~ThrowawayPostgres() {
    try {
        // After a test has called stop() itself, running_ is false and pg_ctl is not asked to stop
        // a server that is already down.
        if (running_) stop();
    } catch (...) {
    }
    std::error_code error;
    // The watchdog is told only after this, so a process that dies during the removal is still
    // cleaned up after.
    fs::remove_all(folder_, error);
    if (watchdogSocket_ >= 0) {
        // Everything is cleaned: tell the watchdog so, rather than just closing the socket.
        [[maybe_unused]] const auto sent = ::send(watchdogSocket_, "done\n", 5, MSG_NOSIGNAL);
        ::close(watchdogSocket_);
        // Reaps the shell so that it does not stay behind as a zombie; a signal that interrupts
        // the wait just repeats it.
        while (::waitpid(watchdog_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}

// A test program that crashes or is killed never reaches the destructor. A small shell of its own
// session waits on a socket only this process holds open; when it closes without the word
// "done", it stops the server and removes the folder.
void ThrowawayPostgres::startWatchdog() {
    // Quotes a word for the shell. A single quote inside closes the string, adds an escaped quote
    // and reopens it: it's becomes 'it'\''s'.
    const auto quoted = [](const std::string& text) {
        std::string out = "'";
        for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return out + "'";
    };
    // pg_ctl refuses to run as root, so the watchdog of a root test stops the server as the same
    // user that runs it.
    std::string stopCommand = runAs_.empty() ? "" : "runuser -u " + runAs_ + " -- ";
    stopCommand += quoted((binaries_ / "pg_ctl").string()) + " -D " +
                   quoted((folder_ / "server" / "data").string()) + " -m immediate -w stop";
    // A tool the test started (initdb, pg_ctl) may still be writing when the test dies, so the
    // cleanup repeats until the folder stays gone.
    std::string script =
        "if read word && [ \"$word\" = done ]; then exit 0; fi; "
        "PATH=/usr/sbin:/usr/bin:/sbin:/bin:$PATH; for attempt in 1 2 3 4 5 6 7 8 9 10; do " +
        stopCommand + "; rm -rf " + quoted(folder_.string()) + "; [ -e " +
        quoted(folder_.string()) + " ] || break; sleep 1; done";
    const char* argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};

    int ends[2];
    // A socket rather than a pipe: telling a watchdog that is already gone must not raise SIGPIPE.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        throw std::runtime_error("cannot make the watchdog's socket");
    }
    // Both ends are close-on-exec, and the shell depends on it: its inherited copy of ends[1]
    // vanishes at exec, otherwise it would hold its own peer open and never see end of file. The
    // copy made by dup2 on descriptor 0 does not carry the flag and survives. Tools started later
    // do not inherit the socket either, so a running server cannot keep it open after the test has
    // died.
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("cannot start the watchdog");
    if (child == 0) {
        ::setsid();  // outlives a kill of the test's process group
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(ends[0], 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execv(argv[0], const_cast<char* const*>(argv));
        ::_exit(127);
    }
    ::close(ends[0]);
    // Must stay open as long as the server is wanted, since closing it without the word sets off
    // the cleanup.
    watchdogSocket_ = ends[1];
    watchdog_ = child;
}

// Runs one server program to its end, as runAs_ when that is set, and throws with the end of the
// log unless it exits with 0.
void ThrowawayPostgres::runTool(const std::string& tool,
                                const std::vector<std::string>& arguments) {
    std::vector<std::string> command;
    if (!runAs_.empty()) {
        const bool inSbin = fs::exists("/usr/sbin/runuser");
        command = {inSbin ? "/usr/sbin/runuser" : "runuser", "-u", runAs_, "--"};
    }
    command.push_back((binaries_ / tool).string());
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // argv points into the strings of command, so command must not change from here on.
    for (auto& word : command) argv.push_back(word.data());
    argv.push_back(nullptr);
    const auto server = folder_ / "server";
    const auto log = folder_ / "tools.log";

    // Everything the child needs is prepared before fork: it only changes folder, redirects and
    // executes.
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("cannot start " + tool);
    if (child == 0) {
        // Opened before runuser switches users, so the tool can write to a log in a folder where
        // the postgres user may not create files. Appending keeps the output of earlier tools.
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        // The server folder is one the postgres user can enter, which may not hold for the test's
        // own working folder. Exit codes 126 for failed preparation and 127 for a failed exec both
        // reach the caller as a tool failure.
        if (::chdir(server.c_str()) != 0 || out < 0) ::_exit(126);
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
    }
    // A tool ended by a signal has no exit status and counts as failed too.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error(tool + " failed:\n" + tail(log));
    }
}

void ThrowawayPostgres::startServer() {
    const auto server = folder_ / "server";
    // With -w the call returns once the server accepts connections, or fails after 60 seconds. The
    // -k option puts the Unix socket in the server folder, where the superuser connections look
    // for it.
    runTool("pg_ctl", {"-D", (server / "data").string(), "-l", (server / "server.log").string(),
                       "-w", "-t", "60", "-o",
                       "-c listen_addresses=127.0.0.1 -p " + std::to_string(port_) + " -k " +
                           server.string() + " -c fsync=off",
                       "start"});
    running_ = true;
}

void ThrowawayPostgres::stop() {
    // Immediate mode skips the orderly shutdown, so open connections are cut off and the next
    // start goes through crash recovery.
    runTool("pg_ctl",
            {"-D", (folder_ / "server" / "data").string(), "-m", "immediate", "-w", "stop"});
    running_ = false;
}

// Meant to follow stop(): port_ and the data folder are unchanged, so account files written
// earlier still lead to the server.
void ThrowawayPostgres::restart() { startServer(); }

// Gives the first field of the first row. No row and a NULL both come back as an empty string;
// superuserRow tells them apart.
std::string ThrowawayPostgres::superuserQuery(const std::string& sql, const std::string& database) {
    const auto row = superuserRow(sql, database);
    return row.empty() || !row.front() ? std::string() : *row.front();
}

std::vector<std::optional<std::string>> ThrowawayPostgres::superuserRow(
    const std::string& sql, const std::string& database) {
    // Each call has its own connection, so session settings and temporary tables do not carry over
    // to the next.
    const auto connection = superuserConnection(folder_ / "server", port_, database);
    return run(connection.get(), sql);
}

std::string ThrowawayPostgres::createPlayer(const std::string& role) {
    const std::string password = randomHex(24);
    const auto connection = superuserConnection(folder_ / "server", port_, "community");
    // Only a salted verifier reaches the server (and its log), never the password itself.
    const std::unique_ptr<char, decltype(&PQfreemem)> verifier(
        PQencryptPasswordConn(connection.get(), password.c_str(), role.c_str(), "scram-sha-256"),
        PQfreemem);
    // CREATE ROLE takes no bound parameters, so the name and the verifier are quoted into the
    // statement text instead.
    const std::unique_ptr<char, decltype(&PQfreemem)> name(
        PQescapeIdentifier(connection.get(), role.c_str(), role.size()), PQfreemem);
    if (!verifier || !name) throw std::runtime_error("cannot prepare role " + role);
    const std::unique_ptr<char, decltype(&PQfreemem)> literal(
        PQescapeLiteral(connection.get(), verifier.get(), std::strlen(verifier.get())), PQfreemem);
    // The quorvex_player role must exist by now, or the server refuses the statement.
    run(connection.get(), "CREATE ROLE " + std::string(name.get()) + " LOGIN PASSWORD " +
                              literal.get() + " IN ROLE quorvex_player");
    return password;
}

// Nothing is checked against the server, so a test can write a wrong password or an unknown role
// to see the login fail. The counter gives each call its own pair of files, even for the same
// role.
TestAccount ThrowawayPostgres::writeAccount(const std::string& role, const std::string& password,
                                            const std::string& database) {
    const auto folder = folder_ / "accounts";
    const std::string stem = "account" + std::to_string(++accounts_);
    TestAccount account{folder / (stem + ".service"), folder / (stem + ".pgpass")};
    const std::string port = std::to_string(port_);
    writeFile(account.serviceFile,
              "# a test account\n[quorvex-community]\nhost=127.0.0.1\nport=" + port +
                  "\ndbname=" + database + "\nuser=" + role + "\n",
              fs::perms::owner_read | fs::perms::owner_write);
    // libpq ignores a password file that group or others may access, hence the owner-only mode.
    // The fields are written unescaped, so none may contain a colon or a backslash.
    writeFile(account.passwordFile,
              "127.0.0.1:" + port + ":" + database + ":" + role + ":" + password + "\n",
              fs::perms::owner_read | fs::perms::owner_write);
    return account;
}

// Changes the environment of the whole process, so the account used last applies to every later
// lookup. PGSYSCONFDIR leads to the empty folder to keep the machine's own service file out of the
// search.
void ThrowawayPostgres::use(const TestAccount& account) const {
    ::setenv("PGSERVICEFILE", account.serviceFile.c_str(), 1);
    ::setenv("PGPASSFILE", account.passwordFile.c_str(), 1);
    ::setenv("PGSYSCONFDIR", (folder_ / "accounts" / "system").c_str(), 1);
}

// PGSERVICEFILE names a file that is never written. Unsetting it would instead fall back to the
// service file in the home folder, and a developer's real account could be found there.
void ThrowawayPostgres::useNoAccount() const {
    ::setenv("PGSERVICEFILE", (folder_ / "accounts" / "missing.service").c_str(), 1);
    ::unsetenv("PGPASSFILE");
    ::setenv("PGSYSCONFDIR", (folder_ / "accounts" / "system").c_str(), 1);
}

}  // namespace quorvex::community::testing
