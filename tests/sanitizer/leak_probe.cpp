// The program the leak-check test runs (tests/sanitizer/leak_report_test.cpp): each case does what
// project code does with fontconfig, Pango and a Cairo stream, leaking on purpose or not, and
// returns; the leak checker then reports at exit with the suppressions the test gives it.
//
//   veltora_leak_probe pattern|font-list|write-callback|caches FOLDER
//
// Each case runs on a thread of its own that has ended before the program does, so that no stale
// copy of a lost pointer on a stack hides the leak.
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <cairo-pdf.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "core/chart/cairo_stream.h"
#include "core/chart/figure.h"
#include "core/chart/render.h"
#include "core/ui/style.h"

namespace {

// A pattern made and never destroyed, as a slip in core/ui/style.cpp would leave it.
__attribute__((noinline)) void leakAPattern() {
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("Noto Sans CJK SC"));
}

// The families listed and the list never destroyed.
__attribute__((noinline)) void leakAFontList() {
  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* wanted = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontList(nullptr, pattern, wanted);
  FcObjectSetDestroy(wanted);
  FcPatternDestroy(pattern);
}

// A write function that keeps a copy of every block Cairo hands it and loses it.
__attribute__((noinline)) bool leakTheBytes(void*, const unsigned char* data, unsigned int length) {
  void* copy = std::malloc(length);
  std::memcpy(copy, data, length);
  asm volatile("" : : "r"(copy) : "memory");  // made and filled for real, then lost
  return true;
}

// A PDF file with Chinese text in the CJK font (OpenType with CFF outlines, which cairo 1.16
// subsets and leaks), written through the stream the charts use, with a write function that leaks.
void writePdfLeakingInTheWriteFunction() {
  veltora::chart::CairoStream stream(leakTheBytes, nullptr);
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(veltora::chart::CairoStream::write, &stream, 200, 100);
  cairo_t* cr = cairo_create(surface);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_from_string("Noto Sans CJK SC 12");
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  pango_layout_set_text(layout, "不良反应报告", -1);
  pango_cairo_show_layout(cr, layout);
  g_object_unref(layout);
  cairo_destroy(cr);
  stream.finish(surface);
  cairo_surface_destroy(surface);
}

// What the project does with fonts, everything of its own freed: the CJK font looked up, and a
// chart with Chinese text saved in every format.
void fillTheLibrariesCaches(const std::string& folder) {
  veltora::ui::chooseCjkFont("Linux", veltora::ui::systemFontCatalog());
  veltora::ui::systemFontCatalog().chineseFamilies();
  veltora::chart::Figure figure(6, 4, 100);
  veltora::chart::Axes& axes = figure.addSubplot();
  axes.bar({0, 1, 2}, {3, 5, 2}, {}, 0.8, std::nullopt, "数量");
  axes.title = "不良反应报告";
  axes.x.label = "类别";
  axes.setLegend("upper right");
  figure.tightLayout();
  for (const char* ending : {".png", ".svg", ".pdf", ".eps"})
    veltora::chart::saveFigure(figure, folder + "/chart" + ending, veltora::chart::SaveOptions{});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string which = argv[1], folder = argv[2];
  std::function<void()> work;
  if (which == "pattern") {
    work = [] {
      FcInit();
      leakAPattern();
    };
  } else if (which == "font-list") {
    work = [] {
      FcInit();
      leakAFontList();
    };
  } else if (which == "write-callback") {
    work = writePdfLeakingInTheWriteFunction;
  } else if (which == "caches") {
    work = [&folder] { fillTheLibrariesCaches(folder); };
  } else {
    return 2;
  }
  std::thread(work).join();
  return 0;
}
