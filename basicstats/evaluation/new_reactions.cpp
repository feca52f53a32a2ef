/*
 * Compares, for each product, the reaction terms of reports marked new with those of its other
 * reports, and lists the terms the other reports lack. `TOOLS_get_new` groups the table into
 * products, builds each one's term lists through `drug` in parallel blocks, then adds report
 * counts per evaluation and posts the finished table. Results are held in vectors indexed by
 * product position, so the rows of `products` must keep their order until the last column is
 * appended. Progress and results leave through `post`, which is called on the calling thread
 * alone.
 */
#include "basicstats/evaluation/new_reactions.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "basicstats/keywords/keyword_library.h"
#include "core/platform/error.h"
#include "core/platform/thread_pool.h"
#include "core/table/aggregate.h"
#include "core/table/ops.h"
#include "core/text/pyliteral.h"

namespace veltora::basicstats {

using table::Agg;
using table::AggSpec;
using table::Column;
using table::Table;

namespace {

constexpr const char* kRegistration = "注册证编号/曾用注册证编号";

// White space at both ends removed, the ideographic space included.
std::string stripped(const std::string& text) {
  // The ideographic space takes three bytes in UTF-8, so blanks are matched as strings rather than
  // single characters.
  static const std::vector<std::string_view> blanks = {" ", "\t", "\n", "\r", "\v", "\f", "\u3000"};
  size_t begin = 0, end = text.size();
  // Each pass removes one blank and starts over, so mixed runs go too: a tab followed by an
  // ideographic space takes two passes.
  for (bool moved = true; moved && begin < end;) {
    moved = false;
    for (std::string_view blank : blanks)
      if (text.compare(begin, blank.size(), blank) == 0) {
        begin += blank.size();
        moved = true;
        break;
      }
  }
  // The length test in this loop keeps `end - blank.size()` from dropping below `begin` when less
  // text is left than the blank is long.
  for (bool moved = true; moved && end > begin;) {
    moved = false;
    for (std::string_view blank : blanks)
      if (end - begin >= blank.size() && text.compare(end - blank.size(), blank.size(), blank) == 0) {
        end -= blank.size();
        moved = true;
        break;
      }
  }
  return text.substr(begin, end - begin);
}

// A dictionary text built entry by entry: the written form and the plain form the tests read.
struct TermText {
  // For 皮疹 counted 3 times both forms gain '皮疹':3, with the comma. They part where Python's repr
  // escapes a character or switches quotes; searching `plain` avoids missing a term for that
  // reason.
  std::string written, plain;
  void add(const std::string& term, int64_t count) {
    const std::string tail = ":" + std::to_string(count) + ",";
    written += text::pyStrRepr(term) + tail;
    plain += "'" + term + "'" + tail;
  }
  std::string wrapped() const { return "{" + written + "}"; }
};

bool isSeparator(const std::string& term) { return term.find("分隔符") != std::string::npos; }

}  // namespace

// Counts terms over one row per report, so a report spread over several rows of `data` adds its
// terms once. The result runs from the highest count down, with ties in order of first occurrence.
std::vector<std::pair<std::string, int64_t>> drug(const Table& data) {
  const Table first = table::dropDuplicates(data, {"报告编码"});
  const bool drugMarks = first.has("报告类型-新的");
  const Column& faults = first.column("器械故障表现");
  std::vector<std::string> items;
  for (size_t row = 0; row < first.rowCount(); ++row) faultItems(faults.text(row), drugMarks, items);
  // Without rows the result is one empty term counted once, not an empty list. A product with no
  // old reports therefore shows {'':1,} as its old terms.
  if (first.rowCount() == 0) items.emplace_back();
  std::vector<std::pair<std::string, int64_t>> counts;
  std::unordered_map<std::string, size_t> position;
  for (const std::string& item : items) {
    auto [at, added] = position.emplace(item, counts.size());
    if (added) counts.emplace_back(item, 0);
    ++counts[at->second].second;
  }
  std::stable_sort(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  return counts;
}

// `methon` chooses the grouping: 证号 goes by registration number, 品种 by product name. Any other
// value returns without posting anything.
void TOOLS_get_new(const Table& data, const std::string& methon, const std::function<void(NewReactionStep)>& post) {
  std::vector<std::string> keys;
  std::string keyColumn, tag;
  if (methon == "证号") {
    keys = {"上市许可持有人名称", "产品类别", "产品名称", kRegistration};
    keyColumn = kRegistration;
    tag = "dfx_zhenghao";
  } else if (methon == "品种") {
    keys = {"产品类别", "产品名称"};
    keyColumn = "产品名称";
    tag = "dfx_chanpin";
  } else {
    return;
  }
  // The looked-up columns are discarded; the calls are there so that a missing column fails before
  // the first step is posted.
  for (const char* name : {"报告编码", "报告类型-新的", "器械故障表现", "报告单位评价"}) data.column(name);
  post(RaiseMainWindow{});

  // The first group of each key in ascending key order.
  const Table groups = table::groupBy(data, keys, {AggSpec("报告编码", Agg::NUnique, "计数")});
  std::vector<uint8_t> firstOfKey(groups.rowCount());
  {
    std::unordered_set<std::string> seen;
    const Column& key = groups.column(keyColumn);
    // Keeps one row per key text. If a product name occurs under two categories with 3 and 2
    // different reports, the first group's row stays with 计数 3, while the term lists and "All"
    // take in the rows of both.
    for (size_t row = 0; row < firstOfKey.size(); ++row) firstOfKey[row] = seen.insert(key.text(row)).second;
  }
  Table products = groups.filter(firstOfKey);
  products.resetRowLabels();

  const Column& keyCells = data.column(keyColumn);
  const Column& newMark = data.column("报告类型-新的");
  std::unordered_map<std::string, std::vector<uint32_t>> rowsOfKey;
  for (size_t row = 0; row < data.rowCount(); ++row)
    if (!keyCells.isMissing(row)) rowsOfKey[keyCells.text(row)].push_back(static_cast<uint32_t>(row));

  const size_t p = products.rowCount();
  std::vector<std::string> all(p), marks(p), suspectedNew(p), old(p), newHigh(p), oldHigh(p);
  // The term lists read only these columns. Products are worked on in parallel blocks, each into
  // its own slots; the progress of a block is posted in product order once the block is done.
  const Table narrow = data.select({"报告编码", "报告类型-新的", "器械故障表现"});
  // A copy, because `products` gains columns before these keys are read again for the evaluation
  // counts.
  const Column productKeys = products.column(keyColumn);
  // Runs on several threads at once: it reads shared tables and writes only to the vector elements
  // at `product`, so no lock is needed.
  const auto listsOf = [&](size_t product) {
    static const std::vector<uint32_t> none;
    const auto found = rowsOfKey.find(productKeys.text(product));
    const std::vector<uint32_t>& rows = found == rowsOfKey.end() ? none : found->second;
    std::vector<uint32_t> newRows, oldRows;
    for (uint32_t row : rows) {
      // A mark that is missing, not text or without 新 puts the row among the old ones.
      const table::Cell mark = newMark.at(row);
      (mark.isText() && mark.asText().find("新") != std::string::npos ? newRows : oldRows).push_back(row);
    }
    const auto ln = drug(narrow.take(newRows));
    const auto lo = drug(narrow.take(oldRows));
    const auto la = drug(narrow.take(rows));
    TermText allText, oldText, oldHighText, newText, newHighText;
    for (const auto& [term, count] : la)
      if (!isSeparator(term)) allText.add(term, count);
    // Has to run before the loop over the new terms, which searches the texts built here.
    for (const auto& [term, count] : lo) {
      if (isSeparator(term)) continue;
      oldText.add(term, count);
      if (count >= 2) oldHighText.add(term, count);
    }
    for (const auto& [term, count] : ln) {
      const std::string bare = stripped(term);
      // This is a substring search, not a comparison of whole terms: a new term 疹 counts as known
      // once 皮疹 is among the old ones. An empty term is found in any text and so is never listed
      // as new.
      if (oldText.plain.find(bare) == std::string::npos && !isSeparator(term)) {
        newText.add(term, count);
        // Marks add up term by term: new terms counted 6, 3 and 1 times give ！● for the first, ！
        // for the second and nothing for the third, together ！●！.
        if (count >= 3) marks[product] += "！";
        if (count >= 5) marks[product] += "●";
      }
      // Measured against old terms counted at least twice. A term with 2 new reports and 1 old one
      // is thus absent from 疑似新的 but listed in 疑似新的（高敏）.
      if (oldHighText.plain.find(bare) == std::string::npos && !isSeparator(term) && count >= 2) newHighText.add(term, count);
    }
    all[product] = allText.wrapped();
    old[product] = oldText.wrapped();
    oldHigh[product] = oldHighText.wrapped();
    suspectedNew[product] = newText.wrapped();
    newHigh[product] = newHighText.wrapped();
  };
  constexpr size_t kBlock = 64;
  // With 130 products the blocks cover 0–63, 64–127 and 128–129.
  for (size_t block = 0; block < p; block += kBlock) {
    const size_t end = std::min(p, block + kBlock);
    platform::parallelTasks(end - block, [&](size_t index) { listsOf(block + index); });
    for (size_t product = block; product < end; ++product)
      post(ProgressStep{static_cast<double>(product + 1), static_cast<double>(p)});
  }
  products.append("所有不良反应", Column::texts(all));
  products.append("关注建议", Column::texts(marks));
  products.append("疑似新的", Column::texts(suspectedNew));
  products.append("疑似旧的", Column::texts(old));
  products.append("疑似新的（高敏）", Column::texts(newHigh));
  products.append("疑似旧的（高敏）", Column::texts(oldHigh));
  products.append("报表类型", Column::texts(std::vector<std::string>(p, tag)));

  // Reports per evaluation over the whole table; an empty evaluation gets no column. Keys, report
  // codes and evaluations are compared by their text forms, through one id per distinct text.
  std::vector<std::string> keyNames, codeNames, evaluationNames;
  const std::vector<uint32_t> keyIds = textIds(keyCells, keyNames);
  const std::vector<uint32_t> codeIds = textIds(data.column("报告编码"), codeNames);
  const Column& evaluation = data.column("报告单位评价");
  const std::vector<uint32_t> evaluationIds = textIds(evaluation, evaluationNames);
  // Maps a key id to its row in `products`; -1 stands for a key that has no row there.
  std::vector<int64_t> productOfKey(keyNames.size(), -1);
  {
    std::unordered_map<std::string, size_t> productOfText;
    for (size_t product = 0; product < p; ++product) productOfText.emplace(productKeys.text(product), product);
    for (size_t id = 0; id < keyNames.size(); ++id)
      if (const auto found = productOfText.find(keyNames[id]); found != productOfText.end())
        productOfKey[id] = static_cast<int64_t>(found->second);
  }
  std::vector<uint8_t> evaluationSeen(evaluationNames.size());
  std::vector<uint64_t> reportsOfProduct;
  std::vector<std::vector<uint64_t>> reportsOfEvaluation(evaluationNames.size());
  for (size_t row = 0; row < data.rowCount(); ++row) {
    if (keyCells.isMissing(row)) continue;
    const bool evaluated = !evaluation.isMissing(row) && !evaluationNames[evaluationIds[row]].empty();
    // Set before the product test, so an evaluation found only on rows without a product still
    // gets a column, filled with zeros.
    if (evaluated) evaluationSeen[evaluationIds[row]] = 1;
    const int64_t product = productOfKey[keyIds[row]];
    if (product < 0) continue;
    // Product in the high 32 bits, report code id in the low ones: product 2 with code 7 gives
    // 8589934599. Sorting these numbers brings equal pairs together, which `std::unique` relies
    // on.
    const uint64_t pair = static_cast<uint64_t>(product) << 32 | codeIds[row];
    reportsOfProduct.push_back(pair);
    if (evaluated) reportsOfEvaluation[evaluationIds[row]].push_back(pair);
  }
  // Distinct report codes per product, from the sorted (product, code) pairs.
  const auto distinctPerProduct = [&](std::vector<uint64_t>& pairs) {
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    std::vector<int64_t> counts(p);
    // The shift recovers the product. Pairs (0,5), (0,5), (0,7) and (1,5) leave three after
    // removal of duplicates and count as 2 and 1; a product without pairs stays 0.
    for (uint64_t pair : pairs) ++counts[pair >> 32];
    return counts;
  };
  // The ordered map fixes the order of the evaluation columns by their text, whatever order the
  // ids were given in.
  std::map<std::string, uint32_t> evaluations;
  for (uint32_t id = 0; id < evaluationSeen.size(); ++id)
    if (evaluationSeen[id]) evaluations.emplace(evaluationNames[id], id);
  for (const auto& [value, id] : evaluations) products.append(value, Column::int64s(distinctPerProduct(reportsOfEvaluation[id])));
  // Includes reports without an evaluation, and counts a report once even if its rows carry
  // different evaluations, so the evaluation columns need not add up to this one.
  products.append("All", Column::int64s(distinctPerProduct(reportsOfProduct)));

  // Sorting waits until here because the columns above were filled by product position; reordering
  // the rows earlier would attach values to the wrong products.
  products = table::sortBy(products, {{"计数", false}});
  products.resetRowLabels();
  post(ShowTable{std::move(products), data});
}

}  // namespace veltora::basicstats
