#include "leaf_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "dbe/cdx/btree.h"
#include "dbe/cdx/key_codec.h"

namespace dbe::cdx {
namespace {

struct Pair {
  std::string key;
  std::uint32_t recno;
  bool operator<(const Pair& o) const { return key != o.key ? key < o.key : recno < o.recno; }
  bool operator==(const Pair& o) const { return key == o.key && recno == o.recno; }
};

EntryBuffer entriesOf(const std::vector<Pair>& pairs, std::size_t keyLength) {
  EntryBuffer e(keyLength);
  for (const Pair& p : pairs) e.push(p.key, p.recno);
  return e;
}

// Kinds of leaves: key length, fill byte, how much of a key varies, the largest record number.
struct LeafKind {
  const char* name;
  std::size_t keyLength;
  char fill;
  std::size_t varying;  // keys carry 1..varying bytes of their own, then fill
  std::uint32_t maxRecno;
};

const LeafKind kKinds[] = {
    {"short character keys, small record numbers", 5, ' ', 5, 1000},
    {"vendor names", 40, ' ', 24, 1200000},
    {"keys of one byte", 1, ' ', 1, 300},
    {"numeric keys ending in zero bytes", 8, '\0', 8, 70000},
    {"long keys, record numbers of 32 bits", 240, ' ', 30, 0xFFFFFFF0u},
    {"record numbers needing a fourth entry byte", 10, ' ', 6, 5000000},
};

// Sorted distinct pairs over a small alphabet, so that neighbours share prefixes and fill.
std::vector<Pair> randomPairs(const LeafKind& k, std::size_t n, std::mt19937* rng) {
  std::vector<Pair> out;
  while (out.size() < n) {
    std::string key(k.keyLength, k.fill);
    const std::size_t used = 1 + (*rng)() % k.varying;
    for (std::size_t j = 0; j < used; ++j) key[j] = static_cast<char>('A' + (*rng)() % 3);
    out.push_back({key, 1 + static_cast<std::uint32_t>((*rng)() % k.maxRecno)});
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// The pairs that fit in one leaf, encoded.
Page encode(std::vector<Pair>* pairs, const LeafKind& k) {
  EntryBuffer e = entriesOf(*pairs, k.keyLength);
  pairs->resize(leafFitCount(e.view(), k.fill));
  e = entriesOf(*pairs, k.keyLength);
  Page p{};
  encodeLeaf(e.view(), {nodeAttributes(false, true), 0, 0x600, 0xA00}, k.fill, &p);
  return p;
}

// Walks the whole page; the pairs seen, or the fault.
bool walkAll(const Page& p, std::size_t keyLength, char fill, bool checkOrder,
             std::vector<Pair>* out, std::string* fault) {
  LeafWalker w;
  if (!w.start(p, keyLength, fill, fault)) return false;
  while (!w.atEnd()) {
    if (!w.next(checkOrder, fault)) return false;
    out->push_back({std::string(w.key()), w.recno()});
  }
  return true;
}

TEST(LeafWalk, ReadsEveryEntryAsTheDecoderDoes) {
  std::mt19937 rng(7);
  for (const LeafKind& k : kKinds) {
    SCOPED_TRACE(k.name);
    for (int round = 0; round < 20; ++round) {
      std::vector<Pair> pairs = randomPairs(k, 1 + rng() % 150, &rng);
      const Page p = encode(&pairs, k);
      std::vector<Pair> seen;
      std::string fault;
      ASSERT_TRUE(walkAll(p, k.keyLength, k.fill, /*checkOrder=*/true, &seen, &fault)) << fault;
      ASSERT_EQ(seen, pairs);
    }
  }
}

// A leaf whose duplicate count runs into the previous key's trailing blanks (another engine
// writes them so): the walker reads "AB" then "AB C" as the decoder does.
TEST(LeafWalk, ReadsDuplicatesThatRunIntoTrailingBlanks) {
  Page p{};
  const std::uint8_t head[] = {0x03, 0x00, 0x02, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                               0xFF, 0,    0,    0xFF, 0xFF, 0x03, 0x00, 0x07, 0x07, 18,   3,
                               3,    3};
  std::copy(std::begin(head), std::end(head), p.begin());
  const std::uint32_t entries[] = {1u | (2u << 21), 2u | (3u << 18)};
  for (int i = 0; i < 2; ++i) {
    for (int b = 0; b < 3; ++b) p[24 + 3 * i + b] = static_cast<std::uint8_t>(entries[i] >> (8 * b));
  }
  p[509] = 'C';
  p[510] = 'A';
  p[511] = 'B';
  std::vector<Pair> seen;
  std::string fault;
  ASSERT_TRUE(walkAll(p, 4, ' ', true, &seen, &fault)) << fault;
  EXPECT_EQ(seen, (std::vector<Pair>{{"AB  ", 1}, {"AB C", 2}}));
}

// Whatever the bytes of a page, the walker accepts what the decoder accepts, with the same
// entries, and refuses what it refuses, with the same words.
TEST(LeafWalk, DamagedPagesGiveTheDecodersVerdict) {
  std::mt19937 rng(11);
  int refused = 0;
  for (const LeafKind& k : kKinds) {
    SCOPED_TRACE(k.name);
    for (int round = 0; round < 300; ++round) {
      std::vector<Pair> pairs = randomPairs(k, 1 + rng() % 100, &rng);
      Page p = encode(&pairs, k);
      const int flips = 1 + static_cast<int>(rng() % 4);
      for (int f = 0; f < flips; ++f) {
        // Mostly the node's fields and entries, where damage changes what is read.
        const std::size_t at = rng() % 2 == 0 ? 2 + rng() % 60 : rng() % kPageSize;
        p[at] = static_cast<std::uint8_t>(rng());
      }
      EntryBuffer decoded;
      std::string decodeFault;
      const bool decodes = decodeLeaf(p, k.keyLength, k.fill, &decoded, &decodeFault);
      std::vector<Pair> seen;
      std::string walkFault;
      const bool walks = walkAll(p, k.keyLength, k.fill, /*checkOrder=*/false, &seen, &walkFault);
      ASSERT_EQ(walks, decodes) << "round " << round << ": " << decodeFault << walkFault;
      if (!decodes) {
        ++refused;
        ASSERT_EQ(walkFault, decodeFault);
        continue;
      }
      ASSERT_EQ(seen.size(), decoded.size());
      for (std::size_t i = 0; i < seen.size(); ++i) {
        ASSERT_EQ(seen[i].key, decoded.key(i)) << i;
        ASSERT_EQ(seen[i].recno, decoded.recno(i)) << i;
      }
    }
  }
  EXPECT_GT(refused, 100);  // the damage did reach the checks
}

TEST(LeafWalk, KeysOutOfOrderAreAFaultOnlyWhenOrderIsChecked) {
  const LeafKind& k = kKinds[0];
  struct Case {
    const char* name;
    std::vector<Pair> pairs;
    const char* fault;  // null: in order
  };
  const Case cases[] = {
      {"ascending", {{"AB   ", 3}, {"ABC  ", 1}, {"B    ", 2}}, nullptr},
      {"equal keys, ascending records", {{"AB   ", 1}, {"AB   ", 2}}, nullptr},
      {"a key below the one before", {{"AB   ", 1}, {"ABC  ", 2}, {"AA   ", 3}},
       "keys out of order (key 2)"},
      {"a shorter key after a longer one", {{"ABC  ", 1}, {"AB   ", 2}},
       "keys out of order (key 1)"},
      {"equal keys, records descending", {{"AB   ", 2}, {"AB   ", 1}},
       "keys out of order (key 1)"},
      {"the same pair twice", {{"AB   ", 2}, {"AB   ", 2}}, "keys out of order (key 1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const EntryBuffer e = entriesOf(c.pairs, k.keyLength);
    Page p{};
    encodeLeaf(e.view(), {nodeAttributes(true, true), 0, kNoPage, kNoPage}, k.fill, &p);
    std::vector<Pair> seen;
    std::string fault;
    EXPECT_TRUE(walkAll(p, k.keyLength, k.fill, /*checkOrder=*/false, &seen, &fault)) << fault;
    EXPECT_EQ(seen, c.pairs);
    seen.clear();
    const bool ok = walkAll(p, k.keyLength, k.fill, /*checkOrder=*/true, &seen, &fault);
    EXPECT_EQ(ok, c.fault == nullptr);
    if (c.fault != nullptr) {
      EXPECT_EQ(fault, c.fault);
    }
  }
}

// Each entry of a set, taken out and put back in place, gives exactly the bytes the encoder
// writes for the whole set; where the encoder would choose other widths, or the entry does not
// fit, the page is left as it was.
TEST(LeafWalk, AnEntryInsertedInPlaceGivesTheEncodersBytes) {
  std::mt19937 rng(3);
  int inPlace = 0;
  int refused = 0;
  for (const LeafKind& k : kKinds) {
    SCOPED_TRACE(k.name);
    for (int round = 0; round < 60; ++round) {
      std::vector<Pair> all = randomPairs(k, 2 + rng() % 120, &rng);
      {
        // Most rounds leave room; some fill the leaf to the last byte.
        EntryBuffer e = entriesOf(all, k.keyLength);
        const std::size_t fit = leafFitCount(e.view(), k.fill) + (round % 3 == 0 ? 1 : 0);
        all.resize(std::min(all.size(), fit));
        if (all.size() < 2) continue;
      }
      const std::size_t take = rng() % all.size();
      const Pair added = all[take];
      std::vector<Pair> base = all;
      base.erase(base.begin() + static_cast<std::ptrdiff_t>(take));
      const EntryBuffer baseEntries = entriesOf(base, k.keyLength);
      if (leafBytesNeeded(baseEntries.view(), k.fill) > kLeafSpace) continue;
      const NodeHeader header{nodeAttributes(false, true), 0, 0x600, 0xA00};
      Page page{};
      encodeLeaf(baseEntries.view(), header, k.fill, &page);

      LeafWalker w;
      LeafGap gap;
      bool present = false;
      std::string fault;
      ASSERT_TRUE(w.start(page, k.keyLength, k.fill, &fault)) << fault;
      const auto matches = [&](const char* key, std::uint32_t recno) {
        return compareEntries(key, recno, added.key.data(), added.recno, k.keyLength) >= 0;
      };
      ASSERT_TRUE(walkToGap(&w, matches, &gap, &present, &fault)) << fault;
      ASSERT_EQ(gap.position, take);
      ASSERT_EQ(present, take < base.size());

      const Page before = page;
      const LeafInsert result = insertLeafEntry(&page, w, gap, added.key, added.recno);
      const bool done = result == LeafInsert::kDone;
      const EntryBuffer allEntries = entriesOf(all, k.keyLength);
      Page want{};
      const std::size_t need = tryEncodeLeaf(allEntries.view(), header, k.fill, &want);
      const LeafLayout oldLayout = readLeafFields(before).layout;
      std::uint32_t maxRecno = 0;
      for (const Pair& p : all) maxRecno = std::max(maxRecno, p.recno);
      const LeafLayout newLayout = leafLayoutFor(k.keyLength, maxRecno);
      const bool sameWidths = oldLayout.entryBytes == newLayout.entryBytes &&
                              oldLayout.recordBits == newLayout.recordBits;
      ASSERT_EQ(done, need <= kLeafSpace && sameWidths) << "need " << need;
      if (!done) {
        ++refused;
        EXPECT_EQ(result, sameWidths ? LeafInsert::kNoRoom : LeafInsert::kOtherWidths);
        ASSERT_TRUE(page == before);
        continue;
      }
      ++inPlace;
      for (std::size_t i = 0; i < kPageSize; ++i) ASSERT_EQ(page[i], want[i]) << "byte " << i;
    }
  }
  EXPECT_GT(inPlace, 100);
  EXPECT_GT(refused, 10);
}

// The matcher that skips what an entry's duplicate bytes decide agrees with the probe itself on
// every entry up to the first match: keys sought whole and as prefixes, at or above, present
// and absent, on our leaves and on one whose duplicate counts stop short (another writer's).
TEST(LeafWalk, TheWalkMatcherAgreesWithTheProbe) {
  std::mt19937 rng(5);
  std::vector<std::pair<Page, LeafKind>> pages;
  for (const LeafKind& k : kKinds) {
    for (int round = 0; round < 10; ++round) {
      std::vector<Pair> pairs = randomPairs(k, 1 + rng() % 150, &rng);
      pages.emplace_back(encode(&pairs, k), k);
    }
  }
  {
    // "AB" then "AB C", the second repeating only two of the three bytes it shares.
    Page p{};
    const std::uint8_t head[] = {0x03, 0x00, 0x02, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                 0,    0,    0xFF, 0xFF, 0x03, 0x00, 0x07, 0x07, 18,   3,    3,    3};
    std::copy(std::begin(head), std::end(head), p.begin());
    const std::uint32_t entries[] = {1u | (2u << 21), 2u | (2u << 18)};
    for (int i = 0; i < 2; ++i) {
      for (int b = 0; b < 3; ++b) p[24 + 3 * i + b] = static_cast<std::uint8_t>(entries[i] >> (8 * b));
    }
    const char bytes[] = {' ', 'C', 'A', 'B'};  // "AB", then " C" after the two repeated
    std::copy(std::begin(bytes), std::end(bytes), p.begin() + 508);
    pages.emplace_back(p, LeafKind{"another writer's duplicate counts", 4, ' ', 4, 10});
  }
  int compared = 0;
  for (const auto& [page, k] : pages) {
    SCOPED_TRACE(k.name);
    std::vector<Pair> entries;
    std::string fault;
    ASSERT_TRUE(walkAll(page, k.keyLength, k.fill, true, &entries, &fault)) << fault;
    for (int round = 0; round < 40; ++round) {
      std::string probeKey = entries[rng() % entries.size()].key;
      probeKey.resize(1 + rng() % k.keyLength);
      if (rng() % 2 == 0) probeKey.back() = static_cast<char>(probeKey.back() + (rng() % 3) - 1);
      for (const Probe probe : {Probe::atLeast(probeKey), Probe::above(probeKey)}) {
        LeafWalker w;
        ASSERT_TRUE(w.start(page, k.keyLength, k.fill, &fault));
        WalkMatcher matcher(probe);
        while (!w.atEnd()) {
          ASSERT_TRUE(w.next(false, &fault));
          const bool want = probe.matches(w.keyData(), w.recno());
          ASSERT_EQ(matcher.matches(w), want) << "probe '" << probeKey << "' at entry " << w.index() - 1;
          ++compared;
          if (want) break;
        }
      }
    }
  }
  EXPECT_GT(compared, 10000);
}

}  // namespace
}  // namespace dbe::cdx
