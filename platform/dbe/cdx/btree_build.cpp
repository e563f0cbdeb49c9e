// Building a tree in bulk from sorted entries, and finding every node of a tree to free it.
#include <unordered_set>

#include "btree.h"
#include "dbe/cdx/leaf_node.h"

namespace dbe::cdx {

// Turns one level of child references into the level above it. The entries are split into nodes of
// at most cap entries, and every page is allocated before any is written so each node's header can
// name both neighbours. Each node's last key and record number go up as its separator, so on
// return *refs holds one entry per new node, in the same order.
Status BTree::buildLevel(InteriorEntries* refs) {
  const std::size_t cap = interiorCapacity(keyLength_);
  const std::vector<std::size_t> sizes = splitSizes(refs->size(), cap, /*fillLeft=*/false);
  std::vector<std::uint32_t> offsets;
  offsets.reserve(sizes.size());
  for (std::size_t k = 0; k < sizes.size(); ++k) {
    Result<std::uint32_t> p = store_.allocate();
    if (!p.isOk()) return p.status();
    offsets.push_back(*p);
  }
  InteriorEntries up;
  up.entries.reset(keyLength_);
  up.entries.reserve(sizes.size());
  std::size_t begin = 0;
  for (std::size_t k = 0; k < sizes.size(); ++k) {
    const std::size_t end = begin + sizes[k];
    // The first node has no left neighbour and the last no right one; none of these nodes carries
    // the root or leaf mark.
    const NodeHeader nh{nodeAttributes(false, false), 0, k == 0 ? kNoPage : offsets[k - 1],
                        k + 1 < offsets.size() ? offsets[k + 1] : kNoPage};
    encodeInterior(*refs, begin, end, nh, store_.change(offsets[k]));
    up.entries.push(refs->entries.key(end - 1), refs->entries.recno(end - 1));
    up.children.push_back(offsets[k]);
    begin = end;
  }
  *refs = std::move(up);
  return Status::ok();
}

// Same reduction as build() does, for a list of child references: levels are added until one fits
// a single interior node, which becomes the root even when only one reference is given.
Status BTree::growRoot(std::vector<ChildRef> refs) {
  InteriorEntries level;
  level.entries.reset(keyLength_);
  for (const ChildRef& r : refs) {
    level.entries.push(r.key, r.recno);
    level.children.push_back(r.offset);
  }
  while (level.size() > interiorCapacity(keyLength_)) DBE_RETURN_IF_ERROR(buildLevel(&level));
  Result<std::uint32_t> root = store_.allocate();
  if (!root.isOk()) return root.status();
  encodeInterior(level, 0, level.size(), {nodeAttributes(true, false), 0, kNoPage, kNoPage},
                 store_.change(*root));
  return setRoot(*root);
}

Status BTree::build(EntryView sorted) {
  // An empty tree is still one page: a leaf marked as root, with no entries.
  if (sorted.empty()) {
    Result<std::uint32_t> p = store_.allocate();
    if (!p.isOk()) return p.status();
    encodeLeaf(sorted, {nodeAttributes(true, true), 0, kNoPage, kNoPage}, fill_, store_.change(*p));
    return setRoot(*p);
  }
  // Leaves are cut greedily, each as full as it goes, and written as they are cut: each one's
  // page and then its right neighbour's are allocated before it is written (the same pages, in
  // the same order, as allocating them all first).
  InteriorEntries refs;
  refs.entries.reset(keyLength_);
  LeafCounts counts;
  Result<std::uint32_t> page = store_.allocate();
  if (!page.isOk()) return page.status();
  std::uint32_t offset = *page;
  std::uint32_t left = kNoPage;
  // leafFitCount must return at least one entry, or i never advances; each leaf's last pair
  // becomes its separator in refs.
  for (std::size_t i = 0; i < sorted.count;) {
    const std::size_t n = leafFitCount(sorted.slice(i, sorted.count), fill_, &counts);
    const EntryView part = sorted.slice(i, i + n);
    const bool last = i + n == sorted.count;
    std::uint32_t right = kNoPage;
    if (!last) {
      page = store_.allocate();
      if (!page.isOk()) return page.status();
      right = *page;
    }
    // Only a leaf that is both first and last, the single leaf, carries the root mark.
    const NodeHeader nh{nodeAttributes(i == 0 && last, true), 0, left, right};
    encodeLeaf(part, counts, nh, store_.change(offset));
    refs.entries.push(part.key(part.count - 1), part.recno(part.count - 1));
    refs.children.push_back(offset);
    left = offset;
    offset = right;
    i += n;
  }
  const std::size_t leaves = refs.size();
  // A single leaf already has the root mark and needs no interior node above it.
  if (leaves == 1) return setRoot(refs.children[0]);
  while (refs.size() > interiorCapacity(keyLength_)) DBE_RETURN_IF_ERROR(buildLevel(&refs));
  // The loop above stops at the first level that fits one interior node; that level is written
  // here as the root.
  Result<std::uint32_t> root = store_.allocate();
  if (!root.isOk()) return root.status();
  encodeInterior(refs, 0, refs.size(), {nodeAttributes(true, false), 0, kNoPage, kNoPage},
                 store_.change(*root));
  return setRoot(*root);
}

// Walks the tree breadth-first from the root, appending each node's offset to *pages, level by
// level, in the order found. Each node is checked as it is read: the root mark must be set on the
// first level and nowhere else, leaves must decode, and interior nodes must pass checkInterior.
// The seen set, seeded with the root, makes a child reached twice (the root included) a
// corruption, and kMaxDepth bounds the levels, so a damaged tree cannot loop.
Status BTree::collectNodes(std::vector<std::uint32_t>* pages) {
  std::uint32_t root = kNoPage;
  DBE_RETURN_IF_ERROR(rootOffset(&root));
  std::vector<std::uint32_t> level{root};
  std::unordered_set<std::uint32_t> seen{root};
  EntryBuffer scratch;
  std::string fault;
  bool isRoot = true;
  for (int depth = 0; !level.empty(); ++depth) {
    if (depth >= kMaxDepth) {
      return Status::corruption(store_.fileName(), label_ + ": the tree is deeper than " +
                                                       std::to_string(kMaxDepth) + " levels");
    }
    std::vector<std::uint32_t> next;
    for (std::uint32_t offset : level) {
      const Page* p = nullptr;
      DBE_RETURN_IF_ERROR(store_.read(offset, &p));
      const NodeHeader h = readNodeHeader(*p);
      if (h.isRoot() != isRoot) return nodeFault(h.isLeaf(), offset, "has a wrong root mark");
      if (h.isLeaf()) {
        if (!decodeLeaf(*p, keyLength_, fill_, &scratch, &fault)) {
          return nodeFault(true, offset, fault);
        }
      } else {
        if (!checkInterior(*p, keyLength_, &fault)) return nodeFault(false, offset, fault);
        const InteriorView v(*p, keyLength_);
        for (std::size_t i = 0; i < v.count(); ++i) {
          if (!seen.insert(v.child(i)).second) {
            return nodeFault(false, offset,
                             "key " + std::to_string(i) + ": child pointer reaches a node twice");
          }
          next.push_back(v.child(i));
        }
      }
      pages->push_back(offset);
    }
    level = std::move(next);
    isRoot = false;
  }
  return Status::ok();
}

// Frees nothing until the whole walk has succeeded. A damaged tree gives kCorruption, which is
// swallowed: its pages stay allocated and the caller sees success. Other errors pass through.
Status BTree::releaseNodes() {
  std::vector<std::uint32_t> pages;
  Status s = collectNodes(&pages);
  if (s.code() == Status::Code::kCorruption) return Status::ok();
  DBE_RETURN_IF_ERROR(s);
  for (std::uint32_t p : pages) DBE_RETURN_IF_ERROR(store_.release(p));
  return Status::ok();
}

}  // namespace dbe::cdx
