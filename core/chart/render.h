// The one drawing routine of the charts: a figure drawn with Cairo and Pango onto the screen image
// or into a PNG, JPEG, SVG, PDF or EPS file, and the text measurement that layout fitting uses.
//
// Large series are drawn as the pixels show them: runs of vertices within one device-pixel column
// become their first, lowest, highest and last vertex, long paths are stroked in pieces, and on
// raster targets markers are stamped from one pre-rendered image and skipped where one already
// stands. Raster files are rendered in horizontal bands, so a 2400 dpi image does not need one
// surface of its full size.
//
// Thread-safety: a figure may be drawn from one thread at a time; distinct figures may be drawn
// in parallel.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/chart/figure.h"

namespace veltora::chart {

// A rectangle in device pixels, y downwards.
struct Box {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  double width() const { return x1 - x0; }
  double height() const { return y1 - y0; }
  bool contains(double px, double py) const { return px >= x0 && px <= x1 && py >= y0 && py <= y1; }
};

// Where an axes stands on the figure at `dpi` and what part of the data it shows.
struct AxesView {
  Box box;
  double xlo = 0, xhi = 1, ylo = 0, yhi = 1;
  double toPx(double x) const { return box.x0 + (x - xlo) / (xhi - xlo) * box.width(); }
  double toPy(double y) const { return box.y1 - (y - ylo) / (yhi - ylo) * box.height(); }
  double fromPx(double px) const { return xlo + (px - box.x0) / box.width() * (xhi - xlo); }
  double fromPy(double py) const { return ylo + (box.y1 - py) / box.height() * (yhi - ylo); }
};
AxesView viewOf(const Figure& figure, const Axes& axes, double dpi);

// The legend's frame in device pixels (an empty box when the axes shows no legend).
Box legendBox(const Figure& figure, const Axes& axes, double dpi);

// Everything drawn (axes, tick labels, axis labels, titles, legends, free texts) in device pixels.
Box contentBox(const Figure& figure, double dpi);

// A text or legend the figure draws, where it stands at a dpi (device pixels of the figure at its
// own size).
struct Piece {
  enum class Kind { Title, AxisLabel, TickLabel, Legend, Text };  // Text: a free text, a pie's percentage
  Kind kind = Kind::Text;
  std::string text;  // a legend's: its title, else its first entry
  Box box;
  size_t axes = 0;       // the index of its axes
  bool dragged = false;  // a legend the user dragged to where it stands
};
std::vector<Piece> figurePieces(const Figure& figure, double dpi);

// What a screen area shows cut or covered of those pieces: a piece reaching past the area's edges
// (by more than a pixel; a dragged legend is where the user put it), or a title, axis label or tick
// label under a legend.
struct Misfit {
  Piece piece;
  std::optional<Piece> covered;  // the piece under the legend `piece`; none: `piece` reaches past the area
};
std::vector<Misfit> misfits(const std::vector<Piece>& pieces, const Box& area);

// Lays the figure out for a screen area of `widthPx` × `heightPx` and returns the dpi to draw it at:
// the figure takes the area's size at its own dpi; when a piece (misfits) then reaches past the
// area, its plot areas are fitted around their pieces (tightLayout); and when the pieces need more
// room than the area has even so (a legend of many entries, long tick labels), the figure is laid
// out and drawn smaller, at a lower dpi with its size in inches grown to match, down to half its
// own. figure.dpi is left as it was; the drawing shows at that dpi what a saved file shows at its own.
double fitToArea(Figure& figure, int widthPx, int heightPx);
inline constexpr double kSmallestScreenScale = 0.5;

// The figure at its own size and dpi as 32-bit pixels, premultiplied, in Cairo's byte order
// (B, G, R, A on little-endian machines), row after row without padding.
struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
};
Image renderImage(const Figure& figure);
// As renderImage, but every vertex drawn (no reduction): the reference the tests compare with.
Image renderImageFull(const Figure& figure);

struct SaveOptions {
  double dpi = 100;
  bool tight = true;
  double padInches = 0.1;
  Color face{1, 1, 1, 1};
  int jpegQuality = 95;
};

// Writes the figure to `path` in the format of its ending (".png", ".jpg"/".jpeg", ".svg", ".pdf",
// ".eps", case ignored). Throws veltora::Error for an unknown ending (naming it), a resolution
// that is not positive, a raster image side above 65,500 pixels, or a file that cannot be written.
void saveFigure(const Figure& figure, const std::string& path, const SaveOptions& options);

// Largest side of a raster image.
inline constexpr int kMaxRasterSide = 65500;

}  // namespace veltora::chart
