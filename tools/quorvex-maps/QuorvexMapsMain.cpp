// quorvex-maps: the community map store from the command line.
//   quorvex-maps list               every map the store lists, one compact JSON line each
//   quorvex-maps publish MAP.json   save into the vault and upload; waits for the outcome
//   quorvex-maps init-schema        apply the community schema to the account's database
// Exit status: 0 on success, 1 on failure (the reason on standard error), 2 on a usage error.
#include <sys/stat.h>

#include <QCoreApplication>
#include <QObject>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "community/CommunityAccount.h"
#include "community/CommunityClient.h"
#include "maps/KytCloudKitUGCBrowserStoreV1175.h"

namespace {

using Store = KytCloudKitUGCBrowserStoreV1175;
using Record = KytUGCRaidMapRecordV1175;

constexpr std::string_view usage =
    "usage: quorvex-maps list\n"
    "       quorvex-maps publish MAP.json\n"
    "       quorvex-maps init-schema\n"
    "\n"
    "The account is the libpq service entry \"quorvex-community\" (pg_service.conf, password in\n"
    ".pgpass); the vault is QuorvexKyt/UGCBlueprints in the user's data folder.\n";

int fail(const std::string& message) {
    std::cerr << "quorvex-maps: " << message << '\n';
    return 1;
}

// Writes each map as it is encoded and stops at the first one that throws, so lines already
// printed may precede a failure; the exit status tells whether the list is complete.
int list() {
    Store store;
    for (const auto& map : store.maps()) {
        try {
            std::cout << map.encodedJSON(false) << '\n';
        } catch (const std::exception& error) {
            return fail("map \"" + map.id + "\" cannot be written as JSON: " + error.what());
        }
    }
    // Flushes before testing the stream, because a write error such as a full disk may only appear
    // once the buffered text goes out.
    std::cout.flush();
    return std::cout ? 0 : fail("cannot write the list to standard output");
}

// The file's map, or a message saying why there is none.
std::variant<Record, std::string> readMap(const std::string& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return file + ": no such file";
    if (!S_ISREG(info.st_mode)) return file + ": not a regular file";
    // The size is checked before the buffer is allocated, so an oversized file is refused without
    // being read into memory.
    if (static_cast<std::uint64_t>(info.st_size) > Record::maxEncodedBytes) {
        return file + ": larger than a raid map may be (" +
               std::to_string(Record::maxEncodedBytes) + " bytes)";
    }
    std::ifstream stream(file, std::ios::binary);
    std::string text(static_cast<std::size_t>(info.st_size), '\0');
    stream.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A file that shrank since stat makes the read fall short and sets the fail bit; one that grew
    // leaves a byte for peek to find. An empty file passes both tests and is left for decodeJSON
    // to judge.
    if (!stream || stream.peek() != std::char_traits<char>::eof()) {
        return file + ": cannot be read (or changed while being read)";
    }
    auto map = Record::decodeJSON(text);
    if (!map) {
        return file + ": not a raid map (a JSON object with every map key, valid UTF-8, at most " +
               std::to_string(Record::maxEncodedBytes) + " bytes)";
    }
    return std::move(*map);
}

// Judges the outcome by the store's status message: as long as it equals the syncing text the
// upload is still running, and whatever replaces that text is the result.
int publish(int argc, char** argv, const std::string& file) {
    auto read = readMap(file);
    if (auto* message = std::get_if<std::string>(&read)) return fail(*message);
    const Record map = std::get<Record>(std::move(read));

    // Qt needs the application object before an event loop can run. Being declared before the
    // store, it is also destroyed after it.
    QCoreApplication app(argc, argv);
    Store store;
    const QString syncing = Store::syncingMessage(map.title);
    // Connected before publishRaidMap so that no change of message is missed.
    QObject::connect(&store, &Store::statusMessageChanged, &app, [&] {
        if (store.statusMessage() != syncing) app.quit();
    });
    store.publishRaidMap(map);
    // A quit() issued before exec() has no effect, so a publish that already ended inside the call
    // must not enter the loop; it would wait for a change that has already happened.
    if (store.statusMessage() == syncing) app.exec();

    const std::string message = store.statusMessage().toStdString();
    // Only the synced message counts as success. A map that was merely kept in the local vault
    // still ends with status 1 and its message on standard error.
    if (store.statusMessage() == Store::syncedMessage(map.title)) {
        std::cout << message << '\n';
        return 0;
    }
    std::cerr << message << '\n';
    return 1;
}

int initSchema() {
    const auto applied = quorvex::community::applySchema();
    if (applied.outcome != quorvex::community::Outcome::done) {
        return fail("the schema was not applied (" +
                    std::string(quorvex::community::outcomeName(applied.outcome)) +
                    "): " + applied.detail);
    }
    std::cout << "Schema applied to the " << quorvex::community::serviceName << " database.\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Leaves out the program name, so "publish MAP.json" gives exactly two entries; the views
    // point into argv, which outlives them.
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::cout << usage;
        return 0;
    }
    if (args.size() == 1 && args[0] == "list") return list();
    if (args.size() == 2 && args[0] == "publish") return publish(argc, argv, std::string(args[1]));
    if (args.size() == 1 && args[0] == "init-schema") return initSchema();
    // Reached for an unknown command and for a known one with the wrong number of arguments, such
    // as "list extra".
    std::cerr << usage;
    return 2;
}
