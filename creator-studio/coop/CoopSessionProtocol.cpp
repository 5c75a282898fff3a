/*
 * Converts hellos to and from bytes and decides, without touching a socket, which connections of a
 * session may live. The roster moves an incoming connection from awaiting its hello, through
 * asking the owner, to established; an outgoing one goes from awaiting the accept straight to
 * established. Each hello or answer returns an Action that the session has to carry out. The
 * roster changes its own entries before returning, so a connection it drops is already forgotten
 * when the session closes it.
 */
#include "coop/CoopSessionProtocol.h"

#include <algorithm>

namespace quorvex::coop {

namespace {

// Length of the longest prefix of at most `limit` bytes that does not split a UTF-8 sequence.
std::size_t utf8Prefix(const std::string& s, std::size_t limit) {
    // Past this line s[limit] exists. It is the first byte to be cut off, and if it is a
    // continuation byte the cut would split a character. With limit 80 and a three-byte character
    // at bytes 79 to 81, n steps back from 80 to 79 and the whole character is left out.
    if (s.size() <= limit) return s.size();
    std::size_t n = limit;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return n;
}

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or code points past
// U+10FFFF).
bool isUtf8(std::span<const std::uint8_t> s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const std::uint8_t b = s[i];
        std::size_t need = 0;
        // The range allowed for the second byte. Narrowing it after E0 and F0 excludes overlong
        // forms, after ED the surrogates, and after F4 anything above U+10FFFF, which is F4 8F BF
        // BF. Lead bytes C0 and C1 could only start overlong forms and fall through to the
        // rejection.
        std::uint8_t lo = 0x80, hi = 0xBF;
        if (b < 0x80) {
            ++i;
            continue;
        } else if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        } else {
            return false;
        }
        // Must come before the reads below. A text ending in E2 82 has 2 bytes left and needs 2
        // after the lead, so it is refused as cut short.
        if (s.size() - i <= need) return false;
        if (s[i + 1] < lo || s[i + 1] > hi) return false;
        for (std::size_t k = 2; k <= need; ++k)
            if ((s[i + k] & 0xC0) != 0x80) return false;
        i += need + 1;
    }
    return true;
}

}  // namespace

std::vector<std::uint8_t> CoopSessionHello::encode() const {
    const std::size_t nameBytes = utf8Prefix(identity.displayName, maxNameBytes);
    std::vector<std::uint8_t> out;
    // 14 is 4 bytes of magic, 1 of kind, 8 of id and 1 of name length. The name is at most 80
    // bytes, so its length fits that single byte.
    out.reserve(14 + nameBytes);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(magic >> (8 * i)));
    out.push_back(static_cast<std::uint8_t>(kind));
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<std::uint8_t>(identity.uniqueId >> (8 * i)));
    out.push_back(static_cast<std::uint8_t>(nameBytes));
    out.insert(out.end(), identity.displayName.begin(),
               identity.displayName.begin() + static_cast<std::ptrdiff_t>(nameBytes));
    return out;
}

std::optional<CoopSessionHello> CoopSessionHello::decode(
    std::span<const std::uint8_t> bytes) noexcept {
    if (bytes.size() < 14) return std::nullopt;
    std::uint32_t m = 0;
    for (int i = 0; i < 4; ++i) m |= std::uint32_t{bytes[static_cast<std::size_t>(i)]} << (8 * i);
    if (m != magic) return std::nullopt;
    const std::uint8_t kind = bytes[4];
    if (kind != static_cast<std::uint8_t>(Kind::invite) &&
        kind != static_cast<std::uint8_t>(Kind::accept))
        return std::nullopt;
    std::uint64_t id = 0;
    for (int i = 0; i < 8; ++i)
        id |= std::uint64_t{bytes[5 + static_cast<std::size_t>(i)]} << (8 * i);
    const std::size_t nameBytes = bytes[13];
    // The size must match exactly, so trailing bytes are refused as well as missing ones. An empty
    // name is valid and makes a hello of 14 bytes.
    if (nameBytes > maxNameBytes || bytes.size() != 14 + nameBytes || id == 0 ||
        !isUtf8(bytes.subspan(14)))
        return std::nullopt;
    CoopSessionHello hello;
    hello.kind = static_cast<Kind>(kind);
    hello.identity.uniqueId = id;
    // Copying the name may allocate and throw, which would end the program if it left this
    // noexcept function.
    try {
        hello.identity.displayName.assign(reinterpret_cast<const char*>(bytes.data()) + 14,
                                          nameBytes);
    } catch (...) {
        return std::nullopt;
    }
    return hello;
}

bool CoopConnectionRoster::wantsConnectionTo(std::uint64_t remoteId) const {
    // Key 0 excludes nothing here, since the session numbers its connections from 1.
    return remoteId != localId_ && findById(remoteId, 0) == nullptr;
}

void CoopConnectionRoster::outgoingStarted(CoopConnectionKey key, std::uint64_t remoteId) {
    Entry entry;
    entry.outgoing = true;
    entry.state = State::awaitingAccept;
    entry.identity.uniqueId = remoteId;
    entries_[key] = entry;
}

void CoopConnectionRoster::incomingConnected(CoopConnectionKey key) { entries_[key] = Entry{}; }

CoopConnectionRoster::Action CoopConnectionRoster::onHello(CoopConnectionKey key,
                                                           const CoopSessionHello& hello) {
    const auto it = entries_.find(key);
    if (it == entries_.end()) return {};
    Entry& entry = it->second;
    const std::uint64_t id = hello.identity.uniqueId;

    if (entry.outgoing) {
        // An outgoing connection accepts one hello only, the accept from the very id that was
        // invited. A different player answering at that address is refused.
        if (entry.state != State::awaitingAccept || hello.kind != CoopSessionHello::Kind::accept ||
            id != entry.identity.uniqueId)
            return drop(key, CoopDisconnectReason::protocol);
        if (findById(id, key)) return drop(key, CoopDisconnectReason::duplicate);
        if (establishedCount() >= maxPeers_) return drop(key, CoopDisconnectReason::full);
        return establish(key, hello.identity);
    }

    if (entry.state != State::awaitingHello || hello.kind != CoopSessionHello::Kind::invite)
        return drop(key, CoopDisconnectReason::protocol);
    if (id == localId_) return drop(key, CoopDisconnectReason::duplicate);
    Action action{Action::Kind::ask, CoopDisconnectReason::left, std::nullopt};
    if (const auto* other = findById(id, key)) {
        // Only our own pending invitation to the same peer can give way, and only to a smaller id.
        const bool crossing =
            other->second.outgoing && other->second.state == State::awaitingAccept;
        // Both sides must reach the same choice on their own. With ids 5 and 9, player 5 sees 5 <
        // 9 and drops the incoming connection, while player 9 gives up its own invitation and goes
        // on with the one from 5.
        if (!crossing || localId_ < id) return drop(key, CoopDisconnectReason::duplicate);
        // The key is copied first because other points into the map and dangles after the erase.
        // The entry reference stays valid, as erasing from a std::map affects only the erased
        // element.
        action.dropAlso = other->first;
        entries_.erase(other->first);
    }
    if (establishedCount() >= maxPeers_) {
        // drop() returns an action without dropAlso, so it is carried over; otherwise the session
        // would never close the crossing connection that the roster has just forgotten.
        Action full = drop(key, CoopDisconnectReason::full);
        full.dropAlso = action.dropAlso;
        return full;
    }
    entry.state = State::asking;
    entry.identity = hello.identity;
    return action;
}

CoopConnectionRoster::Action CoopConnectionRoster::onAnswer(CoopConnectionKey key, bool accept) {
    const auto it = entries_.find(key);
    // An answer may come after the connection closed or expired, and then has no effect.
    if (it == entries_.end() || it->second.state != State::asking) return {};
    if (!accept) return drop(key, CoopDisconnectReason::declined);
    if (findById(it->second.identity.uniqueId, key))
        return drop(key, CoopDisconnectReason::duplicate);
    // Counted again because others may have been established while the owner was deciding. With a
    // limit of 3, two established and two being asked, the first accept fills the room and the
    // second gets full.
    if (establishedCount() >= maxPeers_) return drop(key, CoopDisconnectReason::full);
    return establish(key, it->second.identity);
}

bool CoopConnectionRoster::onClosed(CoopConnectionKey key) {
    const auto it = entries_.find(key);
    if (it == entries_.end()) return false;
    const bool wasEstablished = it->second.state == State::established;
    entries_.erase(it);
    return wasEstablished;
}

bool CoopConnectionRoster::isEstablished(CoopConnectionKey key) const {
    const auto it = entries_.find(key);
    return it != entries_.end() && it->second.state == State::established;
}

bool CoopConnectionRoster::isOutgoing(CoopConnectionKey key) const {
    const auto it = entries_.find(key);
    return it != entries_.end() && it->second.outgoing;
}

std::optional<CoopPeerIdentity> CoopConnectionRoster::identityOf(CoopConnectionKey key) const {
    const auto it = entries_.find(key);
    // For an outgoing connection still awaiting its accept, the result holds the id but an empty
    // name.
    if (it == entries_.end() || it->second.state == State::awaitingHello) return std::nullopt;
    return it->second.identity;
}

std::vector<CoopConnectedPeer> CoopConnectionRoster::established() const {
    std::vector<std::pair<std::uint64_t, CoopConnectedPeer>> ordered;
    for (const auto& [key, entry] : entries_)
        if (entry.state == State::established)
            ordered.push_back({entry.order, CoopConnectedPeer{key, entry.identity}});
    // The map is ordered by key, which is when a connection began, not when it was established. If
    // key 2 is established before key 1, their orders are 0 and 1 and key 2 comes first.
    std::sort(ordered.begin(), ordered.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<CoopConnectedPeer> peers;
    for (auto& [order, peer] : ordered) peers.push_back(std::move(peer));
    return peers;
}

CoopConnectionRoster::Action CoopConnectionRoster::drop(CoopConnectionKey key,
                                                        CoopDisconnectReason reason) {
    entries_.erase(key);
    return {Action::Kind::drop, reason, std::nullopt};
}

CoopConnectionRoster::Action CoopConnectionRoster::establish(CoopConnectionKey key,
                                                             const CoopPeerIdentity& identity) {
    Entry& entry = entries_.at(key);
    entry.state = State::established;
    entry.identity = identity;
    entry.order = nextOrder_++;
    return {Action::Kind::establish, CoopDisconnectReason::left, std::nullopt};
}

std::size_t CoopConnectionRoster::establishedCount() const {
    return static_cast<std::size_t>(
        std::count_if(entries_.begin(), entries_.end(),
                      [](const auto& e) { return e.second.state == State::established; }));
}

const std::pair<const CoopConnectionKey, CoopConnectionRoster::Entry>*
CoopConnectionRoster::findById(std::uint64_t id, CoopConnectionKey except) const {
    for (const auto& entry : entries_) {
        if (entry.first == except) continue;
        // An incoming connection has no id until its hello arrives, so its placeholder 0 must not
        // be compared.
        const bool idKnown = entry.second.outgoing || entry.second.state != State::awaitingHello;
        if (idKnown && entry.second.identity.uniqueId == id) return &entry;
    }
    return nullptr;
}

}  // namespace quorvex::coop
