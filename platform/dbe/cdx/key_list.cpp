#include "key_list.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dbe/cdx/entry_sort.h"

namespace dbe::cdx {

Status KeyList::add(std::string_view key, std::uint32_t recno) {
  const std::size_t len = entries_.keyLength();
  if (key.size() > len) {
    return Status::invalidArgument("key of " + std::to_string(key.size()) +
                                   " bytes is longer than the key length " + std::to_string(len));
  }
  if (recno == 0) return Status::invalidArgument("record number 0 in a key list");
  if (key.size() == len) {
    entries_.push(key, recno);
  } else {
    entries_.grow(1);
    char* k = entries_.mutableKey(entries_.size() - 1);
    std::memcpy(k, key.data(), key.size());
    std::memset(k + key.size(), fillByte(type_), len - key.size());
    entries_.setRecno(entries_.size() - 1, recno);
  }
  return Status::ok();
}

namespace {

struct SortItem {
  std::uint64_t prefix;  // eight key bytes, big-endian (so integer order is byte order)
  std::uint32_t recno;
  std::uint32_t index;  // position in the input
};

// How far ahead of the item at hand the reads of keys in sorted order are started, so that
// their cache misses overlap.
constexpr std::size_t kAhead = 8;

// Below this many items a comparison sort beats the radix sort's fixed cost (its counters).
constexpr std::size_t kRadixMinimum = 256;

// Least-significant-digit radix sort of items[0, n) by (prefix, recno), or by prefix alone
// when `byRecno` is false, one byte per pass: stable and linear, about three times faster than
// a comparison sort for a million keys. Passes whose byte is the same in every item are
// skipped (record numbers already in order skip all four of theirs). `other` has room for n.
void radixSort(SortItem* items, std::size_t n, bool byRecno, SortItem* other) {
  constexpr int kDigits = 12;  // 4 record-number bytes, then 8 prefix bytes, least significant first
  const auto digit = [](const SortItem& it, int d) -> unsigned {
    return d < 4 ? (it.recno >> (8 * d)) & 0xFF
                 : static_cast<unsigned>((it.prefix >> (8 * (d - 4))) & 0xFF);
  };
  const int firstDigit = byRecno ? 0 : 4;
  std::array<std::array<std::uint32_t, 256>, kDigits> counts{};
  for (std::size_t i = 0; i < n; ++i) {
    const SortItem& it = items[i];
    for (int d = firstDigit; d < kDigits; ++d) ++counts[static_cast<std::size_t>(d)][digit(it, d)];
  }
  SortItem* from = items;
  SortItem* to = other;
  for (int d = firstDigit; d < kDigits; ++d) {
    std::array<std::uint32_t, 256>& c = counts[static_cast<std::size_t>(d)];
    if (c[digit(from[0], d)] == n) continue;  // one value: nothing to do
    std::uint32_t sum = 0;
    for (std::uint32_t& v : c) {
      const std::uint32_t count = v;
      v = sum;
      sum += count;
    }
    for (std::size_t i = 0; i < n; ++i) to[c[digit(from[i], d)]++] = from[i];
    std::swap(from, to);
  }
  if (from != items) std::copy(from, from + n, items);
}

// Key bytes [offset, offset + 8) (fewer at the end of the key, then zeros) as a big-endian
// integer.
std::uint64_t keyChunk(const char* key, std::size_t keyLength, std::size_t offset) {
  const auto* k = reinterpret_cast<const unsigned char*>(key) + offset;
  const std::size_t take = std::min<std::size_t>(8, keyLength - offset);
  if (take == 8) {
    std::uint64_t v;
    std::memcpy(&v, k, 8);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    return v;
  }
  std::uint64_t v = 0;
  for (std::size_t b = 0; b < 8; ++b) v = (v << 8) | (b < take ? k[b] : 0u);
  return v;
}
std::uint64_t keyChunk(EntryView in, const SortItem& it, std::size_t offset) {
  return keyChunk(in.keyData(it.index), in.keyLength, offset);
}

// Orders items[first, last), whose keys are equal in bytes [0, offset) and whose `prefix` holds
// bytes [offset - 8, offset), by the rest of their keys; stable. `scratch` has room for them. Items equal in the prefix are
// in record order already (the first sort is by prefix, then record number), so each run keeps
// that order by sorting stably on the next eight bytes alone; a run whose next eight bytes are
// all the same needs no sort at all (keys that share a long beginning).
void refineRuns(EntryView in, std::vector<SortItem>* items, std::size_t first, std::size_t last,
                std::size_t offset, SortItem* scratch) {
  if (offset >= in.keyLength) return;
  std::vector<SortItem>& v = *items;
  for (std::size_t i = first; i < last;) {
    std::size_t j = i + 1;
    while (j < last && v[j].prefix == v[i].prefix) ++j;
    if (j - i > 1) {
      bool allSame = true;
      const std::uint64_t head = keyChunk(in, v[i], offset);
      v[i].prefix = head;
      for (std::size_t k = i + 1; k < j; ++k) {
        // The keys lie all over the input: start the reads a few items ahead.
        if (k + kAhead < j) __builtin_prefetch(in.keyData(v[k + kAhead].index) + offset);
        v[k].prefix = keyChunk(in, v[k], offset);
        allSame = allSame && v[k].prefix == head;
      }
      if (!allSame) {
        if (j - i >= kRadixMinimum) {
          radixSort(v.data() + i, j - i, /*byRecno=*/false, scratch);
        } else {
          std::stable_sort(
              v.begin() + static_cast<std::ptrdiff_t>(i), v.begin() + static_cast<std::ptrdiff_t>(j),
              [](const SortItem& a, const SortItem& b) { return a.prefix < b.prefix; });
        }
      }
      refineRuns(in, items, i, j, offset + 8, scratch);
    }
    i = j;
  }
}

}  // namespace

Status sortEntries(EntryView in, bool unique, std::string_view label, EntryBuffer* out) {
  const std::size_t len = in.keyLength;
  const std::size_t head = std::min<std::size_t>(len, 8);
  std::vector<SortItem> items(in.count);
  bool ascending = true;
  for (std::size_t i = 0; i < in.count; ++i) {
    items[i] = {keyChunk(in.keyData(i), len, 0), in.recno(i), static_cast<std::uint32_t>(i)};
    if (i > 0 && in.recno(i) < in.recno(i - 1)) ascending = false;
  }
  {
    // Room for the radix sort's passes (as many items, left uninitialised).
    const std::unique_ptr<SortItem[]> scratch(new SortItem[items.size()]);
    if (items.size() > 1) radixSort(items.data(), items.size(), !ascending, scratch.get());

    // Keys longer than eight bytes: order each run of equal prefixes by the next eight bytes
    // (loaded as an integer, so that the sort compares integers, not memory), and so on for
    // the runs still equal, down to the end of the key. Stable sorts keep record order among
    // equal keys.
    refineRuns(in, &items, 0, items.size(), head, scratch.get());
  }

  out->reset(len);
  out->grow(in.count);
  std::size_t kept = 0;
  // The keys are read in sorted order, that is all over the input.
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i + kAhead < items.size()) __builtin_prefetch(in.keyData(items[i + kAhead].index));
    const SortItem& it = items[i];
    if (i > 0) {
      const SortItem& prev = items[i - 1];
      const bool sameKey = std::memcmp(in.keyData(prev.index), in.keyData(it.index), len) == 0;
      if (sameKey && unique) continue;
      if (sameKey && prev.recno == it.recno) {
        return Status::invalidArgument(std::string(label) + ": record " + std::to_string(it.recno) +
                                       " is listed twice with the same key");
      }
    }
    std::memcpy(out->mutableKey(kept), in.keyData(it.index), len);
    out->setRecno(kept, it.recno);
    ++kept;
  }
  out->truncate(kept);
  return Status::ok();
}

}  // namespace dbe::cdx
