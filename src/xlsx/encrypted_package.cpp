#include "encrypted_package.h"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <string_view>

#include <nettle/base64.h>

#include "cfb/compound_file.h"
#include "cipher.h"
#include "part_stream.h"
#include "sheet/format_error.h"
#include "sheet/input_file.h"
#include "xml_reader.h"

namespace xlsx {

namespace {

// A descriptor is a few kilobytes; the bound keeps a crafted one from being read whole.
constexpr std::uint64_t kMaxInfoSize = std::uint64_t{1} << 20;
constexpr std::uint32_t kMaxSpinCount = 10'000'000;
constexpr std::uint32_t kStandardSpins = 50'000;
constexpr std::size_t kSegment = 4096;  // Agile ciphers the package in segments of this size
constexpr std::size_t kAesBlock = 16;
constexpr char kPasswordEncryptor[] =
    "http://schemas.microsoft.com/office/2006/keyEncryptor/password";

// What each derived key or vector is made for.
constexpr std::uint8_t kVerifierInputBlock[] = {0xFE, 0xA7, 0xD2, 0x76, 0x3B, 0x4B, 0x9E, 0x79};
constexpr std::uint8_t kVerifierValueBlock[] = {0xD7, 0xAA, 0x0F, 0x6D, 0x30, 0x61, 0x34, 0x4E};
constexpr std::uint8_t kKeyValueBlock[] = {0x14, 0x6E, 0x0B, 0xE7, 0xAB, 0xAC, 0xD0, 0xD6};
constexpr std::uint8_t kHmacKeyBlock[] = {0x5F, 0xB2, 0xAD, 0x01, 0x0C, 0xB9, 0xE1, 0xF6};
constexpr std::uint8_t kHmacValueBlock[] = {0xA0, 0x67, 0x7F, 0x02, 0xB2, 0x2C, 0x84, 0x33};

#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
constexpr bool kFuzzing = true;
#else
constexpr bool kFuzzing = false;
#endif

std::uint32_t spins_to_run(std::uint32_t spins) {
    // Tens of thousands of hashes an input would starve the fuzzer; its seeds spin this few.
    return kFuzzing ? std::min<std::uint32_t>(spins, 16) : spins;
}

[[noreturn]] void refuse_password() {
    sheet::fail(sheet::ErrorKind::Encrypted,
                "the workbook is encrypted (password-protected): save it without a password");
}

std::uint32_t u32(std::span<const std::uint8_t> d, std::size_t at) {
    return d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) |
           (static_cast<std::uint32_t>(d[at + 3]) << 24);
}

// The package's stated size and its ciphered bytes, which cover it in whole AES blocks.
struct Ciphered {
    std::uint64_t size = 0;
    std::span<const std::uint8_t> data;
};

Ciphered split_package(std::span<const std::uint8_t> stream) {
    if (stream.size() < 8) sheet::fail("the encrypted package is shorter than its size field");
    Ciphered c;
    c.size = u32(stream, 0) | std::uint64_t{u32(stream, 4)} << 32;
    c.data = stream.subspan(8);
    const std::uint64_t whole_blocks = c.data.size() / kAesBlock * kAesBlock;
    if (c.size > whole_blocks)
        sheet::fail("the encrypted package states " + std::to_string(c.size) +
                    " bytes but holds ciphered blocks for " + std::to_string(whole_blocks));
    return c;
}

// Deciphers the package a segment at a time into a buffer of its stated size.
template <class DecipherSegment>
sheet::LargeBuffer decipher_package(const Ciphered& c, DecipherSegment&& decipher) {
    sheet::LargeBuffer out(static_cast<std::size_t>(c.size));
    std::uint8_t plain[kSegment];
    for (std::uint64_t at = 0, segment = 0; at < c.size; at += kSegment, ++segment) {
        const std::size_t left = static_cast<std::size_t>(c.size - at);
        const std::size_t take = std::min(kSegment, (left + kAesBlock - 1) / kAesBlock * kAesBlock);
        decipher(static_cast<std::uint32_t>(segment),
                 c.data.subspan(static_cast<std::size_t>(at), take), plain);
        std::memcpy(out.data() + at, plain, std::min(take, left));
    }
    return out;
}

// Standard encryption: a binary header, AES in ECB mode, SHA-1 spun 50,000 times.
sheet::LargeBuffer decrypt_standard(std::span<const std::uint8_t> info,
                                    std::span<const std::uint8_t> stream) {
    // After the version: flags, header size, the header (eight fixed fields, then a name), the
    // verifier (salt size, salt, verifier, hash size, hash padded to two AES blocks).
    constexpr std::size_t kVerifierSize = 4 + 16 + 16 + 4 + 32;
    if (info.size() < 12) sheet::fail("the EncryptionInfo stream is cut short");
    const std::uint32_t header_size = u32(info, 8);
    if (header_size < 32 || header_size > info.size() - 12 ||
        info.size() - 12 - header_size < kVerifierSize)
        sheet::fail("the encryption header of " + std::to_string(header_size) +
                    " bytes does not fit the EncryptionInfo stream of " +
                    std::to_string(info.size()) + " bytes");
    const auto header = info.subspan(12, header_size);
    const std::uint32_t flags = u32(header, 0), cipher = u32(header, 8), hash = u32(header, 12),
                        key_bits = u32(header, 16);
    constexpr std::uint32_t kExternal = 0x10, kAes = 0x20, kSha1 = 0x8004;
    std::uint32_t aes_bits = 0;
    if (cipher == 0x660E || cipher == 0) aes_bits = 128;
    if (cipher == 0x660F) aes_bits = 192;
    if (cipher == 0x6610) aes_bits = 256;
    if ((flags & kExternal) != 0 || (flags & kAes) == 0 || aes_bits == 0 ||
        (hash != 0 && hash != kSha1))
        sheet::fail(sheet::ErrorKind::Unsupported,
                    "the workbook is encrypted with a cipher or hash other than AES and SHA-1, "
                    "which is not read");
    if (key_bits != aes_bits)
        sheet::fail("the encryption header states a key of " + std::to_string(key_bits) +
                    " bits for AES-" + std::to_string(aes_bits));
    const auto verifier = info.subspan(12 + header_size, kVerifierSize);
    if (u32(verifier, 0) != 16 || u32(verifier, 36) != 20)
        sheet::fail("the encryption verifier's salt or hash has a wrong size");

    const Hash& sha1 = Hash::sha1();
    const Bytes spun =
        sha1.spin(verifier.subspan(4, 16), default_password(), spins_to_run(kStandardSpins));
    const Bytes h = sha1.digest({spun, le32(0)});
    // The key as CryptoAPI derives it from a hash: the hash against two pads, hashed again.
    Bytes inner(64, 0x36), outer(64, 0x5C);
    for (std::size_t i = 0; i < h.size(); ++i) {
        inner[i] ^= h[i];
        outer[i] ^= h[i];
    }
    Bytes key = sha1.digest({inner});
    const Bytes second = sha1.digest({outer});
    key.insert(key.end(), second.begin(), second.end());
    key.resize(key_bits / 8);
    const Aes aes(key);

    std::uint8_t plain[16 + 32];
    aes.decrypt_ecb(verifier.subspan(20, 16), plain);
    aes.decrypt_ecb(verifier.subspan(40, 32), plain + 16);
    const Bytes expected = sha1.digest({std::span<const std::uint8_t>(plain, 16)});
    if (std::memcmp(expected.data(), plain + 16, expected.size()) != 0) refuse_password();
    return decipher_package(split_package(stream),
                            [&](std::uint32_t, std::span<const std::uint8_t> in,
                                std::uint8_t* out) { aes.decrypt_ecb(in, out); });
}

// How one key of an Agile descriptor is ciphered and hashed.
struct KeyParams {
    const Hash* hash = nullptr;
    std::size_t key_bytes = 0;
    Bytes salt;
};

struct Descriptor {
    KeyParams data;
    Bytes hmac_key, hmac_value;  // empty without dataIntegrity
    bool has_password = false;
    KeyParams password;
    std::uint32_t spin_count = 0;
    Bytes verifier_input, verifier_value, key_value;
};

class DescriptorReader {
  public:
    explicit DescriptorReader(XmlReader& xml) : xml_(xml) {}

    std::string_view text(const char* name) {
        bool found = false;
        const std::string_view value = xml_.attribute(name, &found);
        if (!found)
            sheet::fail("the encryption descriptor's " + std::string(xml_.name()) + " has no " +
                        name);
        return value;
    }

    std::uint32_t number(const char* name) {
        const std::string_view s = text(name);
        std::uint32_t v = 0;
        const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        if (ec != std::errc() || end != s.data() + s.size())
            sheet::fail("the encryption descriptor's " + std::string(name) + " \"" +
                        std::string(s) + "\" is not a whole number below 2^32");
        return v;
    }

    Bytes base64(const char* name) {
        const std::string_view s = text(name);
        Bytes out(BASE64_DECODE_LENGTH(s.size()));
        base64_decode_ctx ctx;
        base64_decode_init(&ctx);
        std::size_t length = out.size();
        if (!base64_decode_update(&ctx, &length, out.data(), s.size(), s.data()) ||
            !base64_decode_final(&ctx))
            sheet::fail("the encryption descriptor's " + std::string(name) + " is not base64");
        out.resize(length);
        return out;
    }

    KeyParams key_params() {
        const std::string_view cipher = text("cipherAlgorithm");
        const std::string_view chaining = text("cipherChaining");
        const std::string_view hash = text("hashAlgorithm");
        KeyParams p;
        p.hash = Hash::by_name(hash);
        if (cipher != "AES" || chaining != "ChainingModeCBC" || p.hash == nullptr)
            sheet::fail(sheet::ErrorKind::Unsupported,
                        "the workbook is encrypted with " + std::string(cipher) + " " +
                            std::string(chaining) + " and " + std::string(hash) +
                            ", which is not read (AES in CBC mode with SHA-1 or SHA-2 is)");
        const std::uint32_t key_bits = number("keyBits");
        if (key_bits != 128 && key_bits != 192 && key_bits != 256)
            sheet::fail("the encryption descriptor states an AES key of " +
                        std::to_string(key_bits) + " bits");
        p.key_bytes = key_bits / 8;
        if (number("blockSize") != kAesBlock)
            sheet::fail("the encryption descriptor states a block size other than AES's 16");
        if (number("hashSize") != p.hash->size())
            sheet::fail("the encryption descriptor states a hash size other than " +
                        std::string(hash) + "'s " + std::to_string(p.hash->size()));
        const std::uint32_t salt_size = number("saltSize");
        p.salt = base64("saltValue");
        if (salt_size == 0 || p.salt.size() != salt_size)
            sheet::fail("the encryption descriptor's salt has " + std::to_string(p.salt.size()) +
                        " bytes, not the " + std::to_string(salt_size) + " it states");
        return p;
    }

  private:
    XmlReader& xml_;
};

Descriptor read_descriptor(std::span<const std::uint8_t> xml_bytes) {
    // The XML reader reads parts of the archive; the descriptor is handed to it as a stored one.
    ZipEntry entry;
    entry.name = "EncryptionInfo";
    entry.size = xml_bytes.size();
    entry.data = xml_bytes;
    entry.crc32 = static_cast<std::uint32_t>(crc32_z(0, xml_bytes.data(), xml_bytes.size()));
    PartStream stream(entry);
    XmlReader xml(stream);
    DescriptorReader read(xml);
    Descriptor d;
    bool has_key_data = false;
    std::string encryptor;
    for (auto token = xml.next(); token != XmlReader::Token::EndOfInput; token = xml.next()) {
        if (token != XmlReader::Token::Start) continue;
        const std::string_view name = xml.name();
        if (xml.depth() == 1 && name != "encryption")
            sheet::fail("the encryption descriptor's root is <" + std::string(name) +
                        ">, not <encryption>");
        if (name == "keyData") {
            d.data = read.key_params();
            has_key_data = true;
        } else if (name == "dataIntegrity") {
            d.hmac_key = read.base64("encryptedHmacKey");
            d.hmac_value = read.base64("encryptedHmacValue");
        } else if (name == "keyEncryptor") {
            encryptor = read.text("uri");
        } else if (name == "encryptedKey" && encryptor == kPasswordEncryptor && !d.has_password) {
            d.password = read.key_params();
            d.spin_count = read.number("spinCount");
            if (d.spin_count > kMaxSpinCount)
                sheet::fail("the encryption descriptor's spin count " +
                            std::to_string(d.spin_count) + " passes the most there may be, " +
                            std::to_string(kMaxSpinCount));
            d.verifier_input = read.base64("encryptedVerifierHashInput");
            d.verifier_value = read.base64("encryptedVerifierHashValue");
            d.key_value = read.base64("encryptedKeyValue");
            d.has_password = true;
        }
    }
    if (!has_key_data) sheet::fail("the encryption descriptor has no keyData");
    if (!d.has_password)
        sheet::fail(sheet::ErrorKind::Unsupported,
                    "the workbook is encrypted for a certificate, not with a password");
    return d;
}

// The first `wanted` bytes of `ciphered`, deciphered with AES-CBC.
Bytes decipher(std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
               const Bytes& ciphered, std::size_t wanted, const char* what) {
    if (ciphered.size() % kAesBlock != 0 || ciphered.size() < wanted)
        sheet::fail(std::string("the encryption descriptor's ") + what + " has " +
                    std::to_string(ciphered.size()) + " bytes, not whole AES blocks for " +
                    std::to_string(wanted));
    Bytes plain(ciphered.size());
    Aes(key).decrypt_cbc(iv, ciphered, plain.data());
    plain.resize(wanted);
    return plain;
}

// The integrity check: an HMAC of the whole EncryptedPackage stream, its key and value
// ciphered with the package's key.
void check_integrity(const Descriptor& d, std::span<const std::uint8_t> secret,
                     std::span<const std::uint8_t> stream) {
    // Skipped by the fuzz build, as the zip reader's CRC: changed bytes should reach the package.
    if (kFuzzing || (d.hmac_key.empty() && d.hmac_value.empty())) return;
    const Hash& hash = *d.data.hash;
    const Bytes key = decipher(secret, fit(hash.digest({d.data.salt, kHmacKeyBlock}), kAesBlock),
                               d.hmac_key, hash.size(), "encryptedHmacKey");
    const Bytes value =
        decipher(secret, fit(hash.digest({d.data.salt, kHmacValueBlock}), kAesBlock), d.hmac_value,
                 hash.size(), "encryptedHmacValue");
    if (hash.hmac(key, stream) != value)
        sheet::fail("the encrypted package fails its integrity check (damaged?)");
}

// Agile encryption: an XML descriptor, the package's key ciphered with one made from the
// password, AES-CBC in 4096-byte segments.
sheet::LargeBuffer decrypt_agile(std::span<const std::uint8_t> info,
                                 std::span<const std::uint8_t> stream) {
    if (info.size() < 8) sheet::fail("the EncryptionInfo stream is cut short");
    const Descriptor d = read_descriptor(info.subspan(8));
    const KeyParams& p = d.password;
    const Hash& hash = *p.hash;
    const Bytes spun = hash.spin(p.salt, default_password(), spins_to_run(d.spin_count));
    const auto key_for = [&](std::span<const std::uint8_t> block) {
        return fit(hash.digest({spun, block}), p.key_bytes);
    };
    const Bytes iv = fit(p.salt, kAesBlock);
    const Bytes input = decipher(key_for(kVerifierInputBlock), iv, d.verifier_input, p.salt.size(),
                                 "encryptedVerifierHashInput");
    const Bytes value = decipher(key_for(kVerifierValueBlock), iv, d.verifier_value, hash.size(),
                                 "encryptedVerifierHashValue");
    if (hash.digest({input}) != value) refuse_password();
    const Bytes secret =
        decipher(key_for(kKeyValueBlock), iv, d.key_value, d.data.key_bytes, "encryptedKeyValue");
    check_integrity(d, secret, stream);

    const Aes aes(secret);
    const Hash& data_hash = *d.data.hash;
    return decipher_package(split_package(stream), [&](std::uint32_t segment,
                                                       std::span<const std::uint8_t> in,
                                                       std::uint8_t* out) {
        aes.decrypt_cbc(fit(data_hash.digest({d.data.salt, le32(segment)}), kAesBlock), in, out);
    });
}

}  // namespace

bool holds_encrypted_package(std::span<const std::uint8_t> b) {
    if (!cfb::has_signature(b)) return false;
    // A directory entry lies on a 128-byte boundary of the file whatever the sector size.
    static constexpr char16_t kName[] = u"EncryptedPackage";
    for (std::size_t at = 512; at + 128 <= b.size(); at += 128) {
        bool same = true;
        for (std::size_t i = 0; i < 16 && same; ++i)
            same = b[at + 2 * i] == static_cast<std::uint8_t>(kName[i]) && b[at + 2 * i + 1] == 0;
        // Name length in bytes with its terminator, then object type 2 (stream).
        if (same && b[at + 64] == 34 && b[at + 65] == 0 && b[at + 66] == 2) return true;
    }
    return false;
}

sheet::LargeBuffer decrypt_package(std::span<const std::uint8_t> file) {
    sheet::MemorySource source(file);
    cfb::CompoundFile container(source);
    const cfb::DirectoryEntry* info_entry = container.find_root_stream("EncryptionInfo");
    const cfb::DirectoryEntry* package_entry = container.find_root_stream("EncryptedPackage");
    if (info_entry == nullptr || package_entry == nullptr)
        sheet::fail("the encrypted workbook lacks its EncryptionInfo or EncryptedPackage stream");
    if (info_entry->size > kMaxInfoSize)
        sheet::fail("the EncryptionInfo stream claims " + std::to_string(info_entry->size) +
                    " bytes, more than a descriptor needs");
    const sheet::LargeBuffer info = container.read_stream(*info_entry);
    const sheet::LargeBuffer package = container.read_stream(*package_entry);
    if (info.size() < 4) sheet::fail("the EncryptionInfo stream is cut short");
    const std::uint16_t major = static_cast<std::uint16_t>(info.data()[0] | (info.data()[1] << 8));
    const std::uint16_t minor = static_cast<std::uint16_t>(info.data()[2] | (info.data()[3] << 8));
    if (major == 4 && minor == 4) return decrypt_agile(info.bytes(), package.bytes());
    if (major >= 2 && major <= 4 && minor == 2)
        return decrypt_standard(info.bytes(), package.bytes());
    sheet::fail(sheet::ErrorKind::Unsupported,
                "the workbook is encrypted with EncryptionInfo version " + std::to_string(major) +
                    "." + std::to_string(minor) + ", which is not read");
}

}  // namespace xlsx
