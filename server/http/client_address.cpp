/*
 * Decides which address a request is counted under, reading forwarded addresses only when the
 * connecting peer lies in a configured network. Addresses of both families become the same 16
 * bytes, so Cidr::Contains needs a single prefix comparison. TrustedProxies::Parse builds the list
 * of networks, Trusted tests one address against it, and Client applies that test to the peer and
 * then to each hop.
 */
#include "server/http/client_address.h"

#include <arpa/inet.h>

#include <cstring>

namespace ftserver {

namespace {

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool IsMappedV4(const std::array<uint8_t, 16>& a) {
    static const uint8_t prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    return std::memcmp(a.data(), prefix, 12) == 0;
}

}  // namespace

std::optional<std::array<uint8_t, 16>> ParseAddress(std::string_view text) {
    text = Trim(text);
    // "[v6]" and "[v6]:port" as some proxies write them; "v4:port" likewise.
    if (!text.empty() && text.front() == '[') {
        size_t close = text.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        // For "[::1]:80" close is 4, so three characters from index 1 give "::1"; whatever follows
        // the bracket is ignored.
        text = text.substr(1, close - 1);
    } else if (size_t colon = text.find(':'); colon != std::string_view::npos && text.find(':', colon + 1) == std::string_view::npos) {
        // Reached only with exactly one colon, which means a port; two or more colons mean IPv6,
        // and the text stays whole.
        text = text.substr(0, colon);
    }
    // 45 characters is the longest text form of an IPv6 address.
    if (text.empty() || text.size() > 45) return std::nullopt;
    // inet_pton needs a terminated string, which a view does not promise.
    const std::string s(text);
    std::array<uint8_t, 16> out{};
    in_addr v4{};
    if (inet_pton(AF_INET, s.c_str(), &v4) == 1) {
        out[10] = out[11] = 0xff;
        std::memcpy(out.data() + 12, &v4, 4);
        return out;
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, s.c_str(), &v6) == 1) {
        std::memcpy(out.data(), &v6, 16);
        return out;
    }
    return std::nullopt;
}

std::optional<Cidr> Cidr::Parse(std::string_view text) {
    text = Trim(text);
    size_t slash = text.find('/');
    const std::string host(text.substr(0, slash));
    // Only the bare forms: no brackets, no port.
    std::array<uint8_t, 16> address{};
    in_addr a4{};
    in6_addr a6{};
    const bool v4 = inet_pton(AF_INET, host.c_str(), &a4) == 1;
    if (v4) {
        address[10] = address[11] = 0xff;
        std::memcpy(address.data() + 12, &a4, 4);
    } else if (inet_pton(AF_INET6, host.c_str(), &a6) == 1) {
        std::memcpy(address.data(), &a6, 16);
    } else {
        return std::nullopt;
    }
    Cidr c;
    c.bytes = address;
    c.prefix = 128;
    if (slash != std::string_view::npos) {
        std::string_view bits = text.substr(slash + 1);
        // At most three digits keeps n at 999 or less, so the sum below cannot overflow.
        if (bits.empty() || bits.size() > 3) return std::nullopt;
        int n = 0;
        for (char ch : bits) {
            if (ch < '0' || ch > '9') return std::nullopt;
            n = n * 10 + (ch - '0');
        }
        if (n > (v4 ? 32 : 128)) return std::nullopt;
        // IPv4 sits in the last 4 of the 16 bytes, so its prefix moves up by 96: /8 is stored as
        // 104.
        c.prefix = v4 ? 96 + n : n;
    }
    // Host bits set ("10.1.2.3/8") are almost always a slip: refuse rather than guess.
    for (int bit = c.prefix; bit < 128; ++bit)
        if (c.bytes[bit / 8] & (0x80 >> (bit % 8))) return std::nullopt;
    return c;
}

bool Cidr::Contains(const std::array<uint8_t, 16>& a) const {
    // Whole bytes are compared first, then the bits left over. An IPv4 /12 is stored as 108: 13
    // full bytes, then 4 bits under mask 0xf0.
    int full = prefix / 8;
    if (std::memcmp(a.data(), bytes.data(), full) != 0) return false;
    // Also keeps a prefix of 128 from reading a[16], past the end.
    if (prefix % 8 == 0) return true;
    const uint8_t mask = static_cast<uint8_t>(0xff << (8 - prefix % 8));
    return (a[full] & mask) == (bytes[full] & mask);
}

std::optional<TrustedProxies> TrustedProxies::Parse(const std::vector<std::string>& cidrs, std::string& error) {
    TrustedProxies t;
    for (const std::string& text : cidrs) {
        auto c = Cidr::Parse(text);
        // The first bad entry fails the whole list, so no partly built set is returned.
        if (!c) {
            error = text + " is not an IPv4 or IPv6 network (ADDRESS or ADDRESS/BITS, host bits zero)";
            return std::nullopt;
        }
        t._nets.push_back(*c);
    }
    return t;
}

bool TrustedProxies::Trusted(std::string_view address) const {
    auto a = ParseAddress(address);
    if (!a) return false;
    for (const Cidr& c : _nets)
        if (c.Contains(*a)) return true;
    return false;
}

std::string TrustedProxies::Client(const std::string& peer, const std::vector<std::string_view>& forwardedFor) const {
    if (_nets.empty() || forwardedFor.empty() || !Trusted(peer)) return peer;
    std::vector<std::string_view> hops;
    for (std::string_view header : forwardedFor) {
        while (true) {
            size_t comma = header.find(',');
            // An empty entry, as in "a,,b", is kept as an empty hop; ParseAddress refuses it,
            // which ends the walk in Client.
            hops.push_back(Trim(header.substr(0, comma)));
            if (comma == std::string_view::npos) break;
            header.remove_prefix(comma + 1);
        }
    }
    std::string client = peer;
    // Each proxy appends on the right, so the nearest hop is read first. With hops A, B, P and
    // only P trusted, P is passed, B is returned and A is never looked at. If all hops are
    // trusted, the leftmost is returned.
    for (auto it = hops.rbegin(); it != hops.rend(); ++it) {
        auto a = ParseAddress(*it);
        if (!a) break;  // garbage: what is left of it was written by whoever sent the request
        // Written back in one form, so one client is one rate-limit key however a proxy spells it.
        char text[INET6_ADDRSTRLEN] = {};
        if (IsMappedV4(*a))
            inet_ntop(AF_INET, a->data() + 12, text, sizeof text);
        else
            inet_ntop(AF_INET6, a->data(), text, sizeof text);
        client = text;
        if (!Trusted(client)) break;
    }
    return client;
}

}  // namespace ftserver
