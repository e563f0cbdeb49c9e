// LeafWalker: the entries of a compressed leaf (leaf_node.h) one after the other, straight from
// the page, and insertLeafEntry: one entry added to an encoded leaf where it lies.
//
// Why. A search needs the entries of a leaf up to the one it is after; decoding the whole leaf
// into an EntryBuffer (every key copied whole) and, for a change, encoding it all again costs
// far more than the few entries a seek looks at or the one entry an append adds. The walker
// keeps one key buffer: each entry's duplicate bytes are already in it from the entry before, so
// a step copies only the entry's own fragment and, when the key got shorter, the fill bytes.
//
// Checks. start() checks the node's widths and masks, and next() each entry's counts and
// fragment, exactly as decodeLeaf does and with the same words; with checkOrder a key that is not
// above the one before (by key bytes, then record number) is the fault "keys out of order (key
// N)". A walker never reads outside the page, whatever the page holds.
//
// insertLeafEntry writes the node our encoder would write for the entries plus the new one
// (the same bytes as tryEncodeLeaf for a node it wrote), changing only the new entry, the entry
// after it (whose duplicate count now counts against the new key) and the fragments below
// them; it refuses (false, page untouched) when the node would need other widths or has no room.
//
// Internal to the cdx layer. Thread safety: plain values; a walker reads the page it was started
// on, which must outlive it and stay unchanged while it walks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "dbe/cdx/cdx_format.h"
#include "dbe/cdx/leaf_node.h"

namespace dbe::cdx {

class LeafWalker {
 public:
  // Reads the node's widths and masks; false with *fault when they are not sound. Stands before
  // the first entry.
  bool start(const Page& page, std::size_t keyLength, char fill, std::string* fault);

  std::size_t count() const { return count_; }
  // The entries read so far; the walker stands on entry index() - 1.
  std::size_t index() const { return index_; }
  bool atEnd() const { return index_ >= count_; }

  // Reads the next entry. REQUIRES: !atEnd().
  bool next(bool checkOrder, std::string* fault);

  // The entry the walker stands on. REQUIRES: index() > 0.
  std::string_view key() const { return {key_.data(), keyLength_}; }
  const char* keyData() const { return key_.data(); }
  std::uint32_t recno() const { return recno_; }
  // Its stored counts, and where its fragment starts (its fragment ends where the previous one
  // starts: fragmentTop()).
  std::size_t dup() const { return dup_; }
  std::size_t trail() const { return trail_; }
  std::size_t fragmentStart() const { return fragEnd_; }
  std::size_t fragmentTop() const { return fragEnd_ + (keyLength_ - dup_ - trail_); }
  // The largest record number of the entries read so far.
  std::uint32_t maxRecno() const { return maxRecno_; }
  const LeafFields& fields() const { return f_; }
  std::size_t keyLength() const { return keyLength_; }
  char fill() const { return fill_; }

 private:
  const Page* page_ = nullptr;
  LeafFields f_;
  std::size_t keyLength_ = 0;
  char fill_ = ' ';
  std::size_t count_ = 0;
  std::size_t index_ = 0;
  std::size_t arrayEnd_ = kLeafHeaderSize;
  std::size_t fragEnd_ = kPageSize;
  std::size_t fillFrom_ = 0;  // key_[fillFrom_, keyLength_) holds fill bytes
  std::size_t dup_ = 0;
  std::size_t trail_ = 0;
  std::uint32_t recno_ = 0;
  std::uint32_t maxRecno_ = 0;
  // Fragments of up to kShortCopy bytes are copied as one block of that size: the key buffer
  // runs that far past the longest key.
  static constexpr std::size_t kShortCopy = 16;
  std::array<char, kMaxKeyLength + kShortCopy> key_{};
  std::array<char, kShortCopy> fillBlock_{};
};

// Where a new entry goes in a leaf: found by walking it to the end (`end`, a walker that read
// every entry of the node) and noting the entries on either side of the place on the way.
struct LeafGap {
  std::size_t position = 0;      // the new entry's index
  // Keys of entries position - 1 and `position` (meaningful when they exist), kept in fixed
  // buffers: the walk notes the key before the place at every entry it passes.
  std::array<char, kMaxKeyLength> before{};
  std::array<char, kMaxKeyLength> after{};
  std::uint32_t afterRecno = 0;
  std::size_t afterTrail = 0;    // its stored trailing count
  std::size_t afterStart = 0;    // where its fragment starts
  std::size_t top = kPageSize;   // where the fragment of entry `position` ends
};

// Walks a started walker over every entry with all checks (order included), noting in *gap the
// place just before the first entry `matches(key, recno)` accepts (a tail of the order), or the
// end of the leaf when none does; *present tells which. False with *fault on a fault.
template <typename Matches>
bool walkToGap(LeafWalker* w, const Matches& matches, LeafGap* gap, bool* present,
               std::string* fault) {
  *present = false;
  while (!w->atEnd()) {
    if (!w->next(/*checkOrder=*/true, fault)) return false;
    if (*present) continue;
    if (matches(w->keyData(), w->recno())) {
      *present = true;
      gap->position = w->index() - 1;
      std::memcpy(gap->after.data(), w->keyData(), w->keyLength());
      gap->afterRecno = w->recno();
      gap->afterTrail = w->trail();
      gap->afterStart = w->fragmentStart();
      gap->top = w->fragmentTop();
    } else {
      std::memcpy(gap->before.data(), w->keyData(), w->keyLength());
    }
  }
  if (!*present) {
    gap->position = w->count();
    gap->top = w->fragmentStart();
  }
  return true;
}

// Inserts (key, recno) into the leaf `end` walked, at `gap`. REQUIRES: end walked *page whole
// (end.atEnd()) without a fault; key.size() == end.keyLength(); the gap is where the pair
// belongs in the order. The page is left untouched when the result needs other widths than the
// node has (kOtherWidths: an empty node, or a record number beyond its width) or, with the
// node's widths, does not fit (kNoRoom).
enum class LeafInsert { kDone, kNoRoom, kOtherWidths };
LeafInsert insertLeafEntry(Page* page, const LeafWalker& end, const LeafGap& gap,
                           std::string_view key, std::uint32_t recno);

}  // namespace dbe::cdx
