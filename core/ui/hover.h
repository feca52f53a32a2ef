// Push buttons that change colour while the pointer is over them.
#pragma once

#include <string>

namespace veltora::ui {

class Widget;

// The hover colour of a button's normal background: "steelblue" → "lightsteelblue",
// "lightsteelblue" → "slateblue", "#rrggbb" → each channel 30 darker (not below 0) in lower-case hex;
// anything else, and a "#" text whose channels are not all hexadecimal, comes back unchanged.
std::string get_darker_color(const std::string& color);

// Pointer entered / left `button`, whose normal background is `original_color`.
void on_enter(const Widget& button, const std::string& original_color);
void on_leave(const Widget& button, const std::string& original_color);

// Binds <Enter> and <Leave> of `button` to on_enter / on_leave with its normal colour.
void bindHover(const Widget& button, const std::string& original_color = "steelblue");

}  // namespace veltora::ui
