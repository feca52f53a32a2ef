/*
 * Draws charts to files and images and checks the results from outside: file sizes, pixels, and
 * the boxes of the pieces on a page. The file checks share sampleChart and a temporary folder,
 * save through saveFigure and read sizes back with fileSize, which are compared with contentBox.
 * The pixel checks draw a figure twice and compare the two images. Where a chart is fitted to a
 * pane, fitToArea runs first and its returned dpi goes to figurePieces, whose boxes misfits then
 * holds against the pane; the figure's own dpi would give boxes of another scale.
 */
#include "core/chart/render.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "core/platform/error.h"
#include "core/platform/failure_text.h"
#include "core/platform/files.h"
#include "tests/support/write_failures.h"

namespace veltora::chart {
namespace render_test {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are, since a PDF may mix text with binary data. A file that
// cannot be opened gives an empty string.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Width and height of a written file in pixels (raster) or points (vector).
std::pair<double, double> fileSize(const fs::path& path) {
  const std::string ext = path.extension().string();
  if (ext == ".png") {
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    EXPECT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS);
    std::pair<double, double> size{cairo_image_surface_get_width(s), cairo_image_surface_get_height(s)};
    cairo_surface_destroy(s);
    return size;
  }
  if (ext == ".jpg") {
    FILE* f = std::fopen(path.c_str(), "rb");
    jpeg_decompress_struct info;
    jpeg_error_mgr err;
    // libjpeg needs this order: the error manager before the decompressor is created, and the
    // source before the header is read. The header alone holds the size, so no pixels are decoded.
    info.err = jpeg_std_error(&err);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, f);
    EXPECT_EQ(jpeg_read_header(&info, TRUE), JPEG_HEADER_OK);
    std::pair<double, double> size{double(info.image_width), double(info.image_height)};
    jpeg_destroy_decompress(&info);
    std::fclose(f);
    return size;
  }
  const std::string text = slurp(path);
  // Starting at 0 makes a failed scan, or an ending not handled here, come out as an empty size
  // that the callers' comparisons reject.
  double w = 0, h = 0;
  if (ext == ".svg") {
    EXPECT_NE(text.find("<svg"), std::string::npos);
    // %lf stops at the first character that is not part of a number, so a unit behind the value
    // does no harm.
    std::sscanf(text.c_str() + text.find("width=\""), "width=\"%lf", &w);
    std::sscanf(text.c_str() + text.find("height=\""), "height=\"%lf", &h);
  } else if (ext == ".pdf") {
    EXPECT_EQ(text.rfind("%PDF", 0), 0u);
    double x0, y0;
    // The box is taken to start at 0 0, so its third and fourth numbers are the width and height
    // as they stand. The EPS branch subtracts its lower left corner instead.
    std::sscanf(text.c_str() + text.find("/MediaBox"), "/MediaBox [ %lf %lf %lf %lf", &x0, &y0, &w, &h);
  } else if (ext == ".eps") {
    EXPECT_NE(text.find("EPSF-3.0"), std::string::npos);
    double x0, y0;
    // In a scanf format %% matches one percent sign, so four are needed for the two in the file.
    std::sscanf(text.c_str() + text.find("%%BoundingBox:"), "%%%%BoundingBox: %lf %lf %lf %lf", &x0, &y0, &w, &h);
    w -= x0, h -= y0;
  }
  return {w, h};
}

// Puts text on three sides of the plot area, so that the content box depends on more than the
// bars. tightLayout comes last because it makes room for the texts set before it.
void sampleChart(Figure& fig) {
  Axes& ax = fig.addSubplot();
  ax.bar({0, 1, 2}, {3, 5, 2}, {}, 0.8, std::nullopt, "数量");
  ax.title = "中文标题";
  ax.x.label = "类别";
  ax.y.label = "数量";
  ax.setLegend("upper right");
  fig.tightLayout();
}

class RenderFiles : public ::testing::Test {
 protected:
  // The process id in the name keeps test processes that run at the same time out of each other's
  // files. TearDown removes the folder after a failed test too.
  fs::path dir = fs::temp_directory_path() / ("veltora_chart_" + std::to_string(::getpid()));
  void SetUp() override { fs::create_directories(dir); }
  void TearDown() override { fs::remove_all(dir); }
};

TEST_F(RenderFiles, EveryFormatAtTwoResolutionsHasTheTightBoxSize) {
  Figure fig(10, 6, 100);
  sampleChart(fig);
  for (double dpi : {72.0, 300.0}) {
    // Measured anew for each dpi, since the box is in pixels. 0.2 * dpi adds 0.1 inch on each
    // side: 60 px in all at 300 dpi.
    const Box box = contentBox(fig, dpi);
    const double wpx = std::ceil(box.width() + 0.2 * dpi), hpx = std::ceil(box.height() + 0.2 * dpi);
    for (const char* ext : {".png", ".jpg", ".svg", ".pdf", ".eps"}) {
      const fs::path path = dir / ("chart" + std::to_string(int(dpi)) + ext);
      SaveOptions options;
      options.dpi = dpi;
      saveFigure(fig, path.string(), options);
      const auto [w, h] = fileSize(path);
      const bool raster = std::string(ext) == ".png" || std::string(ext) == ".jpg";
      // Raster files round up to whole pixels. Vector files are measured in points, 72 to the
      // inch, so at 300 dpi a box of 3000 px becomes 720 points.
      const double ew = raster ? wpx : (box.width() + 0.2 * dpi) * 72 / dpi;
      const double eh = raster ? hpx : (box.height() + 0.2 * dpi) * 72 / dpi;
      EXPECT_NEAR(w, ew, 1.5) << ext << " at " << dpi;
      EXPECT_NEAR(h, eh, 1.5) << ext << " at " << dpi;
    }
  }
  // The tight box is smaller than the 10 × 6 inch figure but holds everything drawn.
  const Box box = contentBox(fig, 100);
  // 10 inches at 100 dpi are 1000 px, so cropping has to take something off the width, but less
  // than a tenth.
  EXPECT_LT(box.width(), 1000);
  EXPECT_GT(box.width(), 900);
}

TEST_F(RenderFiles, ExportLimitsAndUnknownEndings) {
  Figure fig(10, 6, 100);
  sampleChart(fig);
  SaveOptions options;
  try {
    saveFigure(fig, (dir / "chart.gif").string(), options);
    FAIL();
  } catch (const Error& e) {
    // The message has to name the ending, so that the user can tell what was refused.
    EXPECT_NE(std::string(e.what()).find("gif"), std::string::npos);
  }
  // A dpi of zero or less is refused for a vector file too, although its page is measured in
  // points.
  for (double bad : {0.0, -72.0}) {
    options.dpi = bad;
    EXPECT_THROW(saveFigure(fig, (dir / "chart.svg").string(), options), Error);
  }
  options.dpi = 7000;  // 10 inches at 7000 dpi: about 70,000 px
  EXPECT_THROW(saveFigure(fig, (dir / "big.png").string(), options), Error);
  EXPECT_THROW(saveFigure(fig, (dir / "big.JPEG").string(), options), Error);
  // A refused export leaves no file behind, not even an empty one.
  EXPECT_FALSE(fs::exists(dir / "big.png"));
  saveFigure(fig, (dir / "big.pdf").string(), options);  // vector files keep any resolution
  // The page stays near 10 inches, about 720 points, whatever the dpi; a result under 500 would
  // mean that the page had been scaled down.
  EXPECT_GT(fileSize(dir / "big.pdf").first, 500);
}

// A chart saved over an earlier one on a disk that fills up, or into a folder that takes no new
// file, fails with the format's sentence and the system's cause, and the earlier chart stays byte for
// byte.
TEST_F(RenderFiles, AFailedSaveKeepsTheChartItWouldReplace) {
  Figure small(3, 2, 100);
  sampleChart(small);
  Figure large(12, 8, 100);
  sampleChart(large);
  SaveOptions options;
  options.dpi = 200;
  // The expected causes come from systemCause, so the test does not depend on how the system words
  // ENOSPC and EACCES.
  const std::string full = platform::systemCause(ENOSPC);
  const std::string refused = "无法在文件所在的文件夹中创建临时文件（" + platform::systemCause(EACCES) + "）";
  for (const char* ext : {".png", ".jpg", ".svg", ".pdf", ".eps"}) {
    SCOPED_TRACE(ext);
    const fs::path path = dir / (std::string("target") + ext);
    saveFigure(small, path.string(), options);
    // Taken from the file just written, because the same chart differs in size from format to
    // format.
    const std::size_t written = fs::file_size(path);
    // PNG and JPEG have sentences of their own, while the three vector formats share one.
    const std::string sentence = std::string(ext) == ".png"   ? "写入PNG文件失败: " + path.string() + ": "
                                 : std::string(ext) == ".jpg" ? "写入JPEG文件失败: " + path.string() + ": "
                                                              : "写入文件失败: " + path.string() + ": ";
    const auto texts = testing::failedSaves(dir, written / 2,
                                            [&] { saveFigure(large, path.string(), options); });
    // The first text belongs to the full disk, the second to the folder that takes no new file.
    EXPECT_EQ(texts[0], sentence + full);
    EXPECT_EQ(texts[1], sentence + refused);
  }
}

TEST_F(RenderFiles, HighResolutionWorksInEveryFormat) {
  Figure fig(2, 1.5, 100);
  sampleChart(fig);
  SaveOptions options;
  // 2 by 1.5 inches at this dpi is 4800 by 3600 px, well below the roughly 70,000 px that
  // ExportLimitsAndUnknownEndings expects to be refused.
  options.dpi = 2400;
  for (const char* ext : {".png", ".jpg", ".svg", ".pdf", ".eps"}) {
    const fs::path path = dir / (std::string("hi") + ext);
    saveFigure(fig, path.string(), options);
    EXPECT_GT(fs::file_size(path), 100u) << ext;
  }
  EXPECT_GT(fileSize(dir / "hi.png").first, 4000);
}

// Pixels that differ from white.
size_t ink(const Image& img, const Box& box) {
  size_t count = 0;
  // The box is clamped to the image, so a box that reaches past the edge reads no foreign memory.
  // The upper bounds are exclusive.
  for (int y = std::max(0, int(box.y0)); y < std::min(img.height, int(box.y1)); ++y)
    for (int x = std::max(0, int(box.x0)); x < std::min(img.width, int(box.x1)); ++x) {
      // Four bytes per pixel. Widening y first keeps the product out of int range limits on large
      // images.
      const uint8_t* p = &img.pixels[(size_t(y) * img.width + x) * 4];
      // One channel below 200 is enough, so coloured strokes count, while a faint edge such as
      // 230, 230, 230 does not. The fourth byte is ignored.
      if (p[0] < 200 || p[1] < 200 || p[2] < 200) ++count;
    }
  return count;
}

TEST(Render, ChineseTextIsDrawnNotBoxes) {
  // A glyph-less font draws hollow boxes: little ink, the same for every character. Real glyphs of
  // different characters differ.
  Figure fig(3, 1, 100);
  Axes& ax = fig.addSubplot();
  // Without this the frame and ticks would add ink of their own and drown the difference between
  // the two characters.
  ax.axisOn = false;
  TextStyle st;
  st.size = 30;
  ax.text(0.05, 0.5, "图", st).coords = Coords::AxesFraction;
  const Image one = renderImage(fig);
  // Swapping the text in place keeps size and position the same, so the ink differs through the
  // character alone. The text is the sole element, hence index 0.
  std::get<Text>(ax.elements[0]).text = "一";
  const Image two = renderImage(fig);
  const Box all{0, 0, 300, 100};
  // Hollow boxes would give equal ink and fail this comparison. The next line is needed as well,
  // because a blank second image would satisfy it.
  EXPECT_GT(ink(one, all), 2 * ink(two, all));
  EXPECT_GT(ink(two, all), 20u);
}

TEST(Render, ReducedLargeSeriesMatchesTheFullDrawing) {
  Figure fig(10, 6, 100);
  Axes& ax = fig.addSubplot();
  // A fixed seed gives the same data on each run with the same library.
  std::mt19937 rng(7);
  std::normal_distribution<double> step(0, 1);
  std::vector<double> xs(100000), ys(100000);
  double v = 0;
  // ys holds the running sum of the steps, a random walk with 100,000 points on a figure 1000 px
  // wide, so about a hundred points share each pixel column.
  for (size_t i = 0; i < xs.size(); ++i) xs[i] = double(i), ys[i] = v += step(rng);
  Line& line = ax.plot(xs, ys);
  // A width and a marker are set so that the comparison covers the stroke and the markers
  // together.
  line.width = 2;
  line.marker = Marker::Circle;
  const Image reduced = renderImage(fig);
  const Image full = renderImageFull(fig);
  // Both images are indexed with the same i below, so unequal sizes have to stop the test here.
  ASSERT_EQ(reduced.pixels.size(), full.pixels.size());
  size_t differing = 0;
  for (size_t i = 0; i < full.pixels.size(); i += 4) {
    int d = 0;
    // The difference of a pixel is its largest channel difference, not the sum: channels off by
    // 30, 40 and 50 count as 50 and stay under the limit of 64.
    for (int k = 0; k < 3; ++k) d = std::max(d, std::abs(int(full.pixels[i + k]) - int(reduced.pixels[i + k])));
    if (d > 64) ++differing;
  }
  // Both draw the same pixels within anti-aliasing noise.
  EXPECT_LT(double(differing) / (full.pixels.size() / 4), 0.01);
}

TEST(Render, ThinnedMarkersMatchEveryMarkerDrawn) {
  Figure fig(10, 6, 100);
  Axes& ax = fig.addSubplot();
  std::mt19937 rng(11);
  std::normal_distribution<double> spread(0, 1);
  std::vector<double> xs(100000), ys(100000);
  // A dense cloud puts many markers on top of each other in the middle and leaves single ones at
  // the rim. The rim shows whether thinning drops a marker that nothing else covers.
  for (size_t i = 0; i < xs.size(); ++i) xs[i] = spread(rng), ys[i] = spread(rng);
  ax.scatter(xs, ys);
  const Image reduced = renderImage(fig);
  const Image full = renderImageFull(fig);
  size_t differing = 0, inked = 0;
  for (size_t i = 0; i < full.pixels.size(); i += 4) {
    int d = 0;
    for (int k = 0; k < 3; ++k) d = std::max(d, std::abs(int(full.pixels[i + k]) - int(reduced.pixels[i + k])));
    if (d > 64) ++differing;
    // Red alone is enough here: the first cycle colour C0 has a red of 31, and dark axis lines are
    // low in red too.
    if (full.pixels[i] < 200) ++inked;
  }
  ASSERT_GT(inked, 10000u);
  // Measured against the inked pixels, not the whole canvas, whose white area would hide lost
  // markers: with 20,000 inked pixels fewer than 200 may differ. The assertion above keeps the
  // divisor from being zero.
  EXPECT_LT(double(differing) / inked, 0.01);
}

TEST(Render, BestLegendPlaceAvoidsTheData) {
  Figure fig(6, 4, 100);
  Axes& ax = fig.addSubplot();
  ax.plot({0, 9, 9.5, 10}, {0, 9, 9.5, 10}, std::nullopt, "右上");  // the data crowd the upper right
  ax.setLegend("best");
  const AxesView v = viewOf(fig, ax, fig.dpi);
  const Box lb = legendBox(fig, ax, fig.dpi);
  // y grows downwards in these boxes, so a lower edge above the middle means the upper half.
  EXPECT_LT(lb.x1, (v.box.x0 + v.box.x1) / 2);  // upper left, the first free place
  EXPECT_LT(lb.y1, (v.box.y0 + v.box.y1) / 2);
  ax.legend->loc = "center left";
  // The anchor is given in fractions of the plot area, so 1.02 lies 2% of its width beyond the
  // right edge. With "center left" the middle of the legend's left side sits there.
  ax.legend->anchor = std::pair{1.02, 0.5};  // outside, right of the plot area
  EXPECT_GT(legendBox(fig, ax, fig.dpi).x0, v.box.x1);
}

}  // namespace render_test
}  // namespace veltora::chart

namespace veltora::chart {
namespace render_test {

// Asks for a piece by exact kind and text. An empty list of misfits says little if the piece in
// question was not there to begin with.
bool pieceOfKind(const std::vector<Piece>& pieces, Piece::Kind kind, const std::string& text) {
  return std::any_of(pieces.begin(), pieces.end(), [&](const Piece& p) { return p.kind == kind && p.text == text; });
}

// Turns misfits into text for failure messages. A set covered names the piece lying underneath; an
// unset one means that the area's edge was crossed.
std::string describe(const std::vector<Misfit>& found) {
  std::string out;
  for (const Misfit& m : found)
    out += m.piece.text + (m.covered ? " covers " + m.covered->text : " reaches past the area") + "; ";
  return out;
}

// Charts whose pieces need more room than a pane gives at the figure's own margins or size.
TEST(ScreenFit, EveryPieceLiesInsideThePane) {
  // One chart and pane with what fitting may do to it. Where keepsMargins is false the margins are
  // not compared.
  struct Case {
    const char* what;
    std::function<void(Figure&)> draw;
    int width, height;
    bool smaller;  // it needs a smaller scale than the figure's own
    bool keepsMargins;
  };
  const auto manyLines = [](Figure& fig) {
    Axes& ax = fig.addSubplot();
    for (int k = 0; k < 16; ++k) ax.plot({0, 1}, {double(k), double(k + 1)}, std::nullopt, "故障表现第" + std::to_string(k) + "类");
    Legend& legend = ax.setLegend("center left");
    legend.anchor = std::pair{1.0, 0.5};
    legend.title = "统计对象";
    ax.title = "统计对象占比分布";
  };
  const auto rotatedTicks = [](Figure& fig) {
    Axes& ax = fig.addSubplot();
    std::vector<double> xs, ys;
    std::vector<std::string> labels;
    for (int k = 0; k < 30; ++k) {
      xs.push_back(k);
      ys.push_back(k % 7 + 1);
      labels.push_back("国械注准2024第" + std::to_string(3000000 + k) + "号");
    }
    ax.bar(xs, ys);
    ax.setTicks(true, xs, labels);
    ax.x.tickLabel.rotation = 45;
    ax.x.label = "注册证";
    ax.y.label = "报告数量";
    ax.title = "月份趋势图 (总数: 128)";
  };
  const auto plain = [](Figure& fig) {
    Axes& ax = fig.addSubplot();
    ax.plot({0, 1, 2}, {1, 3, 2}, std::nullopt, "报告数量");
    ax.setLegend("best");
    ax.title = "趋势";
  };
  // The three rows go from strong to no intervention: the scale has to drop, then the scale has to
  // hold although the labels need room, and last both scale and margins have to hold.
  const Case cases[] = {{"a legend taller than the pane", manyLines, 560, 300, true, false},
                        {"long rotated tick labels", rotatedTicks, 600, 340, false, false},
                        {"a chart that fits as it is", plain, 640, 480, false, true}};
  for (const Case& c : cases) {
    Figure fig(6, 4, 100);
    c.draw(fig);
    // Read before fitToArea, which may change the margins of the figure it is given.
    const double marginsBefore = fig.axes().front()->l;
    const double dpi = fitToArea(fig, c.width, c.height);
    EXPECT_EQ(fig.dpi, 100) << c.what;  // the figure keeps its own
    EXPECT_EQ(dpi < 100, c.smaller) << c.what;
    // The size in inches follows the pane: at 100 dpi a pane of 640 by 480 px makes the figure 6.4
    // by 4.8 inches. A smaller dpi gives more inches, and so more room for text set in points.
    EXPECT_NEAR(fig.width * dpi, c.width, 1e-6) << c.what;
    EXPECT_NEAR(fig.height * dpi, c.height, 1e-6) << c.what;
    const std::vector<Piece> pieces = figurePieces(fig, dpi);
    EXPECT_TRUE(misfits(pieces, Box{0, 0, double(c.width), double(c.height)}).empty())
        << c.what << ": " << describe(misfits(pieces, Box{0, 0, double(c.width), double(c.height)}));
    if (c.keepsMargins) {
      EXPECT_EQ(fig.axes().front()->l, marginsBefore) << c.what;
    }
  }
}

TEST(ScreenFit, TooManyEntriesForHalfTheSizeAreReportedCut) {
  Figure fig(6, 4, 100);
  Axes& ax = fig.addSubplot();
  for (int k = 0; k < 120; ++k) ax.plot({0, 1}, {0, double(k)}, std::nullopt, "第" + std::to_string(k) + "项");
  ax.setLegend("center left").anchor = std::pair{1.0, 0.5};
  const double dpi = fitToArea(fig, 300, 200);
  // The scale stops at this floor even though the 120 entries still do not fit. What remains is
  // left for misfits to report.
  EXPECT_DOUBLE_EQ(dpi, 100 * kSmallestScreenScale);
  const std::vector<Misfit> cut = misfits(figurePieces(fig, dpi), Box{0, 0, 300, 200});
  ASSERT_FALSE(cut.empty());
  EXPECT_EQ(cut.front().piece.kind, Piece::Kind::Legend);
  // Unset covered tells that the legend is cut by the pane's edge and does not merely lie on
  // another piece.
  EXPECT_FALSE(cut.front().covered);
}

// A Pareto chart: bars, the cumulative share on a twin axis with "%" ticks on the right, and the
// legend anchored just right of the plot area, where the twin's tick labels stand.
TEST(ScreenFit, AnOutsideLegendStandsClearOfATwinsTickLabels) {
  Figure fig(12, 6, 100);
  Axes& ax = fig.addSubplot();
  std::vector<double> xs, counts, shares;
  double running = 0;
  for (int k = 0; k < 365; ++k) {
    xs.push_back(k);
    counts.push_back(400.0 / (k + 1));
    running += counts.back();
  }
  double sum = 0;
  // The shares need the finished total, so they take a second pass. sum grows inside the
  // expression, and the last share comes to 100, which yields the "100%" tick looked for below.
  for (double c : counts) shares.push_back(100 * (sum += c) / running);
  ax.bar(xs, counts, {}, 0.8, parseColor("C0"), "报告总数");
  Axes& right = fig.twinx(ax);
  right.plot(xs, shares, parseColor("C1"), "累计比例");
  right.y.formatter = [](double value) { return numberText(value) + "%"; };
  fig.tightLayout(0.4);
  // Runs after tightLayout, which sets the edges itself. The twin has to shrink with its partner,
  // or the two plot areas would no longer coincide.
  for (const auto& each : fig.axes()) each->r = each->l + 0.7 * (each->r - each->l);
  Legend& legend = ax.setLegend("upper left", {}, true);
  // The entries are given by hand because the line belongs to the twin and the bars to ax.
  legend.entries = {{LegendEntry::Patch, parseColor("C0"), 1, "报告总数"}, {LegendEntry::LineMarker, parseColor("C1"), 1, "累计比例"}};
  legend.anchor = std::pair{1.05, 1.0};
  legend.borderAxesPad = 0;
  const std::vector<Piece> pieces = figurePieces(fig, fig.dpi);
  // Without this label on the right there would be nothing for the legend to cover, and the check
  // below would pass without meaning.
  ASSERT_TRUE(pieceOfKind(pieces, Piece::Kind::TickLabel, "100%"));
  const std::vector<Misfit> found = misfits(pieces, Box{0, 0, 1200, 600});
  EXPECT_TRUE(found.empty()) << describe(found);
  // The legend still stands right of the plot area, beside the labels.
  const Box frame = legendBox(fig, ax, fig.dpi);
  EXPECT_GT(frame.x0, viewOf(fig, ax, fig.dpi).box.x1);
}

TEST(ScreenFit, MisfitsNameWhatIsCutAndWhatIsCovered) {
  // The legend and the tick share the area from x 500 to 520 and y 120 to 135, which is the one
  // overlap to be reported. The title starts at y -8, above the pane.
  const Piece legend{Piece::Kind::Legend, "统计对象", Box{500, 100, 600, 300}, 0};
  const Piece tick{Piece::Kind::TickLabel, "100%", Box{480, 120, 520, 135}, 1};
  const Piece value{Piece::Kind::Text, "12", Box{510, 140, 520, 150}, 0};  // a free text under it is no tick
  const Piece title{Piece::Kind::Title, "统计对象占比分布", Box{200, -8, 400, 10}, 0};
  // This legend also reaches past the left edge, but the flag at its end exempts it from the
  // report.
  const Piece dragged{Piece::Kind::Legend, "拖走的", Box{-50, 0, 10, 20}, 0, true};
  const std::vector<Misfit> found = misfits({legend, tick, value, title, dragged}, Box{0, 0, 640, 480});
  ASSERT_EQ(found.size(), 2u) << describe(found);
  // Cut pieces come before covering ones: the title is found first although the legend leads the
  // input.
  EXPECT_EQ(found[0].piece.text, "统计对象占比分布");  // cut at the top
  EXPECT_FALSE(found[0].covered);
  EXPECT_EQ(found[1].piece.text, "统计对象");
  ASSERT_TRUE(found[1].covered);
  EXPECT_EQ(found[1].covered->text, "100%");
}

}  // namespace render_test
}  // namespace veltora::chart
