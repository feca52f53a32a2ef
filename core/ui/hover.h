// Push buttons that change colour while the pointer is over them.
#pragma once

#include <string>

namespace veltora::ui {

class Widget;

// Which program's hover colours: the launcher darkens "lightsteelblue" to "slateblue", the tools
// turn "white" into "lightsteelblue" instead.
enum class HoverVariant { Launcher, Tool };

// The hover colour of a button's normal background: "steelblue" → "lightsteelblue", then
// "lightsteelblue" → "slateblue" (launcher) or "white" → "lightsteelblue" (tools), "#rrggbb" → each
// channel 30 darker (not below 0) in lower-case hex; anything else, and a "#" text whose channels are
// not all hexadecimal, comes back unchanged.
std::string get_darker_color(const std::string& color, HoverVariant variant = HoverVariant::Launcher);

// Pointer entered / left `button`, whose normal background is `original_color`.
void on_enter(const Widget& button, const std::string& original_color,
              HoverVariant variant = HoverVariant::Launcher);
void on_leave(const Widget& button, const std::string& original_color);

// Binds <Enter> and <Leave> of `button` to on_enter / on_leave with its normal colour.
void bindHover(const Widget& button, const std::string& original_color = "steelblue",
               HoverVariant variant = HoverVariant::Launcher);

}  // namespace veltora::ui
