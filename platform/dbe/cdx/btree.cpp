/*
 * Searches and changes one B-tree of fixed-length keys stored in pages of a PageStore. Every
 * operation starts with reachLeaf, which checks each interior node from the root down, records the
 * path in a Descent and stops at a leaf; descend, seek and insert then check and read that leaf in
 * their own ways. Changes rewrite the leaf through storeLeaf, which hands a Change to propagate;
 * propagate climbs the recorded path, rewriting, splitting, merging or freeing parent nodes, and
 * growing or collapsing the root at the top. insert and erase share the scratch_ descent and gap_.
 * The store's checked marks let a node's own checks run only once per cached copy.
 */
#include "btree.h"

#include "dbe/cdx/leaf_node.h"
#include "dbe/cdx/leaf_walk.h"

namespace dbe::cdx {
namespace {

// A node at most this full (a quarter) is merged into a sibling when the two fit in one node;
// splits leave halves, so a node is not split and merged back and forth.
bool leafUnderfull(std::size_t bytes) { return bytes * 4 < kLeafSpace; }
// A single-child interior node always counts as underfull. For example, with capacity 40, 9
// children (36 < 40) are underfull and 10 (40) are not.
bool interiorUnderfull(std::size_t count, std::size_t capacity) {
  return count == 1 || count * 4 < capacity;
}

}  // namespace

// Needs capacity > 0; n == 0 yields no parts. Example: n=10, capacity=4 gives parts=3, so fillLeft
// yields 4,4,2 and otherwise 10/3=3 with remainder 1 yields 4,3,3.
std::vector<std::size_t> splitSizes(std::size_t n, std::size_t capacity, bool fillLeft) {
  // Ceiling division: the fewest nodes of `capacity` that hold n.
  const std::size_t parts = (n + capacity - 1) / capacity;
  std::vector<std::size_t> sizes(parts);
  for (std::size_t k = 0; k < parts; ++k) {
    if (fillLeft) {
      // k < parts keeps k * capacity below n, so the subtraction cannot wrap.
      sizes[k] = std::min(capacity, n - k * capacity);
    } else {
      // The first n % parts nodes get one extra entry; since parts is the ceiling, no size exceeds
      // capacity.
      sizes[k] = n / parts + (k < n % parts ? 1 : 0);
    }
  }
  return sizes;
}

// Keeps a reference to the store, which must outlive the tree.
BTree::BTree(PageStore& store, std::uint32_t headerOffset, std::size_t keyLength, char fill,
             std::string label)
    : store_(store),
      headerOffset_(headerOffset),
      keyLength_(keyLength),
      fill_(fill),
      label_(std::move(label)) {}

// Prefixes `what` with the tree label and the node's kind and offset, so every node fault reads
// alike.
Status BTree::nodeFault(bool leaf, std::uint32_t offset, const std::string& what) const {
  return Status::corruption(store_.fileName(), nodeWhere(label_, leaf, offset) + what);
}

// The header page holds the root pointer at bytes 0-3 and the key length at bytes 12-13, both
// little-endian. A corruption status from the read is reported as a header beyond the file's end;
// any other failure passes through unchanged.
Status BTree::rootOffset(std::uint32_t* out) {
  const Page* p = nullptr;
  if (Status s = store_.read(headerOffset_, &p); !s.isOk()) {
    if (s.code() != Status::Code::kCorruption) return s;
    return Status::corruption(
        store_.fileName(),
        label_ + ": header at " + hexOffset(headerOffset_) + " lies beyond the end of the file");
  }
  const std::uint16_t keyLength = loadLe16(&(*p)[12]);
  // The key length in the header must still match the one the tree was built with, or every key
  // offset would be read wrong.
  if (keyLength != keyLength_) {
    return Status::corruption(store_.fileName(),
                              label_ + ": header at " + hexOffset(headerOffset_) +
                                  ": key length is now " + std::to_string(keyLength) + ", was " +
                                  std::to_string(keyLength_));
  }
  const std::uint32_t root = loadLe32(&(*p)[0]);
  if (!isNodeOffset(root)) {
    return Status::corruption(store_.fileName(), label_ + ": header at " +
                                                     hexOffset(headerOffset_) + ": root pointer " +
                                                     hexOffset(root) + " is not a node offset");
  }
  *out = root;
  return Status::ok();
}

// Any status other than corruption, success included, is returned unchanged. A corruption status
// is renamed to point at the pointer that led here: the header's root pointer when parent is
// kNoPage, otherwise the parent's entry `index`.
Status BTree::readChild(std::uint32_t parent, std::size_t index, std::uint32_t child,
                        const Page** out) {
  Status s = store_.read(child, out);
  if (s.code() != Status::Code::kCorruption) return s;
  if (parent == kNoPage) {
    return Status::corruption(store_.fileName(), label_ + ": root pointer " + hexOffset(child) +
                                                     " lies beyond the end of the file");
  }
  return nodeFault(false, parent,
                   "key " + std::to_string(index) + ": child pointer " + hexOffset(child) +
                       " lies beyond the end of the file");
}

// Clears the depth, the before entry and the walked flag, then loops once per level. Each interior
// node is checked on its own and against its parent's entry, then the binary search picks the
// child to follow. On reaching a leaf, it hands the leaf and what its parent expects to the caller
// without checking the leaf itself.
Status BTree::reachLeaf(const Probe& probe, Descent* d, LeafArrival* a) {
  d->depth = 0;
  d->hasBefore = false;
  d->walked = false;
  std::uint32_t offset = kNoPage;
  DBE_RETURN_IF_ERROR(rootOffset(&offset));
  bool isRoot = true;
  const char* expectKey = nullptr;
  std::uint32_t expectRecno = 0;
  std::uint32_t parent = kNoPage;
  std::size_t parentIndex = 0;
  std::string fault;
  for (;;) {
    // A child offset already on the path means a cycle. Comparing against at most kMaxDepth
    // earlier nodes catches it before the page is read.
    for (int i = 0; i < d->depth; ++i) {
      if (d->path[i].offset == offset) {
        return nodeFault(false, parent,
                         "key " + std::to_string(parentIndex) +
                             ": child pointer leads back to the node at " + hexOffset(offset) +
                             " (a loop)");
      }
    }
    // The depth check also keeps the write to d->path below in bounds.
    if (d->depth >= kMaxDepth) {
      return Status::corruption(store_.fileName(), label_ + ": the tree is deeper than " +
                                                       std::to_string(kMaxDepth) + " levels");
    }
    const Page* page = nullptr;
    DBE_RETURN_IF_ERROR(readChild(parent, parentIndex, offset, &page));
    const NodeHeader h = readNodeHeader(*page);
    // The root mark must be set on the first node reached and only there.
    if (h.isRoot() != isRoot) {
      return nodeFault(
          h.isLeaf(), offset,
          isRoot ? "the root lacks the root mark" : "carries the root mark but is below the root");
    }
    for (const std::uint32_t sibling : {h.left, h.right}) {
      // A root has no siblings; a lower node's sibling pointers must at least be node offsets,
      // though they are never followed.
      if (sibling != kNoPage && (isRoot || !isNodeOffset(sibling))) {
        return nodeFault(h.isLeaf(), offset,
                         std::string(sibling == h.left ? "left" : "right") + " sibling " +
                             hexOffset(sibling) +
                             (isRoot ? " beside the root" : " is not a node offset"));
      }
    }
    if (h.isLeaf()) {
      a->page = page;
      a->offset = offset;
      a->header = h;
      a->isRoot = isRoot;
      a->expectKey = expectKey;
      a->expectRecno = expectRecno;
      a->parent = parent;
      a->parentIndex = parentIndex;
      return Status::ok();
    }
    // What a node holds by itself is checked once per cached copy; how it fits its parent
    // (below) on every descent.
    const bool checked = store_.isChecked(offset, keyLength_);
    if (!checked && !checkInterior(*page, keyLength_, &fault)) {
      return nodeFault(false, offset, fault);
    }
    const InteriorView v(*page, keyLength_);
    const std::size_t n = v.count();
    if (!checked) {
      for (std::size_t k = 1; k < n; ++k) {
        if (compareEntries(v.keyData(k - 1), v.recno(k - 1), v.keyData(k), v.recno(k),
                           keyLength_) >= 0) {
          return nodeFault(false, offset, "keys out of order (key " + std::to_string(k) + ")");
        }
      }
      store_.markChecked(offset, keyLength_);
    }
    // The node's largest entry must equal the entry its parent followed down, because parents
    // store the largest key of each subtree.
    if (expectKey != nullptr &&
        compareEntries(v.keyData(n - 1), v.recno(n - 1), expectKey, expectRecno, keyLength_) != 0) {
      return nodeFault(false, offset,
                       "largest key differs from its parent's entry (key " +
                           std::to_string(parentIndex) + " of the node at " + hexOffset(parent) +
                           ")");
    }
    // Binary search for the first entry the probe matches. Because matches() is true on a tail of
    // the order, lo ends on that entry, or on n when none matches.
    std::size_t lo = 0;
    std::size_t hi = n;
    while (lo < hi) {
      const std::size_t mid = lo + (hi - lo) / 2;
      if (probe.matches(v.keyData(mid), v.recno(mid))) {
        hi = mid;
      } else {
        lo = mid + 1;
      }
    }
    // Nothing matches in this subtree: go down the right edge (position ends past the last).
    const std::size_t i = lo == n ? n - 1 : lo;
    // Deeper levels overwrite the entry set higher up, so the one kept is the closest entry left
    // of the path, the largest of the tree before the leaf.
    if (i > 0) {
      d->hasBefore = true;
      d->beforeKey.assign(v.keyData(i - 1), keyLength_);
      d->beforeRecno = v.recno(i - 1);
    }
    d->path[d->depth++] = {offset, static_cast<std::uint16_t>(i)};
    // The child's largest entry must equal this entry; the next level or the leaf code checks it.
    expectKey = v.keyData(i);
    expectRecno = v.recno(i);
    parent = offset;
    parentIndex = i;
    offset = v.child(i);
    isRoot = false;
  }
}

// Reports a leaf whose largest entry differs from the parent entry that led to it.
Status BTree::leafMisfit(const LeafArrival& a) const {
  return nodeFault(true, a.offset,
                   "largest key differs from its parent's entry (key " +
                       std::to_string(a.parentIndex) + " of the node at " +
                       hexOffset(a.parent) + ")");
}

// Decodes the whole leaf into d->leaf. It checks the order only for a copy of the page not seen
// before, then records the leaf's largest pair for seek. Finally it sets d->position by the same
// binary search as the interior levels.
Status BTree::descend(const Probe& probe, Descent* d) {
  LeafArrival a;
  DBE_RETURN_IF_ERROR(reachLeaf(probe, d, &a));
  std::string fault;
  if (!decodeLeaf(*a.page, keyLength_, fill_, &d->leaf, &fault)) {
    return nodeFault(true, a.offset, fault);
  }
  // Only the root leaf may be empty; an empty tree is a root leaf with no entries.
  if (!a.isRoot && d->leaf.empty()) return nodeFault(true, a.offset, "is empty but not the root");
  if (!store_.isChecked(a.offset, keyLength_)) {
    for (std::size_t k = 1; k < d->leaf.size(); ++k) {
      if (compareEntries(d->leaf.keyData(k - 1), d->leaf.recno(k - 1), d->leaf.keyData(k),
                         d->leaf.recno(k), keyLength_) >= 0) {
        return nodeFault(true, a.offset, "keys out of order (key " + std::to_string(k) + ")");
      }
    }
    if (d->leaf.empty()) {
      store_.markChecked(a.offset, keyLength_);
    } else {
      store_.markCheckedLeaf(a.offset, keyLength_, d->leaf.lastKey(), d->leaf.lastRecno());
    }
  }
  // Reaching here with expectKey set means the leaf is not the root and so, by the check above,
  // not empty, so lastKey() has an entry.
  if (a.expectKey != nullptr && compareEntries(d->leaf.lastKey().data(), d->leaf.lastRecno(),
                                               a.expectKey, a.expectRecno, keyLength_) != 0) {
    return leafMisfit(a);
  }
  d->leafOffset = a.offset;
  d->leafHeader = a.header;
  std::size_t lo = 0;
  std::size_t hi = d->leaf.size();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (probe.matches(d->leaf.keyData(mid), d->leaf.recno(mid))) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  // leaf.size() when nothing in this leaf matches.
  d->position = lo;
  return Status::ok();
}

// Reads every entry with order checks, for callers that need the leaf checked but not decoded.
Status BTree::walkWholeLeaf(const LeafArrival& a, LeafWalker* w) {
  std::string fault;
  if (!w->start(*a.page, keyLength_, fill_, &fault)) return nodeFault(true, a.offset, fault);
  if (!a.isRoot && w->count() == 0) return nodeFault(true, a.offset, "is empty but not the root");
  while (!w->atEnd()) {
    if (!w->next(/*checkOrder=*/true, &fault)) return nodeFault(true, a.offset, fault);
  }
  return Status::ok();
}

// The leaf page is copied into d->page so the walker has its own bytes; d->leaf is left empty.
// With a page copy not seen before, one ordered pass checks everything and records the largest
// pair. With one already seen, the recorded largest pair is checked against the parent and the
// walk stops at the first match without order checks.
Status BTree::seek(const Probe& probe, Descent* d) {
  LeafArrival a;
  DBE_RETURN_IF_ERROR(reachLeaf(probe, d, &a));
  d->page = *a.page;
  d->leaf.reset(keyLength_);
  d->leafOffset = a.offset;
  d->leafHeader = a.header;
  d->walked = true;
  LeafWalker& w = d->walker;
  std::string_view lastKey;
  std::uint32_t lastRecno = 0;
  std::string fault;
  if (!store_.checkedLeaf(a.offset, keyLength_, &lastKey, &lastRecno)) {
    // First sight of this copy of the page: one pass checks every entry and keeps the largest,
    // and the walker is left on the first entry the probe matches.
    LeafWalker& scan = d->scan;
    if (!scan.start(d->page, keyLength_, fill_, &fault)) return nodeFault(true, a.offset, fault);
    if (!a.isRoot && scan.count() == 0) {
      return nodeFault(true, a.offset, "is empty but not the root");
    }
    bool found = false;
    // Defaults to count(), meaning no match in this leaf.
    d->position = scan.count();
    WalkMatcher matcher(probe);
    while (!scan.atEnd()) {
      if (!scan.next(/*checkOrder=*/true, &fault)) return nodeFault(true, a.offset, fault);
      if (!found && matcher.matches(scan)) {
        found = true;
        // After next() the walker's index() is one past the entry just read. Copying scan into w
        // freezes the walker on the first match while scan runs on to the end.
        d->position = scan.index() - 1;
        w = scan;
      }
    }
    if (!found) w = scan;
    if (scan.count() == 0) {
      store_.markChecked(a.offset, keyLength_);
    } else {
      store_.markCheckedLeaf(a.offset, keyLength_, scan.key(), scan.recno());
    }
    // Once the loop ends, scan stands on the last entry, the leaf's largest, which must equal the
    // parent's entry.
    if (a.expectKey != nullptr &&
        (scan.count() == 0 || compareEntries(scan.keyData(), scan.recno(), a.expectKey,
                                             a.expectRecno, keyLength_) != 0)) {
      return leafMisfit(a);
    }
    return Status::ok();
  }
  if (!w.start(d->page, keyLength_, fill_, &fault)) return nodeFault(true, a.offset, fault);
  if (!a.isRoot && w.count() == 0) return nodeFault(true, a.offset, "is empty but not the root");
  // The largest pair recorded at first sight stands in for walking to the end.
  if (a.expectKey != nullptr &&
      (w.count() == 0 ||
       compareEntries(lastKey.data(), lastRecno, a.expectKey, a.expectRecno, keyLength_) != 0)) {
    return leafMisfit(a);
  }
  d->position = w.count();
  WalkMatcher matcher(probe);
  while (!w.atEnd()) {
    if (!w.next(/*checkOrder=*/false, &fault)) return nodeFault(true, a.offset, fault);
    if (matcher.matches(w)) {
      d->position = w.index() - 1;
      break;
    }
  }
  return Status::ok();
}

// Reading the header first turns a header beyond the file into an error before change() is asked
// for it. The root pointer lives at bytes 0-3, where rootOffset reads it.
Status BTree::setRoot(std::uint32_t offset) {
  const Page* p = nullptr;
  DBE_RETURN_IF_ERROR(store_.read(headerOffset_, &p));
  storeLe32(&(*store_.change(headerOffset_))[0], offset);
  return Status::ok();
}

// Sets the left pointer (bytes 4-7) or right pointer (bytes 8-11) of `node`, but only if the old
// value is expectOld. A mismatch means the sibling chain does not run as this tree thinks and is
// reported as a fault.
Status BTree::setSibling(std::uint32_t node, bool left, std::uint32_t expectOld,
                         std::uint32_t value) {
  if (!isNodeOffset(node)) {
    return Status::corruption(store_.fileName(), label_ + ": sibling pointer " + hexOffset(node) +
                                                     " is not a node offset");
  }
  const Page* p = nullptr;
  if (Status s = store_.read(node, &p); !s.isOk()) {
    if (s.code() != Status::Code::kCorruption) return s;
    return Status::corruption(store_.fileName(), label_ + ": sibling pointer " + hexOffset(node) +
                                                     " lies beyond the end of the file");
  }
  const NodeHeader h = readNodeHeader(*p);
  const std::uint32_t old = left ? h.left : h.right;
  if (old != expectOld) {
    return nodeFault(h.isLeaf(), node,
                     std::string(left ? "left" : "right") + " sibling is " + hexOffset(old) +
                         ", expected " + hexOffset(expectOld));
  }
  storeLe32(&(*store_.change(node))[left ? 4 : 8], value);
  return Status::ok();
}

// Joins the node's two neighbours to each other before the node is freed, so the chain skips it; a
// missing neighbour (kNoPage) is left alone.
Status BTree::unlinkAndRelease(std::uint32_t offset, const NodeHeader& h) {
  if (h.left != kNoPage) DBE_RETURN_IF_ERROR(setSibling(h.left, false, offset, h.right));
  if (h.right != kNoPage) DBE_RETURN_IF_ERROR(setSibling(h.right, true, offset, h.left));
  return store_.release(offset);
}

// A unique tree searches by key alone, finding the first entry with that key whatever its record
// number; otherwise it searches by the exact pair. walkToGap checks the leaf and fills gap with
// the first matching entry (present when one exists) and the insertion position.
Status BTree::insert(std::string_view key, std::uint32_t recno, bool unique, bool* added) {
  *added = false;
  Descent& d = scratch_;
  const Probe probe = unique ? Probe::atLeast(key) : Probe::atLeast(key, recno);
  LeafArrival a;
  DBE_RETURN_IF_ERROR(reachLeaf(probe, &d, &a));
  // One walk over the leaf checks it and finds the place, noting the entries either side.
  LeafWalker& w = d.walker;
  LeafGap& gap = gap_;
  std::string fault;
  if (!w.start(*a.page, keyLength_, fill_, &fault)) return nodeFault(true, a.offset, fault);
  if (!a.isRoot && w.count() == 0) return nodeFault(true, a.offset, "is empty but not the root");
  bool present = false;
  const auto matches = [&](const char* k, std::uint32_t r) { return probe.matches(k, r); };
  if (!walkToGap(&w, matches, &gap, &present, &fault)) return nodeFault(true, a.offset, fault);
  // The walk has read the whole leaf, so w stands on its largest entry.
  if (a.expectKey != nullptr &&
      (w.count() == 0 ||
       compareEntries(w.keyData(), w.recno(), a.expectKey, a.expectRecno, keyLength_) != 0)) {
    return leafMisfit(a);
  }
  if (unique) {
    // The first entry at or above the key holds it if any entry does.
    if (present && std::string_view(gap.after.data(), keyLength_) == key) return Status::ok();
  } else if (present && std::string_view(gap.after.data(), keyLength_) == key &&
             gap.afterRecno == recno) {
    return Status::invalidArgument(
        label_ + ": record " + std::to_string(recno) + " is already in the tag with that key",
        store_.fileName());
  }
  // No entry at or above the key in a leaf with no right sibling means the key goes past the end
  // of the whole tree. Such inserts split with the left node full, so ascending loads pack leaves.
  const bool atEnd = !present && a.header.right == kNoPage;
  d.leafOffset = a.offset;
  d.leafHeader = a.header;

  // Most inserts fit: the entry goes into the encoded leaf where it lies.
  const LeafInsert put = insertLeafEntry(store_.change(a.offset), w, gap, key, recno);
  if (put == LeafInsert::kDone) {
    *added = true;
    // With an entry after the new one, or no parent, no parent entry changes. Otherwise the new
    // entry is the leaf's largest and replaces the parent's entry (removed stays 1), without
    // merging.
    if (present || a.isRoot) return Status::ok();
    // A new largest key: the parent's entry follows it.
    Change c;
    c.first = d.path[d.depth - 1].index;
    c.refs.push_back({std::string(key), recno, a.offset});
    return propagate(d, d.depth - 1, std::move(c), atEnd, /*mayMerge=*/false);
  }
  // Otherwise the leaf is written anew, or split.
  if (!decodeLeaf(*a.page, keyLength_, fill_, &d.leaf, &fault)) {
    return nodeFault(true, a.offset, fault);
  }
  d.position = gap.position;
  d.leaf.insert(d.position, key, recno);
  DBE_RETURN_IF_ERROR(storeLeaf(d, /*fillLeft=*/atEnd, /*mayMerge=*/false,
                                /*needsSplit=*/put == LeafInsert::kNoRoom));
  *added = true;
  return Status::ok();
}

// Searches for the exact pair; the first entry at or above it must equal it, or the pair is
// absent.
Status BTree::erase(std::string_view key, std::uint32_t recno) {
  Descent& d = scratch_;
  DBE_RETURN_IF_ERROR(descend(Probe::atLeast(key, recno), &d));
  if (d.position >= d.leaf.size() ||
      compareEntries(d.leaf.keyData(d.position), d.leaf.recno(d.position), key.data(), recno,
                     keyLength_) != 0) {
    return Status::notFound(store_.fileName(), label_ + ": no entry for record " +
                                                   std::to_string(recno) + " with that key");
  }
  d.leaf.erase(d.position);
  // Erasing may leave the leaf underfull or empty, so merging is allowed.
  return storeLeaf(d, /*fillLeft=*/false, /*mayMerge=*/true);
}

// Takes one of three paths. An empty leaf is rewritten as the empty root leaf, or freed and its
// parent entry removed. Entries that fit are written in place or merged into a sibling. Entries
// that do not fit are split over several leaves. Every non-root path passes a Change upward.
Status BTree::storeLeaf(Descent& d, bool fillLeft, bool mayMerge, bool needsSplit) {
  const EntryBuffer& e = d.leaf;
  const std::uint32_t offset = d.leafOffset;
  const NodeHeader h = d.leafHeader;
  const bool isRoot = d.depth == 0;
  if (e.empty()) {
    if (isRoot) {
      encodeLeaf(e.view(), {nodeAttributes(true, true), 0, kNoPage, kNoPage}, fill_,
                 store_.change(offset));
      return Status::ok();
    }
    DBE_RETURN_IF_ERROR(unlinkAndRelease(offset, h));
    Change c;
    c.first = d.path[d.depth - 1].index;
    // A Change with no refs and removed 1 deletes the parent's entry for the freed leaf.
    return propagate(d, d.depth - 1, std::move(c), false, mayMerge);
  }

  Page encoded;
  // needsSplit makes need exceed kLeafSpace, going straight to the split.
  const std::size_t need =
      needsSplit ? kLeafSpace + 1
                 : tryEncodeLeaf(e.view(), {nodeAttributes(isRoot, true), 0, h.left, h.right},
                                 fill_, &encoded);
  if (need <= kLeafSpace) {
    // Merging is tried only when the encoded leaf uses less than a quarter of kLeafSpace.
    if (mayMerge && !isRoot && leafUnderfull(need)) {
      Change c;
      bool merged = false;
      DBE_RETURN_IF_ERROR(tryMergeLeaf(d, &c, &merged));
      if (merged) return propagate(d, d.depth - 1, std::move(c), false, mayMerge);
    }
    *store_.change(offset) = encoded;
    if (isRoot) return Status::ok();
    const PathStep& up = d.path[d.depth - 1];
    const Page* parent = nullptr;
    DBE_RETURN_IF_ERROR(store_.read(up.offset, &parent));
    const InteriorView pv(*parent, keyLength_);
    // The parent entry is re-read and compared with the new largest pair; when equal, nothing
    // above changes.
    if (compareEntries(pv.keyData(up.index), pv.recno(up.index), e.lastKey().data(), e.lastRecno(),
                       keyLength_) == 0) {
      return Status::ok();  // the parent's entry still holds the largest key
    }
    Change c;
    c.first = up.index;
    c.refs.push_back({std::string(e.lastKey()), e.lastRecno(), offset});
    return propagate(d, d.depth - 1, std::move(c), fillLeft, mayMerge);
  }

  // leafSplitPoints gives where each part but the last ends; appending size() makes cuts the end
  // index of every part.
  std::vector<std::size_t> cuts = leafSplitPoints(e.view(), fill_, fillLeft);
  cuts.push_back(e.size());
  // The first part keeps the old offset, so the parent's child pointer stays valid for it; each
  // later part gets a freshly allocated page.
  std::vector<std::uint32_t> offsets{offset};
  for (std::size_t k = 1; k < cuts.size(); ++k) {
    Result<std::uint32_t> page = store_.allocate();
    if (!page.isOk()) return page.status();
    offsets.push_back(*page);
  }
  std::vector<ChildRef> refs;
  std::size_t begin = 0;
  for (std::size_t k = 0; k < offsets.size(); ++k) {
    // The parts link to each other and keep the old node's outer neighbours. Each is marked
    // non-root, so a split root gets a new root above it from growRoot.
    const NodeHeader nh{nodeAttributes(false, true), 0, k == 0 ? h.left : offsets[k - 1],
                        k + 1 < offsets.size() ? offsets[k + 1] : h.right};
    const EntryView part = e.view(begin, cuts[k]);
    encodeLeaf(part, nh, fill_, store_.change(offsets[k]));
    refs.push_back({std::string(part.key(part.count - 1)), part.recno(part.count - 1), offsets[k]});
    begin = cuts[k];
  }
  // The old right neighbour pointed left at `offset`; it must now point at the last part.
  if (h.right != kNoPage) DBE_RETURN_IF_ERROR(setSibling(h.right, true, offset, offsets.back()));
  if (isRoot) return growRoot(std::move(refs));
  Change c;
  c.first = d.path[d.depth - 1].index;
  c.refs = std::move(refs);
  // One parent entry (removed 1) is replaced by one entry per part, each holding that part's
  // largest pair.
  return propagate(d, d.depth - 1, std::move(c), fillLeft, mayMerge);
}

// Climbs the path from `level`, applying each Change to the decoded interior node at that level.
// The result is empty, fits or overflows, and each case either returns or builds the Change for
// the parent and moves up one level. Every root case returns, so the level never goes below 0.
Status BTree::propagate(Descent& d, int level, Change change, bool fillLeft, bool mayMerge) {
  const std::size_t cap = interiorCapacity(keyLength_);
  for (;;) {
    const PathStep step = d.path[level];
    const bool isRoot = level == 0;
    const Page* page = nullptr;
    DBE_RETURN_IF_ERROR(store_.read(step.offset, &page));
    const NodeHeader h = readNodeHeader(*page);
    InteriorEntries node;
    decodeInterior(*page, keyLength_, &node);
    // The old largest pair shows later whether the parent's entry must change.
    const std::string oldLastKey(node.entries.lastKey());
    const std::uint32_t oldLastRecno = node.entries.lastRecno();

    // Each erase shifts later entries down, so the same index `first` removes the whole range.
    for (std::size_t r = 0; r < change.removed; ++r) {
      node.entries.erase(change.first);
      node.children.erase(node.children.begin() + static_cast<std::ptrdiff_t>(change.first));
    }
    for (std::size_t k = 0; k < change.refs.size(); ++k) {
      const ChildRef& ref = change.refs[k];
      node.entries.insert(change.first + k, ref.key, ref.recno);
      node.children.insert(node.children.begin() + static_cast<std::ptrdiff_t>(change.first + k),
                           ref.offset);
    }

    if (node.size() == 0) {
      if (isRoot) {
        // Every key is gone: the root becomes the empty root leaf of an empty tag.
        encodeLeaf(EntryView{nullptr, nullptr, 0, keyLength_},
                   {nodeAttributes(true, true), 0, kNoPage, kNoPage}, fill_,
                   store_.change(step.offset));
        return Status::ok();
      }
      DBE_RETURN_IF_ERROR(unlinkAndRelease(step.offset, h));
      // A default Change (removed 1, no refs) deletes the freed node's entry in its parent.
      change = Change{};
      change.first = d.path[level - 1].index;
      --level;
      continue;
    }

    if (node.size() <= cap) {
      // interiorUnderfull also treats a node left with one child as a merge candidate.
      if (mayMerge && !isRoot && interiorUnderfull(node.size(), cap)) {
        Change up;
        bool merged = false;
        DBE_RETURN_IF_ERROR(tryMergeInterior(d, level, node, h, &up, &merged));
        if (merged) {
          change = std::move(up);
          --level;
          continue;
        }
      }
      encodeInterior(node, 0, node.size(), {nodeAttributes(isRoot, false), 0, h.left, h.right},
                     store_.change(step.offset));
      // A root left with one child is replaced by that child.
      if (isRoot) return node.size() == 1 ? collapseRoot(step.offset) : Status::ok();
      // An unchanged largest pair leaves every ancestor entry right, so the climb stops.
      if (node.entries.lastKey() == oldLastKey && node.entries.lastRecno() == oldLastRecno) {
        return Status::ok();
      }
      change = Change{};
      change.first = d.path[level - 1].index;
      change.refs.push_back(
          {std::string(node.entries.lastKey()), node.entries.lastRecno(), step.offset});
      --level;
      continue;
    }

    // Too many entries: split into nodes of at most `cap`.
    const std::vector<std::size_t> sizes = splitSizes(node.size(), cap, fillLeft);
    // The first part reuses the node's own page, as in a leaf split.
    std::vector<std::uint32_t> offsets{step.offset};
    for (std::size_t k = 1; k < sizes.size(); ++k) {
      Result<std::uint32_t> p = store_.allocate();
      if (!p.isOk()) return p.status();
      offsets.push_back(*p);
    }
    std::vector<ChildRef> refs;
    std::size_t begin = 0;
    for (std::size_t k = 0; k < sizes.size(); ++k) {
      const std::size_t end = begin + sizes[k];
      const NodeHeader nh{nodeAttributes(false, false), 0, k == 0 ? h.left : offsets[k - 1],
                          k + 1 < offsets.size() ? offsets[k + 1] : h.right};
      encodeInterior(node, begin, end, nh, store_.change(offsets[k]));
      refs.push_back(
          {std::string(node.entries.key(end - 1)), node.entries.recno(end - 1), offsets[k]});
      begin = end;
    }
    if (h.right != kNoPage) {
      DBE_RETURN_IF_ERROR(setSibling(h.right, true, step.offset, offsets.back()));
    }
    // A split root gets a new root above the parts.
    if (isRoot) return growRoot(std::move(refs));
    change = Change{};
    change.first = d.path[level - 1].index;
    change.refs = std::move(refs);
    --level;
  }
}

// Repeats while the root is an interior node with one child, moving the root mark to that child,
// pointing the header at it and freeing the old root. The guard bounds the loop to kMaxDepth
// rounds.
Status BTree::collapseRoot(std::uint32_t root) {
  for (int guard = 0; guard < kMaxDepth; ++guard) {
    const Page* p = nullptr;
    DBE_RETURN_IF_ERROR(store_.read(root, &p));
    if (readNodeHeader(*p).isLeaf() || InteriorView(*p, keyLength_).count() != 1) {
      return Status::ok();
    }
    const std::uint32_t child = InteriorView(*p, keyLength_).child(0);
    const Page* cp = nullptr;
    DBE_RETURN_IF_ERROR(readChild(root, 0, child, &cp));
    const NodeHeader ch = readNodeHeader(*cp);
    // The attribute word is bytes 0-1 of the node header; OR-ing in kAttrRoot keeps the child's
    // other attributes.
    storeLe16(&(*store_.change(child))[0], static_cast<std::uint16_t>(ch.attributes | kAttrRoot));
    DBE_RETURN_IF_ERROR(setRoot(child));
    DBE_RETURN_IF_ERROR(store_.release(root));
    root = child;
  }
  return Status::ok();
}

}  // namespace dbe::cdx
