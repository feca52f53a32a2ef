/*
 * Wraps OpenSSL's EVP ciphers, key derivation and random source so that failures surface as Error
 * with a readable cause. Both AES directions run through runCipher, which checks sizes before
 * OpenSSL sees a pointer; the packed form adds a random initialisation vector in front of that.
 * openSslCause turns the library's error queue into the message and empties it, so that a later
 * failure is not explained by an old entry.
 */
#include "core/platform/crypto.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/proverr.h>
#include <openssl/rand.h>

#include <climits>
#include <memory>
#include <string>

#include "core/platform/error.h"
#include "core/platform/failure_text.h"

namespace veltora::platform {

namespace {

// Lets unique_ptr free the context on every way out of runCipher, throws included.
struct ContextFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

// What a decryption that fails at its end means: the padding is not there, which a wrong key gives
// as much as a damaged file.
constexpr const char* kWrongKey = "密钥不对，或文件已损坏";

// The sentence for the failure OpenSSL has queued (`whenUnsaid` when it has queued none), from its reason code; OpenSSL's own words for
// each queued failure go to the console. The queue is left empty.
std::string openSslCause(const char* whenUnsaid = "加密库没有说明原因") {
  // Read before the loop drains the queue. The loop takes entries oldest first, while the message
  // is chosen from the newest.
  const unsigned long code = ERR_peek_last_error();
  for (unsigned long queued = ERR_get_error(); queued != 0; queued = ERR_get_error()) {
    char text[256];
    ERR_error_string_n(queued, text, sizeof text);
    noteLibraryWords("OpenSSL", text);
  }
  if (code == 0) return whenUnsaid;
  const int library = ERR_GET_LIB(code), reason = ERR_GET_REASON(code);
  // The ciphers report through the EVP layer or, since OpenSSL 3, through their provider.
  const auto is = [&](int evpReason, int providerReason) {
    // Reason numbers are specific to a library, so a match needs both the library and the reason.
    return (library == ERR_LIB_EVP && reason == evpReason) || (library == ERR_LIB_PROV && reason == providerReason);
  };
  if (is(EVP_R_BAD_DECRYPT, PROV_R_BAD_DECRYPT)) return kWrongKey;
  if (is(EVP_R_WRONG_FINAL_BLOCK_LENGTH, PROV_R_WRONG_FINAL_BLOCK_LENGTH) ||
      is(EVP_R_DATA_NOT_MULTIPLE_OF_BLOCK_LENGTH, PROV_R_WRONG_FINAL_BLOCK_LENGTH)) {
    return "数据长度不对，文件已损坏或不完整";
  }
  if (is(EVP_R_INVALID_KEY_LENGTH, PROV_R_INVALID_KEY_LENGTH)) return "密钥长度不对";
  // Compared without the library, because this reason code is shared by all of OpenSSL's
  // libraries.
  if (reason == ERR_R_MALLOC_FAILURE) return "内存不足";
  return "加密库出错（错误码 " + std::to_string(reason) + "）";
}

// `action` is the start of every message: "加密失败" or "解密失败".
void checkSizes(const std::string& action, std::span<const unsigned char> key,
                std::span<const unsigned char> iv) {
  // EVP_CipherInit_ex gets bare pointers without lengths, so a shorter key or vector would be read
  // past its end.
  if (key.size() != kAesKeySize) {
    throw Error(action + "：密钥必须是 32 字节，而不是 " + std::to_string(key.size()) + " 字节");
  }
  if (iv.size() != kAesBlockSize) {
    throw Error(action + "：初始化向量必须是 16 字节，而不是 " + std::to_string(iv.size()) + " 字节");
  }
}

// Encrypts or decrypts the whole input in one init, update and final sequence. Empty plain text is
// accepted and gives one 16-byte block of padding.
Bytes runCipher(bool encrypt, std::span<const unsigned char> key, std::span<const unsigned char> iv,
                std::span<const unsigned char> input) {
  const std::string action = encrypt ? "加密失败" : "解密失败";
  checkSizes(action, key, iv);
  // Padding adds 1 to 16 bytes, so a complete cipher text has at least one block and no partial
  // one.
  if (!encrypt && (input.empty() || input.size() % kAesBlockSize != 0)) {
    throw Error("解密失败：密文为空或长度不是 16 字节的整数倍（数据损坏或不完整？）");
  }
  // The update call takes an int, and the result may be one block longer than the input; this
  // limit keeps both within int.
  if (input.size() > static_cast<std::size_t>(INT_MAX) - kAesBlockSize) {
    throw Error(action + "：数据超过 2 GiB，无法一次处理");
  }
  std::unique_ptr<EVP_CIPHER_CTX, ContextFree> context(EVP_CIPHER_CTX_new());
  if (!context ||
      EVP_CipherInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, key.data(), iv.data(),
                        encrypt ? 1 : 0) != 1) {
    throw Error(action + "：" + openSslCause());
  }
  EVP_CIPHER_CTX_set_padding(context.get(), 1);  // PKCS#7, checked strictly on decryption
  // Room for a full block of padding. For 20 plain bytes the buffer has 36: update writes 16,
  // final the other 16, and 32 remain after the resize.
  Bytes output(input.size() + kAesBlockSize);
  int length = 0;
  if (EVP_CipherUpdate(context.get(), output.data(), &length, input.data(),
                       static_cast<int>(input.size())) != 1) {
    throw Error(action + "：" + openSslCause());
  }
  int finalLength = 0;
  // Final continues right behind what update wrote. When decrypting, update holds back the last
  // block, and final strips its padding.
  if (EVP_CipherFinal_ex(context.get(), output.data() + length, &finalLength) != 1) {
    // On decryption update may already have written plain text, so the buffer is wiped before the
    // exception frees it.
    OPENSSL_cleanse(output.data(), output.size());
    // A wrong key shows as wrong padding at the end.
    throw Error(action + "：" + openSslCause(encrypt ? "无法补齐最后一个数据块" : kWrongKey));
  }
  output.resize(static_cast<std::size_t>(length + finalLength));
  return output;
}

}  // namespace

Bytes randomBytes(std::size_t count) {
  // RAND_bytes takes its count as an int.
  if (count > static_cast<std::size_t>(INT_MAX)) {
    throw Error("生成随机字节失败：一次最多 " + std::to_string(INT_MAX) + " 字节");
  }
  Bytes bytes(count);
  if (RAND_bytes(bytes.data(), static_cast<int>(count)) != 1) {
    throw Error("生成随机字节失败：" + openSslCause());
  }
  return bytes;
}

Bytes pbkdf2HmacSha1(std::string_view password, std::span<const unsigned char> salt,
                     unsigned iterations, std::size_t keyLength) {
  // The derivation call takes both numbers as int, so they are bounded here before the casts
  // below.
  if (iterations == 0 || keyLength == 0 || iterations > static_cast<unsigned>(INT_MAX) ||
      keyLength > static_cast<std::size_t>(INT_MAX)) {
    throw Error("派生密钥失败：迭代次数和密钥长度必须是正数（且不超过 " + std::to_string(INT_MAX) + "）");
  }
  Bytes key(keyLength);
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                        static_cast<int>(salt.size()), static_cast<int>(iterations), EVP_sha1(),
                        static_cast<int>(keyLength), key.data()) != 1) {
    throw Error("派生密钥失败：" + openSslCause());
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
  // At this point packed holds the 16 vector bytes and nothing else, as the size check requires;
  // the cipher text may be appended only afterwards. 20 plain bytes end up as 16 + 32 = 48.
  Bytes cipher = aes256CbcEncrypt(key, packed, plain);
  packed.insert(packed.end(), cipher.begin(), cipher.end());
  return packed;
}

Bytes decryptWithLeadingIv(std::span<const unsigned char> key,
                           std::span<const unsigned char> packed) {
  // Exactly 16 bytes would be a vector with no cipher text. Lengths from 17 to 31 pass here and
  // are refused by runCipher, since the rest is not a multiple of 16.
  if (packed.size() <= kAesBlockSize) {
    throw Error("解密失败：数据只有 " + std::to_string(packed.size()) +
                " 字节，放不下初始化向量和一个数据块（数据损坏或不完整？）");
  }
  return aes256CbcDecrypt(key, packed.first(kAesBlockSize), packed.subspan(kAesBlockSize));
}

}  // namespace veltora::platform
