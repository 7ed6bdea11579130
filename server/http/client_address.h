#pragma once
// Who a request comes from. Behind a load balancer every peer is the balancer, so the
// client's address is read from X-Forwarded-For, but only when the peer is one of the
// operator's trusted proxies: anyone else could write any address there.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ftserver {

/// An IPv4 or IPv6 network ("10.0.0.0/8", "2001:db8::/32"; a bare address is one host).
struct Cidr {
    std::array<uint8_t, 16> bytes{};  // IPv4 as IPv4-mapped IPv6
    int prefix = 128;
    static std::optional<Cidr> Parse(std::string_view text);
    bool Contains(const std::array<uint8_t, 16>& address) const;
};

/// An address as 16 bytes (IPv4 mapped), or nullopt when `text` is none.
std::optional<std::array<uint8_t, 16>> ParseAddress(std::string_view text);

class TrustedProxies {
public:
    TrustedProxies() = default;
    /// Null (and which one) when any entry is not a network.
    static std::optional<TrustedProxies> Parse(const std::vector<std::string>& cidrs, std::string& error);
    bool empty() const { return _nets.empty(); }
    bool Trusted(std::string_view address) const;
    /// The client's address: `peer` itself unless it is trusted; then, walking the
    /// X-Forwarded-For lists (in header order) from the right, the first address that
    /// is not a trusted proxy. An entry that is not an address ends the walk at the
    /// last hop that was read safely.
    std::string Client(const std::string& peer, const std::vector<std::string_view>& forwardedFor) const;

private:
    std::vector<Cidr> _nets;
};

}  // namespace ftserver
