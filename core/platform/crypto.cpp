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
  if (code == 0) return "没有说明原因";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

// `action` is the start of every message: "加密失败" or "解密失败".
void checkSizes(const std::string& action, std::span<const unsigned char> key,
                std::span<const unsigned char> iv) {
  if (key.size() != kAesKeySize) {
    throw Error(action + "：密钥必须是 32 字节，而不是 " + std::to_string(key.size()) + " 字节");
  }
  if (iv.size() != kAesBlockSize) {
    throw Error(action + "：初始化向量必须是 16 字节，而不是 " + std::to_string(iv.size()) + " 字节");
  }
}

Bytes runCipher(bool encrypt, std::span<const unsigned char> key, std::span<const unsigned char> iv,
                std::span<const unsigned char> input) {
  const std::string action = encrypt ? "加密失败" : "解密失败";
  checkSizes(action, key, iv);
  if (!encrypt && (input.empty() || input.size() % kAesBlockSize != 0)) {
    throw Error("解密失败：密文为空或长度不是 16 字节的整数倍（数据损坏或不完整？）");
  }
  if (input.size() > static_cast<std::size_t>(INT_MAX) - kAesBlockSize) {
    throw Error(action + "：数据超过 2 GiB，无法一次处理");
  }
  std::unique_ptr<EVP_CIPHER_CTX, ContextFree> context(EVP_CIPHER_CTX_new());
  if (!context ||
      EVP_CipherInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, key.data(), iv.data(),
                        encrypt ? 1 : 0) != 1) {
    throw Error(action + "。OpenSSL：" + openSslCause());
  }
  EVP_CIPHER_CTX_set_padding(context.get(), 1);  // PKCS#7, checked strictly on decryption
  Bytes output(input.size() + kAesBlockSize);
  int length = 0;
  if (EVP_CipherUpdate(context.get(), output.data(), &length, input.data(),
                       static_cast<int>(input.size())) != 1) {
    throw Error(action + "。OpenSSL：" + openSslCause());
  }
  int finalLength = 0;
  if (EVP_CipherFinal_ex(context.get(), output.data() + length, &finalLength) != 1) {
    ERR_clear_error();
    OPENSSL_cleanse(output.data(), output.size());
    if (!encrypt) throw Error("解密失败：填充不正确（密码错误或数据损坏？）");
    throw Error("加密失败：无法补齐最后一个数据块");
  }
  output.resize(static_cast<std::size_t>(length + finalLength));
  return output;
}

}  // namespace

Bytes randomBytes(std::size_t count) {
  if (count > static_cast<std::size_t>(INT_MAX)) {
    throw Error("生成随机字节失败：一次最多 " + std::to_string(INT_MAX) + " 字节");
  }
  Bytes bytes(count);
  if (RAND_bytes(bytes.data(), static_cast<int>(count)) != 1) {
    throw Error("生成随机字节失败。OpenSSL：" + openSslCause());
  }
  return bytes;
}

Bytes pbkdf2HmacSha1(std::string_view password, std::span<const unsigned char> salt,
                     unsigned iterations, std::size_t keyLength) {
  if (iterations == 0 || keyLength == 0 || iterations > static_cast<unsigned>(INT_MAX) ||
      keyLength > static_cast<std::size_t>(INT_MAX)) {
    throw Error("派生密钥失败：迭代次数和密钥长度必须是正数（且不超过 " + std::to_string(INT_MAX) + "）");
  }
  Bytes key(keyLength);
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                        static_cast<int>(salt.size()), static_cast<int>(iterations), EVP_sha1(),
                        static_cast<int>(keyLength), key.data()) != 1) {
    throw Error("派生密钥失败。OpenSSL：" + openSslCause());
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
    throw Error("解密失败：数据只有 " + std::to_string(packed.size()) +
                " 字节，放不下初始化向量和一个数据块（数据损坏或不完整？）");
  }
  return aes256CbcDecrypt(key, packed.first(kAesBlockSize), packed.subspan(kAesBlockSize));
}

}  // namespace veltora::platform
