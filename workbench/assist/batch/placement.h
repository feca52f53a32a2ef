// Where the processing windows and their example windows open: geometry texts
// "<w>x<h>+<left>+<top>", halves rounded towards minus infinity, nothing clamped to the screen.
#pragma once

#include <string>

namespace veltora::assist {

// Centred on a screen of `screenWidth` × `screenHeight`.
std::string centredGeometry(int screenWidth, int screenHeight, int width, int height);
// Centred over a window at (`left`, `top`) of `parentWidth` × `parentHeight`.
std::string geometryOverParent(int left, int top, int parentWidth, int parentHeight, int width, int height);

}  // namespace veltora::assist
