/*
 * Finds the libpq service file that defines a named account. The candidates come from the
 * environment, the user's own file ahead of the system one, and are scanned in that order until
 * one holds a matching section header. Nothing is cached, so a changed variable or an edited file
 * shows at the next lookup.
 */
#include "community/CommunityAccount.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace quorvex::community {
namespace {

// Where this libpq looks when PGSYSCONFDIR is unset (Debian's build: /etc/postgresql-common).
#ifndef QUORVEX_PG_SYSCONFDIR
#define QUORVEX_PG_SYSCONFDIR "/etc/postgresql-common"
#endif

std::string homeFolder() {
    // An empty HOME counts as unset, and the effective user's passwd entry then decides.
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') return home;
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
        return found->pw_dir;
    }
    return {};
}

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

bool fileHasSection(const std::filesystem::path& file, std::string_view name) {
    // A file that cannot be opened fails the first getline and so counts as having no section.
    std::ifstream stream(file);
    std::string line;
    while (std::getline(stream, line)) {
        const auto text = trimmed(line);
        if (text.size() < 2 || text.front() != '[') continue;
        const auto close = text.find(']');
        // Text after the bracket is ignored: for "[ab] x" close is 3, so the two characters from
        // index 1, "ab", are compared.
        if (close != std::string_view::npos && text.substr(1, close - 1) == name) return true;
    }
    return false;
}

}  // namespace

std::vector<std::filesystem::path> serviceFileSearchPath() {
    std::vector<std::filesystem::path> files;
    // Once set, even to an empty string, PGSERVICEFILE replaces the home file instead of adding to
    // it.
    if (const char* user = std::getenv("PGSERVICEFILE"); user != nullptr) {
        files.emplace_back(user);
    } else if (const auto home = homeFolder(); !home.empty()) {
        files.push_back(std::filesystem::path(home) / ".pg_service.conf");
    }
    const char* system = std::getenv("PGSYSCONFDIR");
    files.push_back(std::filesystem::path(system != nullptr ? system : QUORVEX_PG_SYSCONFDIR) /
                    "pg_service.conf");
    return files;
}

std::optional<std::filesystem::path> findServiceEntry(std::string_view name) {
    for (const auto& file : serviceFileSearchPath()) {
        if (fileHasSection(file, name)) return file;
    }
    return std::nullopt;
}

}  // namespace quorvex::community
