#include "core/platform/crypto.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/platform/error.h"

namespace veltora::platform {
namespace crypto_test {

using ::testing::StartsWith;

Bytes hex(std::string_view text) {
  Bytes bytes;
  for (std::size_t at = 0; at + 1 < text.size(); at += 2) {
    bytes.push_back(static_cast<unsigned char>(std::stoi(std::string(text.substr(at, 2)), nullptr, 16)));
  }
  return bytes;
}

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// RFC 6070 test vectors (all but the one with 16777216 iterations).
TEST(Pbkdf2HmacSha1, MatchesRfc6070) {
  struct Case {
    std::string password;
    std::string salt;
    unsigned iterations;
    std::string derived;
  };
  const Case cases[] = {
      {"password", "salt", 1, "0c60c80f961f0e71f3a9b524af6012062fe037a6"},
      {"password", "salt", 2, "ea6c014dc72d6f8ccd1ed92ace1d41f0d8de8957"},
      {"password", "salt", 4096, "4b007901b765489abead49d926f721d065a429c1"},
      {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
       "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
      {std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096,
       "56fa6aa75548099dcc37d7f03425e0c3"},
  };
  for (const Case& c : cases) {
    Bytes expected = hex(c.derived);
    EXPECT_EQ(pbkdf2HmacSha1(c.password, bytesOf(c.salt), c.iterations, expected.size()), expected)
        << c.password << " / " << c.iterations;
  }
  EXPECT_THROW(pbkdf2HmacSha1("p", bytesOf("s"), 0, 32), Error);
  EXPECT_THROW(pbkdf2HmacSha1("p", bytesOf("s"), 1, 0), Error);
}

// NIST SP 800-38A, F.2.5 (CBC-AES256.Encrypt). The vector has no padding: with PKCS#7 the four
// blocks come out unchanged and one block of padding follows.
TEST(Aes256Cbc, MatchesNistSp80038aAndAddsOnePaddingBlock) {
  const Bytes key = hex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
  const Bytes iv = hex("000102030405060708090a0b0c0d0e0f");
  const Bytes plain = hex(
      "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
      "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
  const Bytes cipher = hex(
      "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
      "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b");

  Bytes encrypted = aes256CbcEncrypt(key, iv, plain);
  ASSERT_EQ(encrypted.size(), plain.size() + 16);
  EXPECT_EQ(Bytes(encrypted.begin(), encrypted.begin() + 64), cipher);
  EXPECT_EQ(aes256CbcDecrypt(key, iv, encrypted), plain);
}

TEST(Aes256Cbc, PaddingRoundTripsEveryLengthAroundABlock) {
  const Bytes key = pbkdf2HmacSha1("secret", bytesOf("brine_mixq"), 1000, 32);
  const Bytes iv = randomBytes(16);
  for (std::size_t length : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 33u, 1000u}) {
    Bytes plain(length);
    for (std::size_t i = 0; i < length; ++i) plain[i] = static_cast<unsigned char>(i * 7);
    Bytes cipher = aes256CbcEncrypt(key, iv, plain);
    EXPECT_EQ(cipher.size(), (length / 16 + 1) * 16) << length;
    EXPECT_EQ(aes256CbcDecrypt(key, iv, cipher), plain) << length;
  }
}

TEST(Aes256Cbc, PackedFormUsesAFreshIvAndAWrongKeyIsAnError) {
  const Bytes key = pbkdf2HmacSha1("qz_hidden_lockkeys", bytesOf("brine_mixq"), 1000, 32);
  const Bytes plain(512, 'x');  // a whole number of blocks: one full block of padding
  Bytes first = encryptWithRandomIv(key, plain);
  Bytes second = encryptWithRandomIv(key, plain);
  EXPECT_EQ(first.size(), plain.size() + 32);
  EXPECT_NE(first, second);
  EXPECT_EQ(decryptWithLeadingIv(key, first), plain);
  EXPECT_EQ(decryptWithLeadingIv(key, second), plain);

  const Bytes wrongKey = pbkdf2HmacSha1("wrong password", bytesOf("brine_mixq"), 1000, 32);
  const Bytes iv = hex("000102030405060708090a0b0c0d0e0f");
  // The sentence says what a wrong key means; OpenSSL's own words go to the console only.
  ::testing::internal::CaptureStderr();
  try {
    aes256CbcDecrypt(wrongKey, iv, aes256CbcEncrypt(key, iv, plain));
    ADD_FAILURE() << "no error";
  } catch (const Error& error) {
    EXPECT_STREQ(error.what(), "解密失败：密钥不对，或文件已损坏");
  }
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), StartsWith("[OpenSSL] error:"));
}

// Damaged data and wrong sizes are errors whose message opens with a sentence in Chinese saying
// what failed, since it is shown after the colon of an error box.
TEST(Aes256Cbc, MalformedInputsAreErrorsThatSayWhatFailedInChinese) {
  const Bytes key = pbkdf2HmacSha1("qz_hidden_lockkeys", bytesOf("brine_mixq"), 1000, 32);
  const Bytes iv(16, 2);
  // The packed form with a fixed vector, so that the damage gives the same bytes every run.
  Bytes packed = iv;
  const Bytes cipher = aes256CbcEncrypt(key, iv, Bytes(40, 'x'));
  packed.insert(packed.end(), cipher.begin(), cipher.end());
  Bytes damaged = packed;
  damaged.back() ^= 0x5A;  // the last block carries the padding
  const struct {
    const char* what;
    std::function<void()> call;
    std::string message;  // the start of the message
  } cases[] = {
      {"damaged last block", [&] { decryptWithLeadingIv(key, damaged); }, "解密失败：密钥不对，或文件已损坏"},
      {"cut short", [&] { decryptWithLeadingIv(key, std::span(packed).first(packed.size() - 1)); },
       "解密失败：密文为空或长度不是 16 字节的整数倍"},
      {"not whole blocks", [&] { aes256CbcDecrypt(key, iv, Bytes(17)); },
       "解密失败：密文为空或长度不是 16 字节的整数倍"},
      {"empty cipher text", [&] { aes256CbcDecrypt(key, iv, Bytes()); }, "解密失败：密文为空"},
      {"only the vector", [&] { decryptWithLeadingIv(key, Bytes(16)); },
       "解密失败：数据只有 16 字节，放不下初始化向量和一个数据块"},
      {"AES-128 key size", [&] { aes256CbcEncrypt(Bytes(16, 1), iv, Bytes(3)); },
       "加密失败：密钥必须是 32 字节，而不是 16 字节"},
      {"short vector", [&] { aes256CbcEncrypt(key, Bytes(8), Bytes(3)); },
       "加密失败：初始化向量必须是 16 字节，而不是 8 字节"},
      {"no iterations", [&] { pbkdf2HmacSha1("p", bytesOf("s"), 0, 32); },
       "派生密钥失败：迭代次数和密钥长度必须是正数"},
  };
  for (const auto& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << "no error: " << c.what;
    } catch (const Error& error) {
      EXPECT_THAT(error.what(), StartsWith(c.message)) << c.what;
    }
  }
}

}  // namespace crypto_test
}  // namespace veltora::platform
