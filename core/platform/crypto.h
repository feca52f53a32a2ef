// Encryption for the packed resource library: AES-256 in CBC mode with PKCS#7 padding, keys derived
// with PBKDF2-HMAC-SHA1, and random bytes for initialisation vectors. Built on OpenSSL's libcrypto,
// which stays out of this header. All functions are thread-safe and keep no state; failures throw
// veltora::Error.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace veltora::platform {

using Bytes = std::vector<unsigned char>;

inline constexpr std::size_t kAesKeySize = 32;
inline constexpr std::size_t kAesBlockSize = 16;

// `count` bytes from the system's cryptographic random source.
Bytes randomBytes(std::size_t count);

// PBKDF2 (RFC 8018) with HMAC-SHA1: `keyLength` bytes from `password` (its bytes as given, UTF-8 for
// text) and `salt`. `iterations` and `keyLength` must be positive.
Bytes pbkdf2HmacSha1(std::string_view password, std::span<const unsigned char> salt,
                     unsigned iterations, std::size_t keyLength);

// AES-256-CBC with PKCS#7 padding (a whole block of padding when the plain text fills its last
// block). `key` is 32 bytes and `iv` 16 bytes; other sizes are refused with Error.
Bytes aes256CbcEncrypt(std::span<const unsigned char> key, std::span<const unsigned char> iv,
                       std::span<const unsigned char> plain);
// The inverse. The padding is checked strictly; a cipher text whose length is not a positive
// multiple of 16 or whose padding is wrong (the usual sign of a wrong key) throws Error.
Bytes aes256CbcDecrypt(std::span<const unsigned char> key, std::span<const unsigned char> iv,
                       std::span<const unsigned char> cipher);

// The packed form: a fresh random 16-byte initialisation vector followed by the cipher text.
Bytes encryptWithRandomIv(std::span<const unsigned char> key, std::span<const unsigned char> plain);
// Reads the packed form. Throws Error when it is 16 bytes or shorter, or does not decrypt.
Bytes decryptWithLeadingIv(std::span<const unsigned char> key, std::span<const unsigned char> packed);

}  // namespace veltora::platform
