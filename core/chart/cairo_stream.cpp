#include "core/chart/cairo_stream.h"

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

namespace veltora::chart {

cairo_status_t CairoStream::write(void* closure, const unsigned char* data, unsigned int length) {
  CairoStream& stream = *static_cast<CairoStream*>(closure);
#ifdef __SANITIZE_ADDRESS__
  // Called from inside finish()'s unchecked call: what `put` allocates is the project's and is
  // checked like everything else of ours. The leak checker counts disabling per thread, and Cairo
  // calls back on the thread that finishes the surface.
  if (stream.libraryLeaksLeftOut_) {
    __lsan_enable();
    const bool written = stream.put_(stream.target_, data, length);
    __lsan_disable();
    return written ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
  }
#endif
  return stream.put_(stream.target_, data, length) ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

void CairoStream::finish(cairo_surface_t* surface) {
#ifdef __SANITIZE_ADDRESS__
  // cairo 1.16 loses buffers of the subsets of an OpenType (CFF) font that it embeds in a PDF or
  // PostScript file when it finishes the surface: the library's own leak, whose allocation stack
  // (inside the library's hidden functions, under cairo_surface_finish, as our write function's
  // is too) no suppression can tell from ours. So what Cairo allocates during this call alone is
  // left out of the leak check, for those two kinds of surface only (SVG embeds no font subsets,
  // its glyphs are outlines, and leaks nothing here); write() checks our own allocations again
  // inside the call.
  const cairo_surface_type_t type = cairo_surface_get_type(surface);
  if (type == CAIRO_SURFACE_TYPE_PDF || type == CAIRO_SURFACE_TYPE_PS) {
    __lsan_disable();
    libraryLeaksLeftOut_ = true;
    cairo_surface_finish(surface);
    libraryLeaksLeftOut_ = false;
    __lsan_enable();
    return;
  }
#endif
  cairo_surface_finish(surface);
}

}  // namespace veltora::chart
