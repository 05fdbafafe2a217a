#include "CellCounts.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace ostrel::map {
namespace {

// FNV-1a over the three texts, each ended by a byte no text of the log has,
// then mixed (splitmix64's finish) so that every bit depends on every byte.
std::uint64_t CellHash(std::string_view plmn, std::string_view lac, std::string_view cid) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (std::string_view text : {plmn, lac, cid}) {
    for (unsigned char c : text) hash = (hash ^ c) * 0x100000001b3ULL;
    hash = (hash ^ '\n') * 0x100000001b3ULL;
  }
  hash = (hash ^ (hash >> 30)) * 0xbf58476d1ce4e5b9ULL;
  hash = (hash ^ (hash >> 27)) * 0x94d049bb133111ebULL;
  return hash ^ (hash >> 31);
}

}  // namespace

CellCounts::CellCounts(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)) {}

void CellCounts::Estimate(std::uint64_t hash) {
  // The top 12 bits pick the register, the rest give the rank.
  const std::size_t index = static_cast<std::size_t>(hash >> 52);
  const std::uint64_t rest = (hash << 12) | (std::uint64_t{1} << 11);
  const auto rank = static_cast<std::uint8_t>(std::countl_zero(rest) + 1);
  registers_[index] = std::max(registers_[index], rank);
}

void CellCounts::Add(std::string_view plmn, std::string_view lac, std::string_view cid) {
  ++records_;
  Estimate(CellHash(plmn, lac, cid));
  if (plmn.size() + lac.size() + cid.size() > kMaxCellText) {
    exact_ = false;
    ++overlongRecords_;
    return;
  }
  const KeyView key{plmn, lac, cid};
  if (const auto found = index_.find(key); found != index_.end()) {
    Entry& entry = slots_[found->second];
    byRecords_.erase({entry.records, found->second});
    ++entry.records;
    byRecords_.insert({entry.records, found->second});
    return;
  }
  Key cell{std::string(plmn), std::string(lac), std::string(cid)};
  if (slots_.size() < capacity_) {
    const std::size_t slot = slots_.size();
    slots_.push_back({cell, 1, 0});
    index_.emplace(std::move(cell), slot);
    byRecords_.insert({1, slot});
    return;
  }
  // Full: the fewest-records cell makes room, its count the newcomer's excess.
  exact_ = false;
  const auto [fewest, slot] = *byRecords_.begin();
  byRecords_.erase(byRecords_.begin());
  index_.erase(slots_[slot].cell);
  slots_[slot] = {cell, fewest + 1, fewest};
  index_.emplace(std::move(cell), slot);
  byRecords_.insert({fewest + 1, slot});
}

std::vector<CellCounts::Entry> CellCounts::Top(std::size_t n) const {
  std::vector<Entry> top(slots_);
  const auto order = [](const Entry& a, const Entry& b) {
    return a.records != b.records ? a.records > b.records : a.cell < b.cell;
  };
  const std::size_t count = std::min(n, top.size());
  std::partial_sort(top.begin(), top.begin() + static_cast<std::ptrdiff_t>(count), top.end(),
                    order);
  top.resize(count);
  return top;
}

std::size_t CellCounts::MostOfOneNotKept() const {
  if (exact_) return 0;
  // A cell given up or never taken had no more than the fewest at that time,
  // and the fewest only grows. Cells too long to keep have no more than
  // their records together.
  const std::size_t fewest =
      slots_.size() < capacity_ || byRecords_.empty() ? 0 : byRecords_.begin()->first;
  return std::max(fewest, overlongRecords_);
}

std::size_t CellCounts::Distinct() const {
  if (exact_) return slots_.size();
  const double m = static_cast<double>(registers_.size());
  double sum = 0;
  std::size_t zeros = 0;
  for (std::uint8_t r : registers_) {
    sum += std::ldexp(1.0, -r);
    if (r == 0) ++zeros;
  }
  double estimate = 0.7213 / (1 + 1.079 / m) * m * m / sum;
  // Few cells: linear counting over the empty registers is the better guess.
  if (estimate <= 2.5 * m && zeros > 0) {
    estimate = m * std::log(m / static_cast<double>(zeros));
  }
  // Never fewer than the cells in hand.
  return std::max(static_cast<std::size_t>(std::llround(estimate)), slots_.size());
}

}  // namespace ostrel::map
