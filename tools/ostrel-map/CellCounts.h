#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace ostrel::map {

// Records per cell (PLMN, LAC, CID) in memory that does not grow with the
// log: at most `capacity` cells are kept. Up to that many distinct cells
// every count is exact. Past it, the cell with the fewest records gives its
// place to the new one, which takes over its count as a possible excess
// (Metwally, Agrawal and El Abbadi's "space saving"): a kept count is then
// at most that excess too high, and every cell with more than
// records / capacity records is sure to be kept, so the cells at the top are
// the right ones. The number of distinct cells is then estimated
// (HyperLogLog, 4096 registers, about 2 % off).
//
// A cell whose texts are longer than kMaxCellText together is not kept: no
// real cell has such names, and a forged log must not make each entry big.
// Its records count among the rest.
class CellCounts {
 public:
  using Key = std::tuple<std::string, std::string, std::string>;
  struct Entry {
    Key cell;
    std::size_t records = 0;
    std::size_t excess = 0;  // how much `records` may be too high
  };

  static constexpr std::size_t kDefaultCapacity = 10000;
  static constexpr std::size_t kMaxCellText = 96;

  explicit CellCounts(std::size_t capacity = kDefaultCapacity);

  void Add(std::string_view plmn, std::string_view lac, std::string_view cid);

  // The `n` cells with the most records, most first (ties by name).
  std::vector<Entry> Top(std::size_t n) const;
  // Records counted, of all cells.
  std::size_t Records() const { return records_; }
  // Distinct cells seen; exact while Exact().
  std::size_t Distinct() const;
  // No cell has been left out or given its place: every figure is exact.
  bool Exact() const { return exact_; }
  std::size_t Kept() const { return slots_.size(); }
  // The most records a cell that is not kept can have: the fewest of a kept
  // one once the table is full, else none.
  std::size_t MostOfOneNotKept() const;
  std::size_t Capacity() const { return capacity_; }

 private:
  void Estimate(std::uint64_t hash);

  using KeyView = std::tuple<std::string_view, std::string_view, std::string_view>;
  // Orders kept cells and looked-up texts alike, so that a look-up makes no
  // copy of the texts. Both sides are compared as views: a tuple of strings
  // and a tuple of views are not comparable with each other everywhere.
  struct KeyLess {
    using is_transparent = void;
    static KeyView View(const Key& key) {
      return {std::get<0>(key), std::get<1>(key), std::get<2>(key)};
    }
    static const KeyView& View(const KeyView& key) { return key; }
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const {
      return View(a) < View(b);
    }
  };

  std::size_t capacity_;
  std::size_t records_ = 0;
  std::size_t overlongRecords_ = 0;
  bool exact_ = true;
  std::vector<Entry> slots_;
  std::map<Key, std::size_t, KeyLess> index_;  // cell -> slot
  // (records, slot): the slot with the fewest records first.
  std::set<std::pair<std::size_t, std::size_t>> byRecords_;
  std::array<std::uint8_t, 4096> registers_{};
};

}  // namespace ostrel::map
