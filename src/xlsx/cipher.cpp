#include "cipher.h"

#include <nettle/aes.h>
#include <nettle/cbc.h>
#include <nettle/hmac.h>
#include <nettle/nettle-meta.h>

#include <memory>
#include <stdexcept>

namespace xlsx {

namespace {

constexpr char kDefaultPassword[] = "VelvetSweatshop";

// A hash's running state, in memory aligned for any of nettle's contexts.
struct State {
    explicit State(const nettle_hash& meta)
        : bytes(std::make_unique<std::max_align_t[]>(meta.context_size / sizeof(std::max_align_t) +
                                                     1)) {}
    void* get() { return bytes.get(); }
    std::unique_ptr<std::max_align_t[]> bytes;
};

}  // namespace

const Hash* Hash::by_name(std::string_view name) {
    static const Hash sha1(nettle_sha1), sha256(nettle_sha256), sha384(nettle_sha384),
        sha512(nettle_sha512);
    if (name == "SHA1" || name == "SHA-1") return &sha1;
    if (name == "SHA256") return &sha256;
    if (name == "SHA384") return &sha384;
    if (name == "SHA512") return &sha512;
    return nullptr;
}

const Hash& Hash::sha1() {
    return *by_name("SHA1");
}

std::size_t Hash::size() const {
    return meta_.digest_size;
}

Bytes Hash::digest(std::initializer_list<std::span<const std::uint8_t>> parts) const {
    State state(meta_);
    meta_.init(state.get());
    for (const auto& part : parts) meta_.update(state.get(), part.size(), part.data());
    Bytes out(meta_.digest_size);
    meta_.digest(state.get(), out.size(), out.data());
    return out;
}

Bytes Hash::spin(std::span<const std::uint8_t> salt, std::span<const std::uint8_t> password,
                 std::uint32_t spins) const {
    State state(meta_);
    Bytes h = digest({salt, password});
    for (std::uint32_t i = 0; i < spins; ++i) {
        const auto iterator = le32(i);
        meta_.init(state.get());
        meta_.update(state.get(), iterator.size(), iterator.data());
        meta_.update(state.get(), h.size(), h.data());
        meta_.digest(state.get(), h.size(), h.data());
    }
    return h;
}

Bytes Hash::hmac(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data) const {
    State outer(meta_), inner(meta_), state(meta_);
    hmac_set_key(outer.get(), inner.get(), state.get(), &meta_, key.size(), key.data());
    hmac_update(state.get(), &meta_, data.size(), data.data());
    Bytes out(meta_.digest_size);
    hmac_digest(outer.get(), inner.get(), state.get(), &meta_, out.size(), out.data());
    return out;
}

Aes::Aes(std::span<const std::uint8_t> key) {
    switch (key.size()) {
        case 16:
            meta_ = &nettle_aes128;
            break;
        case 24:
            meta_ = &nettle_aes192;
            break;
        case 32:
            meta_ = &nettle_aes256;
            break;
        default:
            throw std::invalid_argument("an AES key has 16, 24 or 32 bytes");
    }
    static_assert(sizeof(aes256_ctx) <= sizeof(context_));
    meta_->set_decrypt_key(context_, key.data());
}

void Aes::decrypt_ecb(std::span<const std::uint8_t> in, std::uint8_t* out) const {
    meta_->decrypt(context_, in.size(), out, in.data());
}

void Aes::decrypt_cbc(std::span<const std::uint8_t> iv, std::span<const std::uint8_t> in,
                      std::uint8_t* out) const {
    std::uint8_t chain[AES_BLOCK_SIZE];
    std::copy(iv.begin(), iv.begin() + AES_BLOCK_SIZE, chain);
    cbc_decrypt(context_, meta_->decrypt, AES_BLOCK_SIZE, chain, in.size(), out, in.data());
}

Bytes fit(Bytes bytes, std::size_t size) {
    bytes.resize(size, 0x36);
    return bytes;
}

std::array<std::uint8_t, 4> le32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

std::span<const std::uint8_t> default_password() {
    static const Bytes utf16le = [] {
        Bytes out;
        for (const char* c = kDefaultPassword; *c; ++c) {
            out.push_back(static_cast<std::uint8_t>(*c));
            out.push_back(0);
        }
        return out;
    }();
    return utf16le;
}

}  // namespace xlsx
