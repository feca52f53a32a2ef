/*
 * Derives a button's hover colour from its normal one and swaps the two as the pointer enters and
 * leaves, with no state beyond what the bound callbacks capture.
 */
#include "core/ui/hover.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "core/ui/widgets.h"

namespace veltora::ui {

std::string get_darker_color(const std::string& color, HoverVariant variant) {
  if (color == "steelblue") return "lightsteelblue";
  if (variant == HoverVariant::Launcher && color == "lightsteelblue") return "slateblue";
  if (variant == HoverVariant::Tool && color == "white") return "lightsteelblue";
  if (color.empty() || color[0] != '#') return color;

  int channels[3];
  for (int channel = 0; channel < 3; ++channel) {
    const std::size_t start = 1 + 2 * static_cast<std::size_t>(channel);
    // A pair cut short by the end of the text is read as far as it goes.
    const std::string pair = start < color.size() ? color.substr(start, 2) : std::string();
    // Checked before std::stoi, which throws on text without digits; "#fff" splits into "ff", "f"
    // and "", so it comes back unchanged.
    if (pair.empty() || !std::all_of(pair.begin(), pair.end(),
                                     [](unsigned char c) { return std::isxdigit(c); })) {
      return color;
    }
    // "#4682b4" gives 40, 100 and 150, hence "#286496".
    channels[channel] = std::max(0, std::stoi(pair, nullptr, 16) - 30);
  }
  // Seven characters and the terminator; channels stay within 0 to 225, so two digits suffice.
  char darker[8];
  std::snprintf(darker, sizeof darker, "#%02x%02x%02x", channels[0], channels[1], channels[2]);
  return darker;
}

void on_enter(const Widget& button, const std::string& original_color, HoverVariant variant) {
  button.configure({{"-background", get_darker_color(original_color, variant)}});
}

void on_leave(const Widget& button, const std::string& original_color) {
  // Restores the colour given at binding, overwriting a background set since.
  button.configure({{"-background", original_color}});
}

void bindHover(const Widget& button, const std::string& original_color, HoverVariant variant) {
  // Captured by value, because the callbacks run after the arguments are gone.
  button.bind("<Enter>", [button, original_color, variant] { on_enter(button, original_color, variant); });
  button.bind("<Leave>", [button, original_color] { on_leave(button, original_color); });
}

}  // namespace veltora::ui
