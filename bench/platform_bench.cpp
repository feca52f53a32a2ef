// Start-up and update costs of the platform services: the resource-library key derivation
// (100000 PBKDF2-HMAC-SHA1 iterations), decrypting a library-sized file, and unpacking an update
// package. Each benchmark checks its result.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <stdexcept>

#include "bench/run_folder.h"
#include "core/platform/crypto.h"
#include "core/platform/files.h"
#include "core/platform/zip.h"

namespace {

using namespace veltora::platform;

const Bytes kSalt = {'b', 'r', 'i', 'n', 'e', '_', 'm', 'i', 'x', 'q'};

void BM_LibraryKeyDerivation(benchmark::State& state) {
  for (auto _ : state) {
    Bytes key = pbkdf2HmacSha1("qz_hidden_lockkeys", kSalt, 100000, 32);
    if (key.size() != 32) throw std::logic_error("wrong key size");
    benchmark::DoNotOptimize(key.data());
  }
}
BENCHMARK(BM_LibraryKeyDerivation)->Unit(benchmark::kMillisecond);

void BM_DecryptLibrary(benchmark::State& state) {
  const std::size_t size = static_cast<std::size_t>(state.range(0)) << 20;
  std::mt19937 random(42);
  Bytes plain(size);
  for (unsigned char& byte : plain) byte = static_cast<unsigned char>(random());
  const Bytes key = pbkdf2HmacSha1("qz_hidden_lockkeys", kSalt, 1000, 32);
  const Bytes packed = encryptWithRandomIv(key, plain);
  for (auto _ : state) {
    Bytes decrypted = decryptWithLeadingIv(key, packed);
    if (decrypted != plain) throw std::logic_error("round trip failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_DecryptLibrary)->Arg(32)->Unit(benchmark::kMillisecond);

void BM_UnpackPackage(benchmark::State& state) {
  const std::filesystem::path folder = veltora::bench::runSubfolder("unpack");
  const std::filesystem::path archive = folder / "wvk.zip";
  const int members = 200;
  const std::size_t memberSize = 256 * 1024;
  std::mt19937 random(7);
  {
    ZipWriter writer(archive);
    for (int i = 0; i < members; ++i) {
      std::string content(memberSize, '\0');
      for (char& c : content) c = static_cast<char>('A' + random() % 16);  // compressible, like sheets
      writer.addBytes("资源库/表" + std::to_string(i) + ".xlsx", content);
    }
    writer.close();
  }
  for (auto _ : state) {
    extractArchive(archive, folder / "out");
    if (std::filesystem::file_size(folder / "out" / "资源库" / "表0.xlsx") != memberSize) {
      throw std::logic_error("member size wrong");
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * members * memberSize));
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_UnpackPackage)->Unit(benchmark::kMillisecond);

}  // namespace
