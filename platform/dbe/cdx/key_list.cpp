#include "key_list.h"

#include <algorithm>
#include <array>
#include <cstring>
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
  std::uint64_t prefix;  // the key's first eight bytes, big-endian (so integer order is byte order)
  std::uint32_t recno;
  std::uint32_t index;  // position in the input
};

// Least-significant-digit radix sort by (prefix, recno), one byte per pass: stable and linear,
// about three times faster than a comparison sort for a million keys. Passes whose byte is the
// same in every item are skipped (record numbers already in order skip all four of theirs).
void radixSort(std::vector<SortItem>* items, bool recnosAscending) {
  const std::size_t n = items->size();
  if (n < 2) return;
  constexpr int kDigits =
      12;  // 4 record-number bytes, then 8 prefix bytes, least significant first
  const auto digit = [](const SortItem& it, int d) -> unsigned {
    return d < 4 ? (it.recno >> (8 * d)) & 0xFF
                 : static_cast<unsigned>((it.prefix >> (8 * (d - 4))) & 0xFF);
  };
  std::vector<std::array<std::size_t, 256>> counts(kDigits);
  for (auto& c : counts) c.fill(0);
  for (const SortItem& it : *items) {
    for (int d = 0; d < kDigits; ++d) ++counts[static_cast<std::size_t>(d)][digit(it, d)];
  }
  std::vector<SortItem> other(n);
  for (int d = recnosAscending ? 4 : 0; d < kDigits; ++d) {
    std::array<std::size_t, 256>& c = counts[static_cast<std::size_t>(d)];
    if (std::find(c.begin(), c.end(), n) != c.end()) continue;  // one value: nothing to do
    std::size_t sum = 0;
    for (std::size_t& v : c) {
      const std::size_t count = v;
      v = sum;
      sum += count;
    }
    for (const SortItem& it : *items) other[c[digit(it, d)]++] = it;
    items->swap(other);
  }
}

// The key bytes [offset, offset + 8) of item `it` (fewer at the end of the key) as a
// big-endian integer.
std::uint64_t keyChunk(EntryView in, const SortItem& it, std::size_t offset) {
  const auto* k = reinterpret_cast<const unsigned char*>(in.keyData(it.index)) + offset;
  const std::size_t take = std::min<std::size_t>(8, in.keyLength - offset);
  std::uint64_t v = 0;
  for (std::size_t b = 0; b < 8; ++b) v = (v << 8) | (b < take ? k[b] : 0u);
  return v;
}

// Orders items[first, last), whose keys are equal in bytes [0, offset) and whose `prefix` holds
// bytes [offset - 8, offset), by the rest of their keys; stable.
void refineRuns(EntryView in, std::vector<SortItem>* items, std::size_t first, std::size_t last,
                std::size_t offset) {
  if (offset >= in.keyLength) return;
  std::vector<SortItem>& v = *items;
  for (std::size_t i = first; i < last;) {
    std::size_t j = i + 1;
    while (j < last && v[j].prefix == v[i].prefix) ++j;
    if (j - i > 1) {
      for (std::size_t k = i; k < j; ++k) v[k].prefix = keyChunk(in, v[k], offset);
      std::stable_sort(v.begin() + static_cast<std::ptrdiff_t>(i),
                       v.begin() + static_cast<std::ptrdiff_t>(j),
                       [](const SortItem& a, const SortItem& b) { return a.prefix < b.prefix; });
      refineRuns(in, items, i, j, offset + 8);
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
    const auto* k = reinterpret_cast<const unsigned char*>(in.keyData(i));
    std::uint64_t prefix = 0;
    for (std::size_t b = 0; b < 8; ++b) prefix = (prefix << 8) | (b < head ? k[b] : 0u);
    items[i] = {prefix, in.recno(i), static_cast<std::uint32_t>(i)};
    if (i > 0 && in.recno(i) < in.recno(i - 1)) ascending = false;
  }
  radixSort(&items, ascending);

  // Keys longer than eight bytes: order each run of equal prefixes by the next eight bytes
  // (loaded as an integer, so that the sort compares integers, not memory), and so on for the
  // runs still equal, down to the end of the key. Stable sorts keep record order among equal
  // keys.
  refineRuns(in, &items, 0, items.size(), head);

  out->reset(len);
  out->grow(in.count);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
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
