#include "leaf_walk.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace dbe::cdx {
namespace {

// The B bytes of entry i as one little-endian number.
std::uint64_t loadEntry(const std::uint8_t* p, unsigned b) {
  std::uint64_t e = 0;
  for (unsigned k = 0; k < b; ++k) e |= std::uint64_t{p[k]} << (8 * k);
  return e;
}

void storeEntry(std::uint8_t* p, unsigned b, std::uint64_t e) {
  for (unsigned k = 0; k < b; ++k) p[k] = static_cast<std::uint8_t>(e >> (8 * k));
}

}  // namespace

bool LeafWalker::start(const Page& page, std::size_t keyLength, char fill, std::string* fault) {
  page_ = &page;
  keyLength_ = keyLength;
  fill_ = fill;
  f_ = readLeafFields(page);
  count_ = readNodeHeader(page).count;
  index_ = 0;
  fragEnd_ = kPageSize;
  fillFrom_ = 0;
  dup_ = trail_ = 0;
  recno_ = maxRecno_ = 0;
  std::memset(key_.data(), fill, key_.size());
  fillBlock_.fill(fill);
  if (keyLength > kMaxKeyLength) {
    *fault = "key length " + std::to_string(keyLength) + " is more than " +
             std::to_string(kMaxKeyLength);
    return false;
  }
  if (count_ == 0) return true;
  if (!checkLeafFields(f_, count_, fault)) return false;
  arrayEnd_ = kLeafHeaderSize + count_ * f_.layout.entryBytes;
  return true;
}

bool LeafWalker::next(bool checkOrder, std::string* fault) {
  const Page& page = *page_;
  const unsigned b = f_.layout.entryBytes;
  const std::size_t i = index_;
  const std::size_t at = kLeafHeaderSize + i * b;
  std::uint64_t e;
  if (std::endian::native == std::endian::little && at + sizeof e <= kPageSize) {
    // Eight bytes at once; the masks below keep the entry's own.
    std::memcpy(&e, &page[at], sizeof e);
  } else {
    e = loadEntry(&page[at], b);
  }
  const auto recno = static_cast<std::uint32_t>(e & f_.recnoMask);
  const unsigned r = f_.layout.recordBits;
  const std::size_t dup = i == 0 ? 0 : static_cast<std::size_t>((e >> r) & f_.dupMask);
  const auto trail = static_cast<std::size_t>((e >> (r + f_.layout.dupBits)) & f_.trailMask);
  if (dup + trail > keyLength_) [[unlikely]] {
    *fault = "key " + std::to_string(i) + ": duplicate count " + std::to_string(dup) +
             " and trailing count " + std::to_string(trail) + " exceed the key length " +
             std::to_string(keyLength_);
    return false;
  }
  const std::size_t n = keyLength_ - dup - trail;
  if (fragEnd_ < arrayEnd_ + n) [[unlikely]] {
    *fault = "key " + std::to_string(i) + ": key bytes run into the entry array";
    return false;
  }
  const std::size_t from = fragEnd_ - n;
  const char* frag = reinterpret_cast<const char*>(&page[from]);
  char* key = key_.data();
  const std::size_t end = dup + n;  // where this key's fill starts
  if (checkOrder && i > 0) {
    // The new key against the one still in the buffer, from the first byte they may differ in
    // (mostly the first byte of the fragment decides).
    int c = 0;
    if (n > 0) {
      c = static_cast<int>(static_cast<unsigned char>(frag[0])) -
          static_cast<int>(static_cast<unsigned char>(key[dup]));
      if (c == 0 && n > 1) c = std::memcmp(frag + 1, key + dup + 1, n - 1);
    }
    if (c == 0 && end < fillFrom_) {
      for (std::size_t k = end; k < fillFrom_; ++k) {
        if (key[k] != fill_) {
          c = static_cast<unsigned char>(fill_) < static_cast<unsigned char>(key[k]) ? -1 : 1;
          break;
        }
      }
    }
    if (c < 0 || (c == 0 && recno <= recno_)) [[unlikely]] {
      *fault = "keys out of order (key " + std::to_string(i) + ")";
      return false;
    }
  }
  if (n <= kShortCopy && from + kShortCopy <= kPageSize) {
    // A short fragment (the usual case) moves as one block of fixed size, and the block after
    // it is set to fill at once; the buffer has room past the longest key for both.
    std::memcpy(key + dup, frag, kShortCopy);
    std::memcpy(key + end, fillBlock_.data(), kShortCopy);
    if (end + kShortCopy < fillFrom_) {
      std::memset(key + end + kShortCopy, fill_, fillFrom_ - end - kShortCopy);
    }
  } else {
    if (n > 0) std::memcpy(key + dup, frag, n);
    if (end < fillFrom_) std::memset(key + end, fill_, fillFrom_ - end);
  }
  fillFrom_ = end;
  fragEnd_ = from;
  dup_ = dup;
  trail_ = trail;
  recno_ = recno;
  if (recno > maxRecno_) maxRecno_ = recno;
  ++index_;
  return true;
}

LeafInsert insertLeafEntry(Page* page, const LeafWalker& end, const LeafGap& gap,
                           std::string_view key, std::uint32_t recno) {
  Page& p = *page;
  const std::size_t len = end.keyLength();
  const char fill = end.fill();
  const std::size_t count = end.count();
  const LeafFields& f = end.fields();
  const LeafLayout want = leafLayoutFor(len, std::max(end.maxRecno(), recno));
  if (count == 0 || want.entryBytes != f.layout.entryBytes ||
      want.recordBits != f.layout.recordBits || want.dupBits != f.layout.dupBits ||
      want.trailBits != f.layout.trailBits || count + 1 > 0xFFFF) {
    return LeafInsert::kOtherWidths;
  }
  const std::size_t b = want.entryBytes;
  const std::size_t at = gap.position;
  const bool hasAfter = at < count;

  // The new entry's counts, and those of the entry after it, as our encoder chooses them.
  const std::size_t trail = trailingFill(key.data(), len, fill);
  std::size_t dup = 0;
  if (at > 0) {
    const std::size_t trailBefore = trailingFill(gap.before.data(), len, fill);
    dup = sharedPrefix(gap.before.data(), key.data(), len - std::max(trailBefore, trail));
  }
  const std::size_t n = len - dup - trail;
  std::size_t afterDup = 0;
  std::size_t afterN = 0;
  std::size_t afterOldN = 0;
  if (hasAfter) {
    afterDup = sharedPrefix(key.data(), gap.after.data(), len - std::max(trail, gap.afterTrail));
    afterN = len - afterDup - gap.afterTrail;
    afterOldN = gap.top - gap.afterStart;
  }
  // Fragments of the entries from `at` on move down by `grow` bytes (up when negative).
  const std::ptrdiff_t grow = static_cast<std::ptrdiff_t>(n + afterN) -
                              static_cast<std::ptrdiff_t>(afterOldN);
  const std::size_t oldLow = end.fragmentStart();
  const std::ptrdiff_t newLow = static_cast<std::ptrdiff_t>(oldLow) - grow;
  const std::size_t newArrayEnd = kLeafHeaderSize + (count + 1) * b;
  if (newLow < static_cast<std::ptrdiff_t>(newArrayEnd)) return LeafInsert::kNoRoom;

  // Fragments below the entry after the gap, then the entry array from the gap on.
  const std::size_t restTop = hasAfter ? gap.afterStart : gap.top;
  if (restTop > oldLow) {
    std::memmove(&p[static_cast<std::size_t>(newLow)], &p[oldLow], restTop - oldLow);
  }
  const std::size_t entryAt = kLeafHeaderSize + at * b;
  std::memmove(&p[entryAt + b], &p[entryAt], (count - at) * b);
  // The new key's fragment just below the entry before's, then the entry after's.
  std::memcpy(&p[gap.top - n], key.data() + dup, n);
  const unsigned r = want.recordBits;
  const unsigned rd = want.recordBits + want.dupBits;
  storeEntry(&p[entryAt], static_cast<unsigned>(b),
             std::uint64_t{recno} | (std::uint64_t{at == 0 ? 0 : dup} << r) |
                 (std::uint64_t{trail} << rd));
  if (hasAfter) {
    std::memcpy(&p[gap.top - n - afterN], gap.after.data() + afterDup, afterN);
    storeEntry(&p[entryAt + b], static_cast<unsigned>(b),
               std::uint64_t{gap.afterRecno} | (std::uint64_t{afterDup} << r) |
                   (std::uint64_t{gap.afterTrail} << rd));
  }
  const auto low = static_cast<std::size_t>(newLow);
  std::memset(&p[newArrayEnd], 0, low - newArrayEnd);
  storeLe16(&p[2], static_cast<std::uint16_t>(count + 1));
  storeLe16(&p[12], static_cast<std::uint16_t>(low - newArrayEnd));
  return LeafInsert::kDone;
}

}  // namespace dbe::cdx
