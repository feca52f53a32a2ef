// Where the example windows open over their processing window: the geometry text
// "<w>x<h>+<left>+<top>", halves rounded towards minus infinity, nothing clamped to the screen.
// (The processing windows themselves are centred on the screen by ui::Toplevel::center.)
#pragma once

#include <string>

namespace veltora::assist {

// Centred over a window at (`left`, `top`) of `parentWidth` × `parentHeight`.
std::string geometryOverParent(int left, int top, int parentWidth, int parentHeight, int width, int height);

}  // namespace veltora::assist
