#include "support/ooxml_encryption.h"

#include <nettle/aes.h>
#include <nettle/base64.h>
#include <nettle/cbc.h>
#include <nettle/hmac.h>
#include <nettle/nettle-meta.h>

#include <stdexcept>

#include "support/biff_records.h"
#include "support/compound_file_writer.h"
#include "support/crypto_bytes.h"

namespace testsupport {

namespace {

using crypto::Bytes;

const nettle_hash& hash_named(const std::string& name) {
    if (name == "SHA1") return nettle_sha1;
    if (name == "SHA256") return nettle_sha256;
    if (name == "SHA384") return nettle_sha384;
    if (name == "SHA512") return nettle_sha512;
    throw std::invalid_argument("unknown hash " + name);
}

using crypto::digest;
using crypto::filled;
using crypto::le32;
using crypto::utf16le;

// H(salt + password), then spun: H(iterator + hash).
Bytes spun_hash(const nettle_hash& h, const Bytes& salt, const std::string& password,
                std::uint32_t spins) {
    Bytes x = digest(h, {salt, utf16le(password)});
    for (std::uint32_t i = 0; i < spins; ++i) x = digest(h, {le32(i), x});
    return x;
}

Bytes fit(Bytes b, std::size_t n) {
    b.resize(n, 0x36);
    return b;
}

struct Aes {
    explicit Aes(const Bytes& key) {
        meta = key.size() == 16   ? &nettle_aes128
               : key.size() == 24 ? &nettle_aes192
                                  : &nettle_aes256;
        meta->set_encrypt_key(ctx, key.data());
    }
    // Pads with zeros to whole blocks.
    Bytes ecb(Bytes data) const {
        data.resize((data.size() + 15) / 16 * 16, 0);
        meta->encrypt(ctx, data.size(), data.data(), data.data());
        return data;
    }
    Bytes cbc(const Bytes& iv, Bytes data) const {
        data.resize((data.size() + 15) / 16 * 16, 0);
        Bytes chain = fit(iv, 16);
        cbc_encrypt(ctx, meta->encrypt, 16, chain.data(), data.size(), data.data(), data.data());
        return data;
    }
    const nettle_cipher* meta;
    alignas(16) std::uint8_t ctx[512];
};

std::string base64(const Bytes& b) {
    std::string out(BASE64_ENCODE_RAW_LENGTH(b.size()), '\0');
    base64_encode_raw(out.data(), b.size(), b.data());
    return out;
}

Bytes size_field(const Bytes& zip) {
    Bytes out;
    put_u64(out, zip.size());
    return out;
}

EncryptedStreams standard(const Bytes& zip, const OoxmlEncryptionOptions& how) {
    const nettle_hash& sha1 = nettle_sha1;
    const Bytes salt = filled(16, 0x11);
    const Bytes h = digest(sha1, {spun_hash(sha1, salt, how.password, how.spin_count), le32(0)});
    Bytes inner(64, 0x36), outer(64, 0x5C);
    for (std::size_t i = 0; i < h.size(); ++i) {
        inner[i] ^= h[i];
        outer[i] ^= h[i];
    }
    Bytes key = digest(sha1, {inner});
    const Bytes second = digest(sha1, {outer});
    key.insert(key.end(), second.begin(), second.end());
    key.resize(how.key_bits / 8);
    const Aes aes(key);

    EncryptedStreams s;
    put_u16(s.info, 4);
    put_u16(s.info, 2);
    put_u32(s.info, 0x24);  // fCryptoAPI, fAES
    Bytes header;
    put_u32(header, 0x24);
    put_u32(header, 0);
    put_u32(header, how.key_bits == 128 ? 0x660E : how.key_bits == 192 ? 0x660F : 0x6610);
    put_u32(header, 0x8004);
    put_u32(header, how.key_bits);
    put_u32(header, 0x18);  // PROV_RSA_AES
    put_u32(header, 0);
    put_u32(header, 0);
    const Bytes csp = utf16le("Microsoft Enhanced RSA and AES Cryptographic Provider");
    header.insert(header.end(), csp.begin(), csp.end());
    put_u16(header, 0);
    put_u32(s.info, static_cast<std::uint32_t>(header.size()));
    s.info.insert(s.info.end(), header.begin(), header.end());
    put_u32(s.info, 16);
    s.info.insert(s.info.end(), salt.begin(), salt.end());
    const Bytes verifier = filled(16, 0x5A);
    const Bytes sealed = aes.ecb(verifier);
    s.info.insert(s.info.end(), sealed.begin(), sealed.end());
    put_u32(s.info, 20);
    const Bytes sealed_hash = aes.ecb(digest(sha1, {verifier}));
    s.info.insert(s.info.end(), sealed_hash.begin(), sealed_hash.end());

    s.package = size_field(zip);
    const Bytes body = aes.ecb(zip);
    s.package.insert(s.package.end(), body.begin(), body.end());
    return s;
}

EncryptedStreams agile(const Bytes& zip, const OoxmlEncryptionOptions& how) {
    const nettle_hash& h = hash_named(how.hash);
    const std::size_t key_bytes = how.key_bits / 8;
    const Bytes key_salt = filled(16, 0x21), password_salt = filled(16, 0x43);
    const Bytes secret = filled(key_bytes, 0x65);
    const Bytes spun = spun_hash(h, password_salt, how.password, how.spin_count);
    const auto key_for = [&](const Bytes& block) {
        return fit(digest(h, {spun, block}), key_bytes);
    };
    const Bytes verifier_input = filled(16, 0x87);
    const Bytes sealed_input = Aes(key_for({0xFE, 0xA7, 0xD2, 0x76, 0x3B, 0x4B, 0x9E, 0x79}))
                                   .cbc(password_salt, verifier_input);
    const Bytes sealed_value = Aes(key_for({0xD7, 0xAA, 0x0F, 0x6D, 0x30, 0x61, 0x34, 0x4E}))
                                   .cbc(password_salt, digest(h, {verifier_input}));
    const Bytes sealed_key =
        Aes(key_for({0x14, 0x6E, 0x0B, 0xE7, 0xAB, 0xAC, 0xD0, 0xD6})).cbc(password_salt, secret);

    EncryptedStreams s;
    s.package = size_field(zip);
    const Aes data(secret);
    for (std::size_t at = 0, segment = 0; at < zip.size(); at += 4096, ++segment) {
        const Bytes plain(zip.begin() + static_cast<long>(at),
                          zip.begin() + static_cast<long>(std::min(zip.size(), at + 4096)));
        const Bytes sealed =
            data.cbc(digest(h, {key_salt, le32(static_cast<std::uint32_t>(segment))}), plain);
        s.package.insert(s.package.end(), sealed.begin(), sealed.end());
    }
    const Bytes hmac_key = filled(h.digest_size, 0xA9);
    std::vector<std::max_align_t> outer(h.context_size / sizeof(std::max_align_t) + 1),
        inner(outer.size()), state(outer.size());
    hmac_set_key(outer.data(), inner.data(), state.data(), &h, hmac_key.size(), hmac_key.data());
    hmac_update(state.data(), &h, s.package.size(), s.package.data());
    Bytes hmac(h.digest_size);
    hmac_digest(outer.data(), inner.data(), state.data(), &h, hmac.size(), hmac.data());
    const Bytes sealed_hmac_key =
        data.cbc(digest(h, {key_salt, {0x5F, 0xB2, 0xAD, 0x01, 0x0C, 0xB9, 0xE1, 0xF6}}), hmac_key);
    const Bytes sealed_hmac =
        data.cbc(digest(h, {key_salt, {0xA0, 0x67, 0x7F, 0x02, 0xB2, 0x2C, 0x84, 0x33}}), hmac);

    const std::string params = " blockSize=\"16\" keyBits=\"" + std::to_string(how.key_bits) +
                               "\" hashSize=\"" + std::to_string(h.digest_size) +
                               "\" cipherAlgorithm=\"AES\" cipherChaining=\"ChainingModeCBC\" "
                               "hashAlgorithm=\"" +
                               how.hash + "\"";
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
        "<encryption xmlns=\"http://schemas.microsoft.com/office/2006/encryption\" "
        "xmlns:p=\"http://schemas.microsoft.com/office/2006/keyEncryptor/password\">"
        "<keyData saltSize=\"16\"" +
        params + " saltValue=\"" + base64(key_salt) +
        "\"/>"
        "<dataIntegrity encryptedHmacKey=\"" +
        base64(sealed_hmac_key) + "\" encryptedHmacValue=\"" + base64(sealed_hmac) +
        "\"/>"
        "<keyEncryptors><keyEncryptor uri=\"http://schemas.microsoft.com/office/2006/keyEncryptor/"
        "password\"><p:encryptedKey spinCount=\"" +
        std::to_string(how.spin_count) + "\" saltSize=\"16\"" + params + " saltValue=\"" +
        base64(password_salt) + "\" encryptedVerifierHashInput=\"" + base64(sealed_input) +
        "\" encryptedVerifierHashValue=\"" + base64(sealed_value) + "\" encryptedKeyValue=\"" +
        base64(sealed_key) + "\"/></keyEncryptor></keyEncryptors></encryption>";
    put_u16(s.info, 4);
    put_u16(s.info, 4);
    put_u32(s.info, 0x40);
    s.info.insert(s.info.end(), xml.begin(), xml.end());
    return s;
}

}  // namespace

EncryptedStreams encrypt_package_streams(const std::vector<std::uint8_t>& zip,
                                         OoxmlEncryptionOptions how) {
    if (how.spin_count == 0)
        how.spin_count = how.method == OoxmlEncryption::Standard ? 50000 : 100000;
    return how.method == OoxmlEncryption::Standard ? standard(zip, how) : agile(zip, how);
}

std::vector<std::uint8_t> encrypt_package(const std::vector<std::uint8_t>& zip,
                                          const OoxmlEncryptionOptions& how) {
    const EncryptedStreams s = encrypt_package_streams(zip, how);
    return write_compound_file({{"EncryptionInfo", s.info}, {"EncryptedPackage", s.package}});
}

}  // namespace testsupport
