#pragma once

// Encrypts a BIFF stream as Excel does when a workbook is saved with a password to open, for the
// .xls writer (WorkbookSpec::encryption). Its own code beside the reader's: a fault in one does
// not hide in the other, and the fixtures made with it were opened by other programs.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

inline constexpr char kDefaultPassword[] = "VelvetSweatshop";

enum class XlsEncryption : std::uint8_t {
    None,
    Rc4,           // FILEPASS RC4 header version 1.1: MD5 key derivation, 128-bit keys
    Rc4CryptoApi,  // header version N.2: SHA-1 key derivation, keys of key_bits
    Xor,           // XOR obfuscation, method 1
};

struct XlsEncryptionOptions {
    XlsEncryption method = XlsEncryption::None;
    // RC4 forms take any password. XOR obfuscation knows only the default: any other writes a
    // verifier that does not match.
    std::string password = kDefaultPassword;
    std::uint32_t key_bits = 128;       // RC4 CryptoAPI: 40 to 128; 0 is stored as 0 (40 bits)
    std::uint16_t cryptoapi_major = 4;  // RC4 CryptoAPI: 2, 3 or 4
};

// The FILEPASS record's data: in BIFF8 the method first, in BIFF5 only XOR's key and verifier.
std::vector<std::uint8_t> filepass_data(const XlsEncryptionOptions& how, bool biff8);

// Ciphers every record after stream offset `from` (the end of FILEPASS): record headers, BOF and
// the first four bytes of BOUNDSHEET stay clear; the cipher's position is the stream offset.
void encrypt_records(std::vector<std::uint8_t>& stream, std::size_t from,
                     const XlsEncryptionOptions& how);

}  // namespace testsupport
