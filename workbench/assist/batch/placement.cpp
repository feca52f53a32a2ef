/*
 * Halves the size difference between parent and child on each axis and adds it to the parent's
 * corner.
 */
#include "workbench/assist/batch/placement.h"

namespace veltora::assist {

namespace {

// Halving -5 gives -3, where plain integer division would give -2.
int halfDown(int value) { return value >= 0 ? value / 2 : -((-value + 1) / 2); }

std::string geometry(int width, int height, int left, int top) {
  return std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(left) + "+" +
         std::to_string(top);
}

}  // namespace

std::string geometryOverParent(int left, int top, int parentWidth, int parentHeight, int width, int height) {
  return geometry(width, height, left + halfDown(parentWidth - width), top + halfDown(parentHeight - height));
}

}  // namespace veltora::assist
