/*
 * Fills a treeview's cell texts on demand while its items all exist from the start. reset()
 * inserts one empty item a row, and from then on the scroll callback and fillView() turn the
 * view's fractions into a range of positions whose missing texts are set. Order is kept by
 * position and the filled marks by row, so sorting moves items without setting their texts again.
 * The state is shared with the scroll callback, which holds it weakly.
 */
#include "core/ui/lazy_rows.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "core/ui/interp.h"

namespace veltora::ui {

struct LazyRows::State {
  Treeview tree;
  Widget scrollbar;
  RowTexts texts;
  std::vector<std::size_t> order;    // view position → row
  std::vector<std::uint8_t> filled;  // by row: its texts are set
  std::size_t filledCount = 0;
  std::size_t page = 20;  // the rows the view shows at once

  // Sets the texts of the rows at the view positions [from, to) that have none yet.
  void fill(std::size_t from, std::size_t to) {
    // Positions are translated to rows here, so the caller must keep `to` within order.size().
    for (std::size_t position = from; position < to; ++position) {
      const std::size_t row = order[position];
      if (filled[row]) continue;
      tree.call({"item", itemOf(row), "-values", Obj::list(texts(row))});
      filled[row] = 1;
      ++filledCount;
    }
  }
  // The view shows the fractions [first, last] of its rows: those, a page above and two below.
  void fillAround(double first, double last) {
    const std::size_t rows = order.size();
    if (rows == 0) return;
    const double count = static_cast<double>(rows);
    // The small addend makes up for rounding: 0.29 * 100 comes out just under 29 and would floor
    // to 28.
    const std::size_t top = std::min(rows - 1, static_cast<std::size_t>(std::max(0.0, std::floor(first * count + 1e-9))));
    double shownRows = std::ceil((last - first) * count - 1e-9);
    // Before its first layout the view reports all of it as shown.
    if (!(shownRows > 0) || shownRows > static_cast<double>(2 * page)) shownRows = static_cast<double>(page);
    const std::size_t shown = static_cast<std::size_t>(shownRows);
    // With 1000 rows, a page of 20 and the view at [0.5, 0.52], top is 500 and 20 rows show, so
    // positions 480 to 559 are filled.
    const std::size_t from = top > page ? top - page : 0;
    fill(from, std::min(rows, top + shown + 2 * page));
  }
  void fillView() {
    const std::vector<Obj> view = tree.call({"yview"}).elements();
    if (view.size() == 2) {
      fillAround(view[0].toDouble(), view[1].toDouble());
    } else {
      fillAround(0, 1);
    }
  }
};

LazyRows::LazyRows(Treeview tree, Widget scrollbar, RowTexts texts) : state_(std::make_shared<State>()) {
  State& state = *state_;
  state.tree = tree;
  state.scrollbar = scrollbar;
  state.texts = std::move(texts);
  const long long height = tree.call({"cget", "-height"}).toInt();
  // A height of 0 or less keeps the default page, as the margins are multiples of it.
  if (height > 0) state.page = static_cast<std::size_t>(height);
  // The command lives as long as the tree. A strong reference in it would keep the texts function
  // alive just as long.
  const std::weak_ptr<State> weak = state_;
  const std::string scrolled = tree.interp().command(tree.path(), [weak](const CallbackArgs& args) {
    const auto self = weak.lock();
    if (!self || args.size() < 2) return std::string();
    if (self->scrollbar.exists()) self->scrollbar.call({"set", args[0], args[1]});
    self->fillAround(std::stod(args[0]), std::stod(args[1]));
    return std::string();
  });
  tree.configure({{"-yscrollcommand", scrolled}});
}

void LazyRows::reset(std::size_t rows) {
  State& state = *state_;
  state.tree.clear();
  state.order.resize(rows);
  // The new order starts as the identity; fillView() below relies on both vectors having the new
  // size.
  for (std::size_t row = 0; row < rows; ++row) state.order[row] = row;
  state.filled.assign(rows, 0);
  state.filledCount = 0;
  // One call a row, its words made once: the item's name is all that changes.
  std::vector<Obj> words{Obj(state.tree.path()), Obj("insert"), Obj(""), Obj("end"), Obj("-id"), Obj()};
  Interp& interp = state.tree.interp();
  for (std::size_t row = 0; row < rows; ++row) {
    words.back() = Obj(static_cast<long long>(row));
    interp.call(words);
  }
  state.fillView();
}

void LazyRows::reorder(const std::vector<std::size_t>& order) {
  State& state = *state_;
  // Only the length is checked. The values must be a permutation, since fill() uses them as
  // indexes.
  if (order.size() != state.order.size()) return;
  std::vector<Obj> items;
  items.reserve(order.size());
  for (const std::size_t row : order) items.emplace_back(static_cast<long long>(row));
  // Replaces the root's children in one call: {2, 0, 1} puts row 2 on top. Items keep their texts,
  // so the filled marks stay valid.
  state.tree.call({"children", "", Obj::list(items)});
  state.order = order;
  state.fillView();
}

std::size_t LazyRows::rowCount() const { return state_->order.size(); }

const std::vector<std::size_t>& LazyRows::order() const { return state_->order; }

std::optional<std::size_t> LazyRows::rowOf(const std::string& item) const {
  std::size_t row = 0;
  const char* end = item.data() + item.size();
  const auto [stop, error] = std::from_chars(item.data(), end, row);
  // Accepts just the spelling itemOf() makes: "7" and "0" pass, while "", "07", "7x" and a number
  // too large give nullopt.
  if (error != std::errc() || stop != end || item.empty() || (item.size() > 1 && item[0] == '0')) return std::nullopt;
  if (row >= state_->order.size()) return std::nullopt;
  return row;
}

std::string LazyRows::itemOf(std::size_t row) { return std::to_string(row); }

std::size_t LazyRows::filledCount() const { return state_->filledCount; }

}  // namespace veltora::ui
