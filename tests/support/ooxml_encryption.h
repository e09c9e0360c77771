#pragma once

// Encrypts a zip package as Office does when an .xlsx is saved with a password to open: a
// compound file holding EncryptionInfo and EncryptedPackage. Its own code beside the reader's,
// as the .xls encryption is.

#include <cstdint>
#include <string>
#include <vector>

#include "support/xls_encryption.h"

namespace testsupport {

enum class OoxmlEncryption : std::uint8_t {
    Standard,  // binary header, AES-ECB, SHA-1 spun 50,000 times
    Agile,     // XML descriptor, AES-CBC in 4096-byte segments, the hash it names
};

struct OoxmlEncryptionOptions {
    OoxmlEncryption method = OoxmlEncryption::Agile;
    std::string password = kDefaultPassword;
    std::uint32_t key_bits = 256;  // 128, 192 or 256
    std::string hash = "SHA512";   // Agile: SHA1, SHA256, SHA384 or SHA512
    // 0: the usual, 50,000 for Standard (the only count its readers know) and 100,000 for Agile.
    std::uint32_t spin_count = 0;
};

struct EncryptedStreams {
    std::vector<std::uint8_t> info;     // EncryptionInfo
    std::vector<std::uint8_t> package;  // EncryptedPackage
};

EncryptedStreams encrypt_package_streams(const std::vector<std::uint8_t>& zip,
                                         OoxmlEncryptionOptions how);
// The whole file: the two streams in a compound file.
std::vector<std::uint8_t> encrypt_package(const std::vector<std::uint8_t>& zip,
                                          const OoxmlEncryptionOptions& how);

}  // namespace testsupport
