// Sorting a tag's (key, record number) pairs for a bulk build.
//
// A million keys must sort in well under a tenth of a second. Most of that time would go to
// reading keys all over a list larger than the processor's cache, so a large list is first
// dealt, whole entries in sequential passes, into buckets by the first byte in which its keys
// differ (a bucket still too large again by its next such byte). Each bucket, small enough to
// stay in the cache, is then sorted over 16-byte items (eight key bytes as one big-endian
// integer, the record number, the position) with a byte-wise radix sort, which is stable and
// linear; only runs of keys equal in those eight bytes are then ordered by the rest of the
// key, eight bytes at a time compared as integers. Memory: the input, the output, and room for
// the largest bucket that is dealt a second time.
//
// Internal to the cdx layer. Thread safety: pure function.
#pragma once

#include <string_view>

#include "dbe/cdx/entry_buffer.h"
#include "dbe/io/status.h"

namespace dbe::cdx {

// Writes `in` sorted by (key, record number) into `out` (reset to the key length first). With
// `unique` only the first record (the lowest number) of each key is kept. A pair given twice
// is kInvalidArgument naming `label` and the record.
[[nodiscard]] Status sortEntries(EntryView in, bool unique, std::string_view label,
                                 EntryBuffer* out);

}  // namespace dbe::cdx
