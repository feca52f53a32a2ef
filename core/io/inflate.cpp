/*
 * Turns one member of a ZIP archive into a stream of inflated bytes and checks them against the
 * sizes and CRC the directory gives. openMember picks the stream: one that only refuses, one that
 * leaves the work to libzip, or one that takes compressed bytes from libzip and inflates them
 * here. In the last case RawInflateStream drives the loop and does the checks, while its
 * subclasses wrap zlib or ISA-L. A stream closes its libzip file when destroyed, so it has to go
 * before the archive does.
 */
#include "core/io/inflate.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/io/read_error.h"
#include "core/platform/zip.h"
#include "core/text/excerpt.h"

#if VELTORA_HAVE_ISAL
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#endif

namespace veltora::io {

namespace {

constexpr std::size_t kCompressedChunk = 1 << 17;

// More bytes than the archive's directory declares for the member: it is refused at that byte.
std::string beyondDeclaredSize(uint64_t declared) {
  return "解压后超过压缩包目录中记下的 " + std::to_string(declared) + " 字节";
}

// A member libzip reads and inflates itself.
class LibzipStream : public MemberStream {
 public:
  LibzipStream(zip_file_t* file, const zip_stat_t& stat) : file_(file), stat_(stat) {}
  ~LibzipStream() override { zip_fclose(file_); }
  // Bytes are counted as they are delivered. With 100 declared and two reads of 60, the second
  // brings the total to 120 and returns -1, although the buffer has been filled; later reads then
  // fail at once.
  int64_t read(char* buffer, std::size_t capacity) override {
    if (!error_.empty()) return -1;
    const int64_t got = zip_fread(file_, buffer, capacity);
    if (got > 0) total_ += static_cast<uint64_t>(got);
    if ((stat_.valid & ZIP_STAT_SIZE) && total_ > stat_.size) {
      error_ = beyondDeclaredSize(stat_.size);
      return -1;
    }
    return got;
  }
  std::string error() const override {
    // An empty error_ means the failure came from zip_fread itself, so libzip is asked for the
    // cause.
    return error_.empty() ? platform::libzipCause(zip_file_get_error(file_)) : error_;
  }

 private:
  zip_file_t* file_;
  zip_stat_t stat_;
  uint64_t total_ = 0;
  std::string error_;
};

// A member refused before a byte of it is inflated.
class RefusedStream : public MemberStream {
 public:
  explicit RefusedStream(std::string why) : why_(std::move(why)) {}
  // Failing on the first read brings the reason to the caller by the same route as damage; a
  // nullptr from openMember would point to libzip's error instead.
  int64_t read(char*, std::size_t) override { return -1; }
  std::string error() const override { return why_; }

 private:
  std::string why_;
};

// The compressed bytes come from libzip; the inflater and the checks are ours.
class RawInflateStream : public MemberStream {
 public:
  // Takes over `raw`. input_ gets its full size here and is not resized later, since the inflater
  // keeps a pointer into it from one call to the next.
  RawInflateStream(zip_file_t* raw, const zip_stat_t& stat) : input_(kCompressedChunk), raw_(raw), stat_(stat) {}
  ~RawInflateStream() override { zip_fclose(raw_); }

  // Fills the whole buffer unless the deflate stream ends first: 300 bytes read through a buffer
  // of 200 come as 200, 100 and then 0. The final checks run in the call that meets the end, even
  // when that call yields no bytes.
  int64_t read(char* buffer, std::size_t capacity) override {
    if (!error_.empty()) return -1;
    if (finished_ || capacity == 0) return 0;
    std::size_t produced = 0;
    while (produced < capacity && !finished_) {
      // Refilled only once everything is consumed, as zip_fread writes over input_ from its start.
      if (available() == 0 && !inputDone_) {
        const zip_int64_t got = zip_fread(raw_, input_.data(), input_.size());
        if (got < 0) return fail(platform::libzipCause(zip_file_get_error(raw_)));
        // The end of the input is not yet the end of the member: the inflater may still hold
        // output, so it is called again with nothing fed.
        if (got == 0) inputDone_ = true;
        feed(static_cast<std::size_t>(got));
      }
      const std::size_t before = produced;
      const int status = inflateInto(buffer + produced, capacity - produced, produced);
      if (status < 0) return fail(platform::libzipCause(ZIP_ER_COMPRESSED_DATA));
      if (status == 1) finished_ = true;
      // No more input and no progress: the compressed data ends early.
      if (!finished_ && produced == before && available() == 0 && inputDone_) return fail(platform::libzipCause(ZIP_ER_EOF));
    }
    crc_ = crc(crc_, buffer, produced);
    total_ += produced;
    if ((stat_.valid & ZIP_STAT_SIZE) && total_ > stat_.size) return fail(beyondDeclaredSize(stat_.size));
    if (finished_) {
      // A total that is too large was refused above, so this catches a member that ends short.
      if ((stat_.valid & ZIP_STAT_SIZE) && total_ != stat_.size) return fail(platform::libzipCause(ZIP_ER_INCONS));
      if ((stat_.valid & ZIP_STAT_CRC) && crc_ != stat_.crc) return fail(platform::libzipCause(ZIP_ER_CRC));
    }
    return static_cast<int64_t>(produced);
  }

  std::string error() const override { return error_; }

 protected:
  // Bytes of compressed input not yet consumed.
  virtual std::size_t available() const = 0;
  // Hands the inflater the first `size` bytes of input_.
  virtual void feed(std::size_t size) = 0;
  // Inflates into out[0, capacity), adding to `produced`; 1 at the end of the deflate stream, 0 to
  // go on, -1 for damaged data.
  virtual int inflateInto(char* out, std::size_t capacity, std::size_t& produced) = 0;
  // Continues a running CRC-32 from 0: taking `a` and then `b` must give the value of both in one
  // piece, because read() adds one buffer at a time.
  virtual uint32_t crc(uint32_t crc, const char* data, std::size_t size) const = 0;

  std::vector<unsigned char> input_;

 private:
  // The stored message is also the failed state that read() tests, so it must not be empty.
  int64_t fail(std::string message) {
    error_ = std::move(message);
    return -1;
  }

  zip_file_t* raw_;
  zip_stat_t stat_;
  bool inputDone_ = false;
  bool finished_ = false;
  uint32_t crc_ = 0;
  uint64_t total_ = 0;
  std::string error_;
};

class ZlibStream : public RawInflateStream {
 public:
  // The zeroed stream selects zlib's default allocators and has no input, so the first read
  // fetches some. If the initialisation fails, ok_ stays false and that read reports damaged data.
  ZlibStream(zip_file_t* raw, const zip_stat_t& stat) : RawInflateStream(raw, stat) {
    std::memset(&stream_, 0, sizeof stream_);
    ok_ = inflateInit2(&stream_, -MAX_WBITS) == Z_OK;  // raw deflate, as stored in a ZIP member
  }
  ~ZlibStream() override {
    if (ok_) inflateEnd(&stream_);
  }

 protected:
  std::size_t available() const override { return stream_.avail_in; }
  void feed(std::size_t size) override {
    stream_.next_in = input_.data();
    stream_.avail_in = static_cast<uInt>(size);
  }
  int inflateInto(char* out, std::size_t capacity, std::size_t& produced) override {
    if (!ok_) return -1;
    stream_.next_out = reinterpret_cast<Bytef*>(out);
    // zlib counts in 32 bits; a larger buffer is filled over several rounds of the loop in read().
    stream_.avail_out = static_cast<uInt>(std::min<std::size_t>(capacity, UINT32_MAX));
    const uInt room = stream_.avail_out;
    const int status = ::inflate(&stream_, Z_NO_FLUSH);
    produced += room - stream_.avail_out;
    if (status == Z_STREAM_END) return 1;
    // Z_BUF_ERROR means no progress was possible, not damage: read() then fetches more input or,
    // when none is left, reports the early end.
    if (status == Z_OK || status == Z_BUF_ERROR) return 0;
    return -1;
  }
  uint32_t crc(uint32_t value, const char* data, std::size_t size) const override {
    return static_cast<uint32_t>(crc32_z(value, reinterpret_cast<const Bytef*>(data), size));
  }

 private:
  z_stream stream_;
  bool ok_ = false;
};

#if VELTORA_HAVE_ISAL
class IsalStream : public RawInflateStream {
 public:
  IsalStream(zip_file_t* raw, const zip_stat_t& stat) : RawInflateStream(raw, stat) {
    isal_inflate_init(&state_);
    state_.crc_flag = ISAL_DEFLATE;  // raw deflate; the CRC is computed over the output below
  }

 protected:
  std::size_t available() const override { return state_.avail_in; }
  void feed(std::size_t size) override {
    state_.next_in = input_.data();
    state_.avail_in = static_cast<uint32_t>(size);
  }
  int inflateInto(char* out, std::size_t capacity, std::size_t& produced) override {
    state_.next_out = reinterpret_cast<uint8_t*>(out);
    state_.avail_out = static_cast<uint32_t>(std::min<std::size_t>(capacity, UINT32_MAX));
    const uint32_t room = state_.avail_out;
    const int status = isal_inflate(&state_);
    produced += room - state_.avail_out;
    if (status < 0) return -1;
    // The end of the stream shows in block_state; the return value is used for errors alone.
    return state_.block_state == ISAL_BLOCK_FINISH ? 1 : 0;
  }
  uint32_t crc(uint32_t value, const char* data, std::size_t size) const override {
    return crc32_gzip_refl(value, reinterpret_cast<const unsigned char*>(data), size);
  }

 private:
  inflate_state state_;
};
#endif

}  // namespace

// The macro is used as a value, so it must be defined as a number in builds without ISA-L too.
bool hasFastInflate() { return VELTORA_HAVE_ISAL != 0; }

// The product is capped at UINT64_MAX instead of wrapping round to a small limit. For tiny members
// the floor decides: 0 compressed bytes give a product of 0, and the limit is the floor.
uint64_t maxInflatedSize(uint64_t compressed) {
  return std::max(kInflatedSizeFloor, compressed > UINT64_MAX / kMaxInflateRatio ? UINT64_MAX : compressed * kMaxInflateRatio);
}

std::unique_ptr<MemberStream> openMember(zip_t* archive, zip_uint64_t index, Inflater inflater) {
  zip_stat_t stat;
  zip_stat_init(&stat);
  const bool known = zip_stat_index(archive, index, 0, &stat) == 0;
  // An archive built to inflate far beyond any workbook (a "ZIP bomb") is refused at once; a member
  // that inflates beyond what the directory declares is refused at that byte.
  if (known && (stat.valid & ZIP_STAT_SIZE) && (stat.valid & ZIP_STAT_COMP_SIZE) &&
      stat.size > maxInflatedSize(stat.comp_size)) {
    // The divisor is at least 1, as a directory may declare 0 compressed bytes.
    const uint64_t ratio = stat.size / std::max<uint64_t>(1, stat.comp_size);
    return std::make_unique<RefusedStream>("解压后将有 " + std::to_string(stat.size) + " 字节，是压缩数据的 " +
                                           std::to_string(ratio) + " 倍，远超正常工作簿的大小，可能是恶意构造的文件");
  }
  // A field counts only when its valid bit is set; a member whose method or encryption is unknown
  // goes to libzip.
  const bool deflated = known && (stat.valid & ZIP_STAT_COMP_METHOD) && stat.comp_method == ZIP_CM_DEFLATE &&
                        (stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method == ZIP_EM_NONE;
  if (!deflated) {
    zip_file_t* file = zip_fopen_index(archive, index, 0);
    if (!file) return nullptr;
    return std::make_unique<LibzipStream>(file, stat);
  }
  zip_file_t* raw = zip_fopen_index(archive, index, ZIP_FL_COMPRESSED);
  if (!raw) return nullptr;
#if VELTORA_HAVE_ISAL
  if (inflater == Inflater::Fastest) return std::make_unique<IsalStream>(raw, stat);
#else
  (void)inflater;
#endif
  return std::make_unique<ZlibStream>(raw, stat);
}

uint64_t inflateMember(const std::filesystem::path& path, std::string_view member, Inflater inflater) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (!archive) readFailure(path, platform::libzipCause(code));
  uint64_t total = 0;
  std::string problem;
  const zip_int64_t index = zip_name_locate(archive, std::string(member).c_str(), 0);
  std::unique_ptr<MemberStream> stream = index < 0 ? nullptr : openMember(archive, static_cast<zip_uint64_t>(index), inflater);
  if (!stream) {
    // The cause is taken now, while the archive that holds it is still open.
    problem = "无法打开部件 " + text::boundedExcerpt(member) + "（" + platform::libzipCause(zip_get_error(archive)) + "）";
  } else {
    std::vector<char> buffer(1 << 18);
    for (;;) {
      const int64_t got = stream->read(buffer.data(), buffer.size());
      if (got < 0) {
        problem = "部件 " + text::boundedExcerpt(member) + " 已损坏（" + stream->error() + "）";
        break;
      }
      if (got == 0) break;
      total += static_cast<uint64_t>(got);
    }
  }
  // Failures are gathered in `problem` and thrown only after this clean-up; throwing inside the
  // loop would leave the archive open.
  stream.reset();
  zip_discard(archive);
  if (!problem.empty()) readFailure(path, problem);
  return total;
}

}  // namespace veltora::io
