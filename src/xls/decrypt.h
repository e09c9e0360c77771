#pragma once

// Workbooks saved with a password to open carry a FILEPASS record in their globals, and every
// record after it is ciphered. Excel saves a workbook whose structure is protected without a
// password with its built-in password "VelvetSweatshop" and opens such a file without asking;
// so are these read. Any other password leaves the workbook refused as encrypted.

#include <cstdint>
#include <span>

namespace xls {

// Deciphers, in place, the records after the FILEPASS record whose data is `filepass` and which
// ends at stream offset `after`: RC4 (header version 1.1), RC4 CryptoAPI (2.2, 3.2, 4.2) and XOR
// obfuscation. Record headers, the records that stay in clear text and BOUNDSHEET's stream
// position are left as they are. Throws FormatError: Encrypted when the default password does
// not open the workbook, Unsupported for a method that is not read, Damaged for a broken record.
void decrypt_stream(std::span<std::uint8_t> stream, std::span<const std::uint8_t> filepass,
                    std::uint64_t after, int biff);

}  // namespace xls
