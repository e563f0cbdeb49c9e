#include "entry_sort.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace dbe::cdx {
namespace {

using Pair = std::pair<std::string, std::uint32_t>;

// Sorts `pairs` with sortEntries and with a plain comparison sort and expects the same.
void expectSortedLikeAComparisonSort(std::vector<Pair> pairs, std::size_t keyLength, bool unique) {
  EntryBuffer in(keyLength);
  for (const Pair& p : pairs) in.push(p.first, p.second);
  EntryBuffer out;
  ASSERT_TRUE(sortEntries(in.view(), unique, "tag T", &out).isOk());

  std::sort(pairs.begin(), pairs.end());
  if (unique) {
    pairs.erase(std::unique(pairs.begin(), pairs.end(),
                            [](const Pair& a, const Pair& b) { return a.first == b.first; }),
                pairs.end());
  }
  ASSERT_EQ(out.size(), pairs.size());
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    ASSERT_EQ(out.key(i), pairs[i].first) << i;
    ASSERT_EQ(out.recno(i), pairs[i].second) << i;
  }
}

// `count` pairs whose keys have few values in every byte but the last (long shared prefixes)
// and any byte at the end, with record numbers in order or all over the place.
std::vector<Pair> randomPairs(std::mt19937& rng, std::size_t count, std::size_t keyLength,
                              bool inRecordOrder, int valuesEarly = 3) {
  std::vector<Pair> pairs;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::string key(keyLength, '\0');
    for (std::size_t b = 0; b < keyLength; ++b) {
      key[b] = static_cast<char>(b + 1 < keyLength ? 0x7E + rng() % valuesEarly : rng() % 256);
    }
    const std::uint32_t recno = inRecordOrder ? i * 4099 + 1 : rng() | 1u;
    pairs.emplace_back(key, recno);
  }
  return pairs;
}

// The radix sort against a plain comparison sort, over key lengths on both sides of the
// eight bytes it sorts by, bytes above 0x7F, long runs of one prefix and record numbers of
// every width, given in and out of record order.
TEST(EntrySort, AgreesWithAComparisonSort) {
  std::mt19937 rng(5);
  for (const std::size_t keyLength : {1u, 4u, 8u, 9u, 16u, 17u, 30u}) {
    for (const bool inRecordOrder : {true, false}) {
      for (const bool unique : {false, true}) {
        SCOPED_TRACE(testing::Message() << keyLength << (inRecordOrder ? " ordered" : " shuffled")
                                        << (unique ? " unique" : ""));
        expectSortedLikeAComparisonSort(randomPairs(rng, 3000, keyLength, inRecordOrder),
                                        keyLength, unique);
      }
    }
  }
}

// Inputs too large to sort in the cache are first dealt into buckets by the first byte in
// which their keys differ, and a bucket still too large again by its next such byte: long and
// short keys, keys that differ only late, keys that are all the same, a few long runs.
TEST(EntrySort, LargeInputsDealtIntoBucketsAgreeWithAComparisonSort) {
  std::mt19937 rng(11);
  struct Case {
    std::size_t count;
    std::size_t keyLength;
    int valuesEarly;  // values of each byte but the last
  };
  for (const Case& c : {Case{100000, 30, 3}, Case{20000, 240, 2}, Case{40000, 40, 1},
                        Case{30000, 12, 2}}) {
    for (const bool inRecordOrder : {true, false}) {
      for (const bool unique : {false, true}) {
        SCOPED_TRACE(testing::Message() << c.count << " keys of " << c.keyLength
                                        << (inRecordOrder ? " ordered" : " shuffled")
                                        << (unique ? " unique" : ""));
        std::vector<Pair> pairs =
            randomPairs(rng, c.count, c.keyLength, inRecordOrder, c.valuesEarly);
        // One key many times over, and keys that share all but their last byte with it.
        for (std::size_t i = 0; i < pairs.size(); i += 3) {
          pairs[i].first.assign(c.keyLength, 'K');
          if (i % 2 == 0) pairs[i].first.back() = static_cast<char>('A' + i % 7);
        }
        expectSortedLikeAComparisonSort(std::move(pairs), c.keyLength, unique);
      }
    }
  }
  // Every key the same: the record order decides.
  for (const bool inRecordOrder : {true, false}) {
    std::vector<Pair> pairs = randomPairs(rng, 50000, 20, inRecordOrder);
    for (Pair& p : pairs) p.first.assign(20, ' ');
    expectSortedLikeAComparisonSort(std::move(pairs), 20, false);
  }
}

TEST(EntrySort, APairGivenTwiceIsRefused) {
  EntryBuffer in(3);
  in.push("ABC", 7);
  in.push("XYZ", 1);
  in.push("ABC", 7);
  EntryBuffer out;
  const Status s = sortEntries(in.view(), false, "tag T", &out);
  EXPECT_EQ(s.code(), Status::Code::kInvalidArgument);
  EXPECT_EQ(s.detail(), "tag T: record 7 is listed twice with the same key");
  // In a unique tag the second one is simply not kept.
  EXPECT_TRUE(sortEntries(in.view(), true, "tag T", &out).isOk());
  EXPECT_EQ(out.size(), 2u);
}

}  // namespace
}  // namespace dbe::cdx
