#pragma once

// The hashes and the block cipher of encrypted packages, from nettle, in the shapes the
// encryption formats use them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

struct nettle_hash;
struct nettle_cipher;

namespace xlsx {

using Bytes = std::vector<std::uint8_t>;

// SHA-1, SHA-256, SHA-384 or SHA-512, picked by the name an encryption descriptor gives.
class Hash {
  public:
    // nullptr for a name that is none of these.
    static const Hash* by_name(std::string_view name);
    static const Hash& sha1();

    std::size_t size() const;
    Bytes digest(std::initializer_list<std::span<const std::uint8_t>> parts) const;
    // H(salt + password), then `spins` times H(iterator + previous hash).
    Bytes spin(std::span<const std::uint8_t> salt, std::span<const std::uint8_t> password,
               std::uint32_t spins) const;
    Bytes hmac(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data) const;

    explicit Hash(const nettle_hash& meta) : meta_(meta) {}

  private:
    const nettle_hash& meta_;
};

// AES-128, -192 or -256 decryption with the key given (16, 24 or 32 bytes).
class Aes {
  public:
    explicit Aes(std::span<const std::uint8_t> key);
    // Whole blocks only: the length must be a multiple of 16. In place is allowed.
    void decrypt_ecb(std::span<const std::uint8_t> in, std::uint8_t* out) const;
    void decrypt_cbc(std::span<const std::uint8_t> iv, std::span<const std::uint8_t> in,
                     std::uint8_t* out) const;

  private:
    const nettle_cipher* meta_;
    alignas(16) std::uint8_t context_[512];
};

// `bytes` cut or padded with 0x36 to `size`, as keys and initialisation vectors are.
Bytes fit(Bytes bytes, std::size_t size);

std::array<std::uint8_t, 4> le32(std::uint32_t v);

// The default password as the key derivations hash it: UTF-16LE, no terminator.
std::span<const std::uint8_t> default_password();

}  // namespace xlsx
