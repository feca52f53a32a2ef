#include "core/platform/crypto.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>
#include <memory>
#include <string>

#include "core/platform/error.h"

namespace veltora::platform {

namespace {

struct ContextFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

std::string openSslCause() {
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "unknown OpenSSL failure";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

void checkSizes(const char* action, std::span<const unsigned char> key,
                std::span<const unsigned char> iv) {
  if (key.size() != kAesKeySize) {
    throw Error(std::string(action) + ": the key must be 32 bytes, not " +
                std::to_string(key.size()));
  }
  if (iv.size() != kAesBlockSize) {
    throw Error(std::string(action) + ": the initialisation vector must be 16 bytes, not " +
                std::to_string(iv.size()));
  }
}

Bytes runCipher(bool encrypt, std::span<const unsigned char> key, std::span<const unsigned char> iv,
                std::span<const unsigned char> input) {
  const char* action = encrypt ? "encrypting" : "decrypting";
  checkSizes(action, key, iv);
  if (!encrypt && (input.empty() || input.size() % kAesBlockSize != 0)) {
    throw Error("decrypting: the cipher text is not a whole number of 16-byte blocks");
  }
  if (input.size() > static_cast<std::size_t>(INT_MAX) - kAesBlockSize) {
    throw Error(std::string(action) + ": the data is too large");
  }
  std::unique_ptr<EVP_CIPHER_CTX, ContextFree> context(EVP_CIPHER_CTX_new());
  if (!context ||
      EVP_CipherInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, key.data(), iv.data(),
                        encrypt ? 1 : 0) != 1) {
    throw Error(std::string(action) + ": " + openSslCause());
  }
  EVP_CIPHER_CTX_set_padding(context.get(), 1);  // PKCS#7, checked strictly on decryption
  Bytes output(input.size() + kAesBlockSize);
  int length = 0;
  if (EVP_CipherUpdate(context.get(), output.data(), &length, input.data(),
                       static_cast<int>(input.size())) != 1) {
    throw Error(std::string(action) + ": " + openSslCause());
  }
  int finalLength = 0;
  if (EVP_CipherFinal_ex(context.get(), output.data() + length, &finalLength) != 1) {
    ERR_clear_error();
    OPENSSL_cleanse(output.data(), output.size());
    if (!encrypt) throw Error("decrypting: the padding is wrong (wrong key or damaged data)");
    throw Error("encrypting: the last block cannot be completed");
  }
  output.resize(static_cast<std::size_t>(length + finalLength));
  return output;
}

}  // namespace

Bytes randomBytes(std::size_t count) {
  Bytes bytes(count);
  if (count > static_cast<std::size_t>(INT_MAX) ||
      RAND_bytes(bytes.data(), static_cast<int>(count)) != 1) {
    throw Error("making random bytes: " + openSslCause());
  }
  return bytes;
}

Bytes pbkdf2HmacSha1(std::string_view password, std::span<const unsigned char> salt,
                     unsigned iterations, std::size_t keyLength) {
  if (iterations == 0 || keyLength == 0 || iterations > static_cast<unsigned>(INT_MAX) ||
      keyLength > static_cast<std::size_t>(INT_MAX)) {
    throw Error("deriving a key: the iteration count and key length must be positive");
  }
  Bytes key(keyLength);
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                        static_cast<int>(salt.size()), static_cast<int>(iterations), EVP_sha1(),
                        static_cast<int>(keyLength), key.data()) != 1) {
    throw Error("deriving a key: " + openSslCause());
  }
  return key;
}

Bytes aes256CbcEncrypt(std::span<const unsigned char> key, std::span<const unsigned char> iv,
                       std::span<const unsigned char> plain) {
  return runCipher(true, key, iv, plain);
}

Bytes aes256CbcDecrypt(std::span<const unsigned char> key, std::span<const unsigned char> iv,
                       std::span<const unsigned char> cipher) {
  return runCipher(false, key, iv, cipher);
}

Bytes encryptWithRandomIv(std::span<const unsigned char> key, std::span<const unsigned char> plain) {
  Bytes packed = randomBytes(kAesBlockSize);
  Bytes cipher = aes256CbcEncrypt(key, packed, plain);
  packed.insert(packed.end(), cipher.begin(), cipher.end());
  return packed;
}

Bytes decryptWithLeadingIv(std::span<const unsigned char> key,
                           std::span<const unsigned char> packed) {
  if (packed.size() <= kAesBlockSize) {
    throw Error("decrypting: the data is too short to hold an initialisation vector and a block");
  }
  return aes256CbcDecrypt(key, packed.first(kAesBlockSize), packed.subspan(kAesBlockSize));
}

}  // namespace veltora::platform
