/*
 * Builds the data of a FILEPASS record and ciphers the records behind it, for the XOR form and
 * both RC4 forms. filepass_data and encrypt_records must get the same options: the RC4 forms
 * derive their keys in block_key from the password and a fixed salt, and a stream ciphered with
 * others would not fit its own verifier. Encryption works in place on a finished stream, because a
 * byte's cipher depends on its offset.
 */
#include "support/xls_encryption.h"

#include <nettle/arcfour.h>
#include <nettle/md5.h>
#include <nettle/nettle-meta.h>
#include <nettle/sha1.h>

#include <array>
#include <stdexcept>

#include "support/biff_records.h"
#include "support/crypto_bytes.h"

namespace testsupport {

namespace {

using crypto::Bytes;

// Method 1's key, verifier and array for the default password.
constexpr std::uint16_t kXorKey = 0xB359;
constexpr std::uint16_t kXorVerifier = 0x9A0A;
constexpr std::uint8_t kXorArray[16] = {0x87, 0x6B, 0x9A, 0xE2, 0x1E, 0xE3, 0x05, 0x62,
                                        0x1E, 0x69, 0x96, 0x60, 0x98, 0x6E, 0x94, 0x04};

using crypto::digest;
using crypto::le32;
using crypto::utf16le;

Bytes salt() {
    return crypto::filled(16, 0x30);
}

Bytes verifier() {
    return crypto::filled(16, 0xC1);
}

Bytes md5(const Bytes& a, const Bytes& b = {}) {
    return digest(nettle_md5, {a, b});
}

Bytes sha1(const Bytes& a, const Bytes& b = {}) {
    return digest(nettle_sha1, {a, b});
}

// The RC4 key of one 1024-byte block of the stream.
Bytes block_key(const XlsEncryptionOptions& how, std::uint32_t block) {
    const Bytes password = utf16le(how.password);
    if (how.method == XlsEncryption::Rc4) {
        const Bytes h0 = md5(password);
        Bytes spread;
        // Each round adds 5 hash bytes and the 16 salt bytes, so 16 rounds make 336 bytes to hash.
        for (int i = 0; i < 16; ++i) {
            spread.insert(spread.end(), h0.begin(), h0.begin() + 5);
            const Bytes s = salt();
            spread.insert(spread.end(), s.begin(), s.end());
        }
        const Bytes h1 = md5(spread);
        return md5(Bytes(h1.begin(), h1.begin() + 5), le32(block));
    }
    // A key size of 0 stands for 40 bits here, while cryptoapi_header stores the 0 unchanged.
    const std::uint32_t bits = how.key_bits == 0 ? 40 : how.key_bits;
    Bytes key = sha1(sha1(salt(), password), le32(block));
    key.resize(bits / 8);
    // A 40-bit key goes into RC4 as 16 bytes, its 5 own and 11 zeros; other sizes go in at their
    // own length, such as 16 bytes for 128 bits.
    if (bits == 40) key.resize(16, 0);
    return key;
}

// Every call starts a new key stream, so data that belongs to one run must be passed in one call.
// Zeros as data give the bare key stream, which encrypt_records uses.
Bytes rc4(const Bytes& key, const Bytes& data) {
    arcfour_ctx ctx;
    arcfour_set_key(&ctx, key.size(), key.data());
    Bytes out(data.size());
    arcfour_crypt(&ctx, data.size(), out.data(), data.data());
    return out;
}

Bytes cryptoapi_header(const XlsEncryptionOptions& how) {
    Bytes h;
    put_u32(h, 0x04);    // fCryptoAPI
    put_u32(h, 0);       // SizeExtra
    put_u32(h, 0x6801);  // RC4
    put_u32(h, 0x8004);  // SHA-1
    put_u32(h, how.key_bits);
    put_u32(h, 1);  // PROV_RSA_FULL
    put_u32(h, 0);
    put_u32(h, 0);
    const Bytes csp = utf16le("Microsoft Base Cryptographic Provider v1.0");
    h.insert(h.end(), csp.begin(), csp.end());
    put_u16(h, 0);
    return h;
}

}  // namespace

std::vector<std::uint8_t> filepass_data(const XlsEncryptionOptions& how, bool biff8) {
    Bytes d;
    if (how.method == XlsEncryption::Xor) {
        if (biff8) put_u16(d, 0);
        put_u16(d, kXorKey);
        // Another password flips the lowest bit of the verifier, which makes it a mismatch.
        put_u16(d, how.password == kDefaultPassword ? kXorVerifier : kXorVerifier ^ 1);
        return d;
    }
    if (!biff8) throw std::invalid_argument("BIFF5 knows only XOR obfuscation");
    put_u16(d, 1);  // RC4
    Bytes check = verifier();
    if (how.method == XlsEncryption::Rc4) {
        put_u16(d, 1);
        put_u16(d, 1);
        const Bytes s = salt();
        d.insert(d.end(), s.begin(), s.end());
        const Bytes hash = md5(check);
        check.insert(check.end(), hash.begin(), hash.end());
        // The verifier and its hash are ciphered in one run with the key of block 0: the hash
        // takes the key stream from byte 16 on, not from its start.
        const Bytes sealed = rc4(block_key(how, 0), check);
        d.insert(d.end(), sealed.begin(), sealed.end());
        return d;
    }
    put_u16(d, how.cryptoapi_major);
    put_u16(d, 2);
    put_u32(d, 0x04);
    const Bytes header = cryptoapi_header(how);
    put_u32(d, static_cast<std::uint32_t>(header.size()));
    d.insert(d.end(), header.begin(), header.end());
    put_u32(d, 16);
    const Bytes s = salt();
    d.insert(d.end(), s.begin(), s.end());
    const Bytes hash = sha1(check);
    check.insert(check.end(), hash.begin(), hash.end());
    const Bytes sealed = rc4(block_key(how, 0), check);
    // Again one run over both, but the hash size stands in clear between the two parts: 16 bytes
    // of verifier, the size, then the 20 bytes of the hash.
    d.insert(d.end(), sealed.begin(), sealed.begin() + 16);
    put_u32(d, SHA1_DIGEST_SIZE);
    d.insert(d.end(), sealed.begin() + 16, sealed.end());
    return d;
}

void encrypt_records(std::vector<std::uint8_t>& stream, std::size_t from,
                     const XlsEncryptionOptions& how) {
    // The key stream for the whole stream, block by block; only ciphered bytes use it.
    Bytes pad;
    // The pad starts at stream offset 0 and also covers bytes that stay clear, so that pad[at]
    // belongs to stream[at]. A stream of 2500 bytes takes three blocks, and byte 1030 uses byte 6
    // of block 1.
    if (how.method != XlsEncryption::Xor)
        for (std::uint32_t block = 0; pad.size() < stream.size(); ++block) {
            const Bytes bytes = rc4(block_key(how, block), Bytes(1024, 0));
            pad.insert(pad.end(), bytes.begin(), bytes.end());
        }
    for (const RecordRef& r : list_records(stream)) {
        if (r.offset < from || r.type == rec::kBof || r.type == rec::kFilePass) continue;
        const std::size_t data = r.offset + 4;
        const std::size_t length = r.data.size();
        const std::size_t clear = r.type == rec::kBoundSheet ? 4 : 0;
        for (std::size_t at = data + clear; at < data + length; ++at) {
            if (how.method == XlsEncryption::Xor) {
                const std::uint8_t b = stream[at];
                // Rotates left by 5 bits, so 0x01 becomes 0x20. The array index adds the record's
                // data length to the offset: byte 100 in a record of 10 takes entry 110 % 16 = 14.
                const std::uint8_t rotated = static_cast<std::uint8_t>((b << 5) | (b >> 3));
                stream[at] = rotated ^ kXorArray[(at + length) % 16];
            } else {
                stream[at] ^= pad[at];
            }
        }
    }
}

}  // namespace testsupport
