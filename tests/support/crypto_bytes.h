#pragma once

// Small pieces the test writers' encryption shares: nettle's hashes over byte lists, the
// password as key derivations hash it, and made-up salts.

#include <nettle/nettle-meta.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport::crypto {

using Bytes = std::vector<std::uint8_t>;

inline Bytes digest(const nettle_hash& h, const std::vector<Bytes>& parts) {
    std::vector<std::max_align_t> ctx(h.context_size / sizeof(std::max_align_t) + 1);
    h.init(ctx.data());
    for (const Bytes& p : parts) h.update(ctx.data(), p.size(), p.data());
    Bytes out(h.digest_size);
    h.digest(ctx.data(), out.size(), out.data());
    return out;
}

inline Bytes utf16le(const std::string& ascii) {
    Bytes out;
    for (char c : ascii) {
        out.push_back(static_cast<std::uint8_t>(c));
        out.push_back(0);
    }
    return out;
}

inline Bytes le32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

// n bytes that look random enough for a salt or a key.
inline Bytes filled(std::size_t n, std::uint8_t seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + 31 * i);
    return b;
}

}  // namespace testsupport::crypto
