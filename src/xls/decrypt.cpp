#include "decrypt.h"

#include <nettle/arcfour.h>
#include <nettle/md5.h>
#include <nettle/nettle-meta.h>
#include <nettle/sha1.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "biff.h"
#include "record_stream.h"
#include "sheet/format_error.h"

namespace xls {

namespace {

constexpr char kDefaultPassword[] = "VelvetSweatshop";
constexpr std::size_t kPasswordLength = sizeof kDefaultPassword - 1;
// RC4 is keyed afresh for every 1024 bytes of the stream.
constexpr std::uint64_t kRc4Block = 1024;

using Md5 = std::array<std::uint8_t, MD5_DIGEST_SIZE>;
using Sha1 = std::array<std::uint8_t, SHA1_DIGEST_SIZE>;

// The password as the key derivations hash it: UTF-16LE, no terminator.
std::array<std::uint8_t, 2 * kPasswordLength> password_utf16le() {
    std::array<std::uint8_t, 2 * kPasswordLength> out{};
    for (std::size_t i = 0; i < kPasswordLength; ++i)
        out[2 * i] = static_cast<std::uint8_t>(kDefaultPassword[i]);
    return out;
}

std::array<std::uint8_t, 4> le32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

[[noreturn]] void refuse_password() {
    sheet::fail(sheet::ErrorKind::Encrypted,
                "the workbook is encrypted (password-protected) and cannot be read");
}

// Records that are never ciphered, though the cipher's position moves on over them.
bool stays_clear(std::uint16_t type) {
    switch (type) {
        case rec::kBof:
        case rec::kFilePass:
        case rec::kUsrExcl:
        case rec::kFileLock:
        case rec::kInterfaceHdr:
        case rec::kRrdInfo:
        case rec::kRrdHead:
            return true;
        default:
            return false;
    }
}

// Calls decipher(offset, bytes, length, record_length) for every ciphered run of record data
// after `from`. A record that runs past the stream ends the walk; the reader refuses it later.
template <class Decipher>
void each_ciphered_run(std::span<std::uint8_t> stream, std::uint64_t from, Decipher&& decipher) {
    std::uint64_t pos = from;
    while (pos <= stream.size() && stream.size() - pos >= 4) {
        const std::uint8_t* header = stream.data() + pos;
        const std::uint16_t type = static_cast<std::uint16_t>(header[0] | (header[1] << 8));
        const std::size_t length = static_cast<std::size_t>(header[2] | (header[3] << 8));
        const std::uint64_t data = pos + 4;
        if (stream.size() - data < length) return;
        if (!stays_clear(type)) {
            // A sheet's stream position in BOUNDSHEET stays readable without the password.
            const std::size_t clear =
                type == rec::kBoundSheet ? std::min<std::size_t>(4, length) : 0;
            if (length > clear)
                decipher(data + clear, stream.data() + data + clear, length - clear, length);
        }
        pos = data + length;
    }
}

// RC4 over stream offsets: the key of block n deciphers the bytes from n * 1024 on, and the
// bytes left in clear text still use up key stream.
template <class KeyOf>
class Rc4Stream {
  public:
    explicit Rc4Stream(KeyOf key_of) : key_of_(key_of) {}

    void decipher(std::uint64_t offset, std::uint8_t* bytes, std::size_t n) {
        while (n > 0) {
            const std::uint64_t block = offset / kRc4Block;
            if (!keyed_ || block != block_ || at_ > offset) start_block(block);
            while (at_ < offset) {
                const std::size_t skip =
                    static_cast<std::size_t>(std::min<std::uint64_t>(offset - at_, kRc4Block));
                arcfour_crypt(&ctx_, skip, scratch_, scratch_);
                at_ += skip;
            }
            const std::size_t take = static_cast<std::size_t>(
                std::min<std::uint64_t>(n, (block + 1) * kRc4Block - offset));
            arcfour_crypt(&ctx_, take, bytes, bytes);
            offset += take;
            bytes += take;
            n -= take;
            at_ = offset;
        }
    }

  private:
    void start_block(std::uint64_t block) {
        const auto key = key_of_(static_cast<std::uint32_t>(block));
        arcfour_set_key(&ctx_, key.size(), key.data());
        keyed_ = true;
        block_ = block;
        at_ = block * kRc4Block;
    }

    KeyOf key_of_;
    arcfour_ctx ctx_{};
    std::uint8_t scratch_[kRc4Block]{};  // key stream that falls on clear bytes
    bool keyed_ = false;
    std::uint64_t block_ = 0;
    std::uint64_t at_ = 0;  // the stream offset the key stream stands at
};

// The verifier deciphered with block 0's key, then its hash: the password opens the workbook
// when the hash is the verifier's.
template <class KeyOf, class Hash>
bool verifier_matches(KeyOf& key_of, std::span<const std::uint8_t> ciphered, std::size_t hash_size,
                      Hash&& hash) {
    const auto key = key_of(0);
    arcfour_ctx ctx;
    arcfour_set_key(&ctx, key.size(), key.data());
    std::array<std::uint8_t, 16 + SHA1_DIGEST_SIZE> plain{};
    arcfour_crypt(&ctx, 16 + hash_size, plain.data(), ciphered.data());
    const auto expected = hash(std::span<const std::uint8_t>(plain.data(), 16));
    return std::memcmp(expected.data(), plain.data() + 16, hash_size) == 0;
}

template <class Digest>
Digest hash(const nettle_hash& h, std::initializer_list<std::span<const std::uint8_t>> parts) {
    union {
        md5_ctx md5;
        sha1_ctx sha1;
    } state;
    h.init(&state);
    for (const auto& part : parts) h.update(&state, part.size(), part.data());
    Digest out;
    h.digest(&state, out.size(), out.data());
    return out;
}

Md5 md5(std::initializer_list<std::span<const std::uint8_t>> parts) {
    return hash<Md5>(nettle_md5, parts);
}

Sha1 sha1(std::initializer_list<std::span<const std::uint8_t>> parts) {
    return hash<Sha1>(nettle_sha1, parts);
}

// RC4 with MD5 key derivation (header version 1.1): salt, verifier and its hash, 16 bytes each.
void decrypt_rc4(std::span<std::uint8_t> stream, std::span<const std::uint8_t> header,
                 std::uint64_t after) {
    need(header, 48, "FILEPASS");
    const auto salt = header.subspan(0, 16);
    const auto password = password_utf16le();
    const Md5 h0 = md5({password});
    std::array<std::uint8_t, 16 * 21> spread;
    for (std::size_t i = 0; i < 16; ++i) {
        std::memcpy(spread.data() + 21 * i, h0.data(), 5);
        std::memcpy(spread.data() + 21 * i + 5, salt.data(), 16);
    }
    const Md5 h1 = md5({spread});
    auto key_of = [h1](std::uint32_t block) {
        return md5({std::span<const std::uint8_t>(h1.data(), 5), le32(block)});
    };
    if (!verifier_matches(key_of, header.subspan(16, 32), MD5_DIGEST_SIZE,
                          [](std::span<const std::uint8_t> v) { return md5({v}); }))
        refuse_password();
    Rc4Stream<decltype(key_of)> rc4(key_of);
    each_ciphered_run(stream, after,
                      [&](std::uint64_t offset, std::uint8_t* bytes, std::size_t n, std::size_t) {
                          rc4.decipher(offset, bytes, n);
                      });
}

// RC4 CryptoAPI (header versions 2.2, 3.2, 4.2): SHA-1 key derivation, keys of 40 to 128 bits.
void decrypt_rc4_cryptoapi(std::span<std::uint8_t> stream, std::span<const std::uint8_t> info,
                           std::uint64_t after) {
    // Flags, header size, the header (at least its eight fixed fields), the verifier.
    need(info, 8, "FILEPASS");
    const std::uint32_t header_size = get_u32(info, 4);
    constexpr std::size_t kVerifierSize = 4 + 16 + 16 + 4 + SHA1_DIGEST_SIZE;
    if (header_size < 32 || header_size > info.size() - 8 ||
        info.size() - 8 - header_size < kVerifierSize)
        sheet::fail("the FILEPASS record's encryption header of " + std::to_string(header_size) +
                    " bytes does not fit its record of " + std::to_string(info.size() + 6) +
                    " bytes");
    const auto header = info.subspan(8, header_size);
    const std::uint32_t flags = get_u32(header, 0);
    const std::uint32_t cipher = get_u32(header, 8);
    const std::uint32_t hash = get_u32(header, 12);
    std::uint32_t key_bits = get_u32(header, 16);
    constexpr std::uint32_t kAesFlag = 0x20, kRc4 = 0x6801, kSha1 = 0x8004;
    if ((flags & kAesFlag) != 0 || (cipher != 0 && cipher != kRc4) || (hash != 0 && hash != kSha1))
        sheet::fail(sheet::ErrorKind::Unsupported,
                    "the workbook is encrypted with a cipher or hash other than RC4 and SHA-1, "
                    "which is not read");
    if (key_bits == 0) key_bits = 40;
    if (key_bits < 40 || key_bits > 128 || key_bits % 8 != 0)
        sheet::fail("the FILEPASS record states an RC4 key of " + std::to_string(key_bits) +
                    " bits (40 to 128 in steps of 8)");
    const auto verifier = info.subspan(8 + header_size, kVerifierSize);
    if (get_u32(verifier, 0) != 16 || get_u32(verifier, 36) != SHA1_DIGEST_SIZE)
        sheet::fail("the FILEPASS record's salt or verifier hash has a wrong size");
    const auto salt = verifier.subspan(4, 16);
    const auto password = password_utf16le();
    const Sha1 h0 = sha1({salt, password});
    auto key_of = [h0, key_bits](std::uint32_t block) {
        const Sha1 h = sha1({h0, le32(block)});
        // A 40-bit key is used as 128 bits whose last 88 are zero.
        std::vector<std::uint8_t> key(key_bits == 40 ? 16 : key_bits / 8, 0);
        std::memcpy(key.data(), h.data(), key_bits / 8);
        return key;
    };
    std::array<std::uint8_t, 16 + SHA1_DIGEST_SIZE> ciphered;
    std::memcpy(ciphered.data(), verifier.data() + 20, 16);
    std::memcpy(ciphered.data() + 16, verifier.data() + 40, SHA1_DIGEST_SIZE);
    if (!verifier_matches(key_of, ciphered, SHA1_DIGEST_SIZE,
                          [](std::span<const std::uint8_t> v) { return sha1({v}); }))
        refuse_password();
    Rc4Stream<decltype(key_of)> rc4(key_of);
    each_ciphered_run(stream, after,
                      [&](std::uint64_t offset, std::uint8_t* bytes, std::size_t n, std::size_t) {
                          rc4.decipher(offset, bytes, n);
                      });
}

// XOR obfuscation, method 1: a 16-byte array made from the password and a key derived from it.
constexpr std::uint16_t kInitialCode[] = {0xE1F0, 0x1D0F, 0xCC9C, 0x84C0, 0x110C,
                                          0x0E10, 0xF1CE, 0x313E, 0x1872, 0xE139,
                                          0xD40F, 0x84F9, 0x280C, 0xA96A, 0x4EC3};
constexpr std::uint16_t kXorMatrix[] = {
    0xAEFC, 0x4DD9, 0x9BB2, 0x2745, 0x4E8A, 0x9D14, 0x2A09, 0x7B61, 0xF6C2, 0xFDA5, 0xEB6B, 0xC6F7,
    0x9DCF, 0x2BBF, 0x4563, 0x8AC6, 0x05AD, 0x0B5A, 0x16B4, 0x2D68, 0x5AD0, 0x0375, 0x06EA, 0x0DD4,
    0x1BA8, 0x3750, 0x6EA0, 0xDD40, 0xD849, 0xA0B3, 0x5147, 0xA28E, 0x553D, 0xAA7A, 0x44D5, 0x6F45,
    0xDE8A, 0xAD35, 0x4A4B, 0x9496, 0x390D, 0x721A, 0xEB23, 0xC667, 0x9CEF, 0x29FF, 0x53FE, 0xA7FC,
    0x5FD9, 0x47D3, 0x8FA6, 0x0F6D, 0x1EDA, 0x3DB4, 0x7B68, 0xF6D0, 0xB861, 0x60E3, 0xC1C6, 0x93AD,
    0x377B, 0x6EF6, 0xDDEC, 0x45A0, 0x8B40, 0x06A1, 0x0D42, 0x1A84, 0x3508, 0x6A10, 0xAA51, 0x4483,
    0x8906, 0x022D, 0x045A, 0x08B4, 0x1168, 0x76B4, 0xED68, 0xCAF1, 0x85C3, 0x1BA7, 0x374E, 0x6E9C,
    0x3730, 0x6E60, 0xDCC0, 0xA9A1, 0x4363, 0x86C6, 0x1DAD, 0x3331, 0x6662, 0xCCC4, 0x89A9, 0x0373,
    0x06E6, 0x0DCC, 0x1021, 0x2042, 0x4084, 0x8108, 0x1231, 0x2462, 0x48C4};
constexpr std::uint8_t kPad[] = {0xBB, 0xFF, 0xFF, 0xBA, 0xFF, 0xFF, 0xB9, 0x80,
                                 0x00, 0xBE, 0x0F, 0x00, 0xBF, 0x0F, 0x00};

std::uint16_t xor_verifier() {
    std::uint16_t v = 0;
    const auto step = [&v](std::uint8_t byte) {
        v = static_cast<std::uint16_t>((((v >> 14) & 1) | ((v << 1) & 0x7FFF)) ^ byte);
    };
    for (std::size_t i = kPasswordLength; i-- > 0;)
        step(static_cast<std::uint8_t>(kDefaultPassword[i]));
    step(static_cast<std::uint8_t>(kPasswordLength));
    return static_cast<std::uint16_t>(v ^ 0xCE4B);
}

std::uint16_t xor_key() {
    std::uint16_t key = kInitialCode[kPasswordLength - 1];
    std::size_t element = 0x68;
    for (std::size_t i = kPasswordLength; i-- > 0;) {
        std::uint8_t c = static_cast<std::uint8_t>(kDefaultPassword[i]);
        for (int bit = 0; bit < 7; ++bit, --element) {
            if (c & 0x40) key ^= kXorMatrix[element];
            c = static_cast<std::uint8_t>(c << 1);
        }
    }
    return key;
}

std::uint8_t xor_ror(std::uint8_t a, std::uint8_t b) {
    const std::uint8_t x = a ^ b;
    return static_cast<std::uint8_t>((x >> 1) | (x << 7));
}

// The default password fills the array but for one place, which the pad's first byte takes.
static_assert(kPasswordLength == 15);

std::array<std::uint8_t, 16> xor_array(std::uint16_t key) {
    const std::uint8_t high = static_cast<std::uint8_t>(key >> 8);
    const std::uint8_t low = static_cast<std::uint8_t>(key);
    const auto p = [](std::size_t i) { return static_cast<std::uint8_t>(kDefaultPassword[i]); };
    std::array<std::uint8_t, 16> out{};
    std::size_t index = kPasswordLength;
    if (index % 2 == 1) {
        out[index] = xor_ror(kPad[0], high);
        --index;
        out[index] = xor_ror(p(kPasswordLength - 1), low);
    }
    while (index > 0) {
        --index;
        out[index] = xor_ror(p(index), high);
        --index;
        out[index] = xor_ror(p(index), low);
    }
    return out;
}

void decrypt_xor(std::span<std::uint8_t> stream, std::span<const std::uint8_t> info,
                 std::uint64_t after) {
    need(info, 4, "FILEPASS");
    const std::uint16_t key = xor_key();
    if (get_u16(info, 0) != key || get_u16(info, 2) != xor_verifier()) refuse_password();
    const auto array = xor_array(key);
    // A byte's place in the array follows its stream offset plus its record's length.
    each_ciphered_run(
        stream, after,
        [&](std::uint64_t offset, std::uint8_t* bytes, std::size_t n, std::size_t record_length) {
            for (std::size_t i = 0; i < n; ++i) {
                const std::uint8_t x = bytes[i] ^ array[(offset + i + record_length) % 16];
                bytes[i] = static_cast<std::uint8_t>((x >> 5) | (x << 3));
            }
        });
}

}  // namespace

void decrypt_stream(std::span<std::uint8_t> stream, std::span<const std::uint8_t> filepass,
                    std::uint64_t after, int biff) {
    // BIFF5 knows only XOR obfuscation and states no method.
    if (biff != 8) return decrypt_xor(stream, filepass, after);
    need(filepass, 2, "FILEPASS");
    const std::uint16_t method = get_u16(filepass, 0);
    if (method == 0) return decrypt_xor(stream, filepass.subspan(2), after);
    if (method != 1)
        sheet::fail(sheet::ErrorKind::Unsupported,
                    "the workbook is encrypted by an unknown method (" + std::to_string(method) +
                        "), which is not read");
    need(filepass, 6, "FILEPASS");
    const std::uint16_t major = get_u16(filepass, 2);
    const std::uint16_t minor = get_u16(filepass, 4);
    if (major == 1 && minor == 1) return decrypt_rc4(stream, filepass.subspan(6), after);
    if (major >= 2 && major <= 4 && minor == 2)
        return decrypt_rc4_cryptoapi(stream, filepass.subspan(6), after);
    sheet::fail(sheet::ErrorKind::Unsupported,
                "the workbook is encrypted with RC4 header version " + std::to_string(major) + "." +
                    std::to_string(minor) + ", which is not read");
}

}  // namespace xls
