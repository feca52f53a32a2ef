// The stream Cairo writes a vector file (SVG, PDF, EPS) to, and the finishing of its surface.
#pragma once

#include <cairo.h>

namespace veltora::chart {

// A surface made with cairo_*_surface_create_for_stream(CairoStream::write, &stream, ...) hands
// its bytes to `put` (false: the write failed, which Cairo then reports as its status). Finish the
// surface with finish(), not with cairo_surface_finish.
class CairoStream {
 public:
  using Put = bool (*)(void* target, const unsigned char* data, unsigned int length);
  CairoStream(Put put, void* target) : put_(put), target_(target) {}
  CairoStream(const CairoStream&) = delete;
  CairoStream& operator=(const CairoStream&) = delete;

  // Cairo's write function; `closure` is the CairoStream.
  static cairo_status_t write(void* closure, const unsigned char* data, unsigned int length);

  // cairo_surface_finish of a surface that writes to this stream (the file's last bytes).
  void finish(cairo_surface_t* surface);

 private:
  Put put_;
  void* target_;
  bool libraryLeaksLeftOut_ = false;  // inside finish()'s unchecked call (the sanitizer build only)
};

}  // namespace veltora::chart
