#include "key_list.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "dbe/cdx/entry_sort.h"
#include "dbe/cdx/leaf_node.h"

namespace dbe::cdx {

void* allocateLargeBuffer(std::size_t bytes) {
  constexpr std::size_t kHugePage = std::size_t{2} << 20;
  const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* p = std::aligned_alloc(kHugePage, rounded);
  if (p == nullptr) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  (void)madvise(p, rounded, MADV_HUGEPAGE);  // only a hint: without it, ordinary pages
#endif
  return p;
}

void freeLargeBuffer(void* p) noexcept { std::free(p); }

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
// bytes [offset - 8, offset), by the rest of their keys; stable. `scratch` has room for them.
// Items equal in the prefix are in record order already (the first sort is by prefix, then
// record number), so each run keeps that order by sorting stably on the next eight bytes
// alone; a run whose next eight bytes are all the same needs no sort at all (keys that share
// a long beginning).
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

// Entries sorted in buckets small enough to stay in the processor's cache while the item sort
// reads their keys in any order: a million keys are first dealt into buckets by the first byte
// in which they differ (and a bucket still too large by its next such byte), moving whole
// entries in sequential passes, and only then sorted bucket by bucket. Dealing is stable, so
// entries of one bucket keep the order of the input.
class Sorter {
 public:
  Sorter(std::size_t keyLength, bool byRecno)
      : len_(keyLength),
        byRecno_(byRecno),
        bucketLimit_(std::max<std::size_t>(kRadixMinimum, kBucketBytes / (keyLength + 4))) {}

  std::size_t bucketLimit() const { return bucketLimit_; }

  // Sorts `from`, whose keys are equal in bytes [0, depth), into toKeys/toRecnos (room for
  // from.count entries, not overlapping `from`).
  void sortInto(EntryView from, std::size_t depth, char* toKeys, std::uint32_t* toRecnos) {
    const std::size_t n = from.count;
    items_.resize(n);
    if (scratch_.size() < n) scratch_.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      items_[i] = {depth < len_ ? keyChunk(from.keyData(i), len_, depth) : 0, from.recno(i),
                   static_cast<std::uint32_t>(i)};
    }
    if (n > 1) radixSort(items_.data(), n, byRecno_, scratch_.data());
    // Keys longer than eight bytes from `depth`: each run of equal prefixes is ordered by the
    // next eight bytes (loaded as an integer, so that the sort compares integers, not memory),
    // and so on for the runs still equal, down to the end of the key.
    refineRuns(from, &items_, 0, n, std::min(depth + 8, len_), scratch_.data());
    for (std::size_t i = 0; i < n; ++i) {
      if (i + kAhead < n) __builtin_prefetch(from.keyData(items_[i + kAhead].index));
      std::memcpy(toKeys + i * len_, from.keyData(items_[i].index), len_);
      toRecnos[i] = items_[i].recno;
    }
  }

  // Deals `from` (count > bucket limit) into toKeys/toRecnos by the first byte at or after
  // `depth` in which its keys differ; returns that byte's position (the key length when all
  // keys are equal, and then nothing is dealt) and the bucket boundaries in *starts (257 of
  // them, relative to the start).
  std::size_t deal(EntryView from, std::size_t depth, char* toKeys, std::uint32_t* toRecnos,
                   std::array<std::size_t, 257>* starts) {
    const std::size_t n = from.count;
    const std::size_t common = commonPrefix(from, depth);
    if (common == len_) return len_;
    std::array<std::size_t, 256> counts{};
    for (std::size_t i = 0; i < n; ++i) {
      ++counts[static_cast<unsigned char>(from.keyData(i)[common])];
    }
    std::size_t sum = 0;
    for (std::size_t b = 0; b < 256; ++b) {
      (*starts)[b] = sum;
      sum += counts[b];
    }
    (*starts)[256] = sum;
    std::array<std::size_t, 256> next;
    std::copy(starts->begin(), starts->begin() + 256, next.begin());
    for (std::size_t i = 0; i < n; ++i) {
      const char* k = from.keyData(i);
      const std::size_t at = next[static_cast<unsigned char>(k[common])]++;
      std::memcpy(toKeys + at * len_, k, len_);
      toRecnos[at] = from.recno(i);
    }
    return common;
  }

  // Sorts the entries at keys/recnos (count of them, keys equal in bytes [0, depth)) where
  // they are.
  void sortInPlace(char* keys, std::uint32_t* recnos, std::size_t count, std::size_t depth) {
    if (count < 2) return;
    const EntryView here{keys, recnos, count, len_};
    if (tempKeys_.size() < count * len_) tempKeys_.resize(count * len_);
    if (tempRecnos_.size() < count) tempRecnos_.resize(count);
    std::array<std::size_t, 257> starts;
    const std::size_t at =
        count <= bucketLimit_ ? len_ + 1
                              : deal(here, depth, tempKeys_.data(), tempRecnos_.data(), &starts);
    if (at == len_ && !byRecno_) return;  // all keys equal: input order is record order
    if (at >= len_) {
      sortInto(here, depth, tempKeys_.data(), tempRecnos_.data());
      std::memcpy(keys, tempKeys_.data(), count * len_);
      std::memcpy(recnos, tempRecnos_.data(), count * sizeof *recnos);
      return;
    }
    const EntryView dealt{tempKeys_.data(), tempRecnos_.data(), count, len_};
    for (std::size_t b = 0; b < 256; ++b) {
      const std::size_t a = starts[b];
      const std::size_t z = starts[b + 1];
      if (z - a == 1) {
        std::memcpy(keys + a * len_, dealt.keyData(a), len_);
        recnos[a] = dealt.recno(a);
      } else if (z - a > 1) {
        sortInto(dealt.slice(a, z), at + 1, keys + a * len_, recnos + a);
      }
    }
  }

 private:
  // How many bytes all keys of `v` share from the start (at least `depth`, which they are
  // known to share).
  std::size_t commonPrefix(EntryView v, std::size_t depth) const {
    const char* first = v.keyData(0);
    std::size_t common = len_;
    for (std::size_t i = 1; i < v.count && common > depth; ++i) {
      common = depth + sharedPrefix(first + depth, v.keyData(i) + depth, common - depth);
    }
    return common;
  }

  // A bucket's keys and items fit in this many bytes of cache.
  static constexpr std::size_t kBucketBytes = 1 << 20;

  std::size_t len_;
  bool byRecno_;
  std::size_t bucketLimit_;
  std::vector<SortItem> items_;
  std::vector<SortItem> scratch_;
  std::vector<char, UninitializedAllocator<char>> tempKeys_;
  std::vector<std::uint32_t, UninitializedAllocator<std::uint32_t>> tempRecnos_;
};

}  // namespace

Status sortEntries(EntryView in, bool unique, std::string_view label, EntryBuffer* out) {
  const std::size_t len = in.keyLength;
  const std::size_t n = in.count;
  out->reset(len);
  out->grow(n);
  if (n == 0) return Status::ok();
  bool ascending = true;
  for (std::size_t i = 1; i < n && ascending; ++i) ascending = in.recno(i) >= in.recno(i - 1);
  // With the input in record order, stable passes keep equal keys in record order; otherwise
  // the record number is sorted by too.
  Sorter sorter(len, !ascending);
  char* keys = out->mutableKey(0);
  std::uint32_t* recnos = out->mutableRecnos();
  std::array<std::size_t, 257> starts;
  const std::size_t at = n <= sorter.bucketLimit() ? len + 1 : sorter.deal(in, 0, keys, recnos, &starts);
  if (at >= len) {
    sorter.sortInto(in, 0, keys, recnos);
  } else {
    for (std::size_t b = 0; b < 256; ++b) {
      sorter.sortInPlace(keys + starts[b] * len, recnos + starts[b], starts[b + 1] - starts[b],
                         at + 1);
    }
  }

  // Equal keys are now next to each other, in record order: a unique tag keeps the first of
  // each; the same pair twice is refused.
  std::size_t kept = 1;
  for (std::size_t i = 1; i < n; ++i) {
    const char* key = keys + i * len;
    const bool sameKey = std::memcmp(keys + (kept - 1) * len, key, len) == 0;
    if (sameKey && unique) continue;
    if (sameKey && recnos[kept - 1] == recnos[i]) {
      return Status::invalidArgument(std::string(label) + ": record " + std::to_string(recnos[i]) +
                                     " is listed twice with the same key");
    }
    if (kept != i) {
      std::memcpy(keys + kept * len, key, len);
      recnos[kept] = recnos[i];
    }
    ++kept;
  }
  out->truncate(kept);
  return Status::ok();
}

}  // namespace dbe::cdx
