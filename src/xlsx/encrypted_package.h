#pragma once

// A workbook saved with a password to open is a compound file holding the zip package ciphered
// (the stream EncryptedPackage) and how it was ciphered (EncryptionInfo). Excel saves a workbook
// whose structure is protected without a password with its built-in password "VelvetSweatshop"
// and opens it without asking; so are these read. Any other password leaves the workbook refused
// as encrypted.

#include <cstdint>
#include <span>

#include "sheet/large_buffer.h"

namespace xlsx {

// Whether the bytes are a compound file with a stream named EncryptedPackage.
bool holds_encrypted_package(std::span<const std::uint8_t> file);

// The zip package deciphered with the default password: Standard encryption (AES-128/192/256
// ECB, SHA-1 key derivation) or Agile encryption (the XML descriptor's hash and AES key, CBC in
// 4096-byte segments, its integrity HMAC checked). Throws FormatError: Encrypted when the
// default password does not open it, Unsupported for another method, Damaged for a broken
// container or descriptor.
sheet::LargeBuffer decrypt_package(std::span<const std::uint8_t> file);

}  // namespace xlsx
