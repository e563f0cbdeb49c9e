/*
 * Opens, creates and changes a compound index file whose header at offset 0 roots a tree of tag
 * names. create() writes that header and an empty directory leaf, then open() runs load(), which
 * walks the directory leaf by leaf and reads each tag's header into tags_, kept in name order.
 * tag() hands out Tag objects cached per normalized name in open_. addTag() and deleteTag() change
 * a tag's tree, its header and the directory inside one WriteScope, and touch tags_ and open_ only
 * after the commit succeeds. IndexUpdate groups later Tag changes under one write scope of the
 * same store.
 */
#include "cdx_file.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "dbe/cdx/btree.h"
#include "dbe/cdx/entry_sort.h"
#include "dbe/cdx/leaf_node.h"
#include "dbe/cdx/page_store.h"
#include "dbe/cdx/tag_header.h"

namespace dbe::cdx {
namespace {

// create() writes the header and this leaf as one buffer, so the offset must equal the header
// size.
constexpr std::uint32_t kDirectoryRoot = kHeaderSize;  // where create() puts the first leaf

// Blank-pads to the directory's key length; names from normalTagName are never longer, so resize
// only pads.
std::string paddedTagName(std::string_view name) {
  std::string s(name);
  s.resize(kTagNameLength, ' ');
  return s;
}

// The 1024 header bytes at `offset`, read through the store.
Status readHeaderBytes(PageStore& store, std::uint32_t offset, std::uint8_t* out) {
  // The header spans two consecutive pages. A failed read returns its status unchanged, and
  // callers turn kCorruption into a message about the file's end.
  for (std::uint32_t half = 0; half < 2; ++half) {
    const Page* p = nullptr;
    DBE_RETURN_IF_ERROR(store.read(offset + half * static_cast<std::uint32_t>(kPageSize), &p));
    std::memcpy(out + half * kPageSize, p->data(), kPageSize);
  }
  return Status::ok();
}

// Overwrites both header pages whole through change(); addTag calls it after allocateHeader,
// inside its WriteScope.
void writeHeaderBytes(PageStore& store, std::uint32_t offset, const std::uint8_t* in) {
  for (std::uint32_t half = 0; half < 2; ++half) {
    Page* p = store.change(offset + half * static_cast<std::uint32_t>(kPageSize));
    std::memcpy(p->data(), in + half * kPageSize, kPageSize);
  }
}

}  // namespace

// Trailing blanks go first, so a blank-padded directory key normalizes to itself trimmed. The name
// must then be 1 to kTagNameLength letters, digits or underscores, with lower case folded to
// upper, not starting with a digit. For example "cust_id  " gives "CUST_ID", while "2nd" and "a-b"
// give "".
std::string normalTagName(std::string_view name) {
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  if (name.empty() || name.size() > kTagNameLength) return {};
  std::string s;
  for (char c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return {};
    s += c;
  }
  if (s[0] >= '0' && s[0] <= '9') return {};
  return s;
}

// directory_ refers to *store_, which is built first because store_ is declared first. The
// directory's tree is rooted at offset 0, with blank-filled keys of tag-name length.
CdxFile::CdxFile(std::unique_ptr<File> file, const IndexOptions& options)
    : store_(std::make_unique<PageStore>(std::move(file), options)),
      directory_(std::make_unique<BTree>(*store_, 0, kTagNameLength, ' ', "tag directory")) {}

CdxFile::~CdxFile() = default;

const std::string& CdxFile::name() const { return store_->fileName(); }
const IndexOptions& CdxFile::options() const { return store_->options(); }

Result<std::unique_ptr<CdxFile>> CdxFile::open(std::unique_ptr<File> file,
                                               const IndexOptions& options) {
  std::unique_ptr<CdxFile> cdx(new CdxFile(std::move(file), options));
  DBE_RETURN_IF_ERROR(cdx->load());
  return cdx;
}

// Refuses any file that is not empty. It writes the header and the directory's empty root leaf in
// one write at offset 0, then opens the file like any other, so load() checks the new header.
Result<std::unique_ptr<CdxFile>> CdxFile::create(std::unique_ptr<File> file,
                                                 const IndexOptions& options) {
  Result<std::uint64_t> size = file->size();
  if (!size.isOk()) return size.status();
  if (*size != 0) {
    return Status::invalidArgument(
        "a new index needs an empty file, this one has " + std::to_string(*size) + " bytes",
        file->name());
  }
  TagHeader h;
  h.root = kDirectoryRoot;
  h.freeList = 0;
  h.keyLength = kTagNameLength;
  // Unlike the tag headers addTag writes, the file header carries the directory bit.
  h.options = kOptCompact | kOptCompound | kOptDirectory;
  std::array<std::uint8_t, kHeaderSize + kPageSize> bytes{};
  encodeTagHeader(h, bytes.data());
  Page leaf;
  encodeLeaf(EntryView{nullptr, nullptr, 0, kTagNameLength},
             {nodeAttributes(true, true), 0, kNoPage, kNoPage}, ' ', &leaf);
  std::memcpy(bytes.data() + kHeaderSize, leaf.data(), kPageSize);
  DBE_RETURN_IF_ERROR(file->write(0, std::as_bytes(std::span(bytes))));
  return open(std::move(file), options);
}

// where prefixes the damage messages of the later steps. Only kCorruption from the read is
// rewritten; I/O errors pass through as they are. The unique and FOR flags come from the option
// bits, and the rest of TagInfo straight from the decoded header.
Status CdxFile::readTagHeader(const std::string& name, std::uint32_t offset, TagInfo* out) {
  const std::string where = "tag " + name + ": header at " + hexOffset(offset) + ": ";
  if (!isNodeOffset(offset)) {
    return Status::corruption(this->name(), "tag directory: tag " + name + ": header offset " +
                                                hexOffset(offset) + " is not a page offset");
  }
  std::array<std::uint8_t, kHeaderSize> bytes{};
  if (Status s = readHeaderBytes(*store_, offset, bytes.data()); !s.isOk()) {
    if (s.code() != Status::Code::kCorruption) return s;
    return Status::corruption(this->name(), where + "lies beyond the end of the file");
  }
  TagHeader h;
  std::string fault;
  if (!decodeTagHeader(bytes.data(), &h, &fault)) {
    return Status::corruption(this->name(), where + fault);
  }
  TagInfo info;
  info.name = name;
  info.headerOffset = offset;
  info.keyLength = h.keyLength;
  info.options = h.options;
  info.unique = (h.options & kOptUnique) != 0;
  info.hasFor = (h.options & kOptFor) != 0;
  info.descending = h.descending;
  info.keyExpression = std::move(h.keyExpression);
  info.forExpression = std::move(h.forExpression);
  info.collation = std::move(h.collation);
  *out = std::move(info);
  return Status::ok();
}

Status CdxFile::load() {
  // The read scope lives to the end of load(), covering the header and the whole directory walk.
  ReadScope scope(*store_);
  DBE_RETURN_IF_ERROR(scope.status());

  std::array<std::uint8_t, kHeaderSize> bytes{};
  if (Status s = readHeaderBytes(*store_, 0, bytes.data()); !s.isOk()) {
    if (s.code() != Status::Code::kCorruption) return s;
    return Status::corruption(name(), "the file is shorter than its 1024-byte header");
  }
  TagHeader h;
  std::string fault;
  if (!decodeTagHeader(bytes.data(), &h, &fault)) {
    return Status::corruption(name(), "file header: " + fault);
  }
  // Either the compound or the directory bit is enough, but the key length must be that of a tag
  // name.
  if ((h.options & (kOptCompound | kOptDirectory)) == 0 || h.keyLength != kTagNameLength) {
    return Status::notSupported(name(), "not a compound index (options " + hexOffset(h.options) +
                                            ", key length " + std::to_string(h.keyLength) + ")");
  }

  // Every directory entry, in order: one descent per leaf. Each descent must land strictly
  // after the entry the last one ended on (a tree whose keys are out of order could lead back),
  // and there cannot be more leaves than the file has pages.
  Result<std::uint64_t> fileSize = store_->file().size();
  if (!fileSize.isOk()) return fileSize.status();
  const std::uint64_t maxLeaves = *fileSize / kPageSize;
  std::vector<TagInfo> tags;
  Descent d;
  std::string last;
  std::uint32_t lastRecno = 0;
  Probe probe = Probe::everything();
  // Probe::everything() lands on the first entry. Later probes ask for the first pair above the
  // last one read, so each pass reads the rest of one leaf from d.position. A position at or past
  // the leaf's size ends the walk.
  for (std::uint64_t leaves = 0;; ++leaves) {
    if (leaves > maxLeaves) {
      return Status::corruption(name(), "tag directory: the walk passes more leaves than the " +
                                            std::to_string(maxLeaves) + " pages of the file");
    }
    DBE_RETURN_IF_ERROR(directory_->descend(probe, &d));
    if (d.position >= d.leaf.size()) break;
    if (leaves > 0 && compareEntries(d.leaf.keyData(d.position), d.leaf.recno(d.position),
                                     last.data(), lastRecno, kTagNameLength) <= 0) {
      return Status::corruption(name(), "tag directory: leaf at " + hexOffset(d.leafOffset) +
                                            ": keys out of order (the walk leads back to key " +
                                            std::to_string(d.position) + ")");
    }
    // Each entry's record number is its tag's header offset; the blanks padding its name are
    // trimmed before the header is read.
    for (std::size_t i = d.position; i < d.leaf.size(); ++i) {
      std::string_view key = d.leaf.key(i);
      while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
      TagInfo info;
      DBE_RETURN_IF_ERROR(readTagHeader(std::string(key), d.leaf.recno(i), &info));
      tags.push_back(std::move(info));
    }
    last.assign(d.leaf.lastKey());
    lastRecno = d.leaf.lastRecno();
    probe = Probe::above(last, lastRecno);
  }
  // tags_ is replaced only after the whole walk succeeds.
  tags_ = std::move(tags);
  return Status::ok();
}

// An empty normalized key matches no tag, so a name that cannot be a tag's gives kNotFound. A Tag
// is made once per name and owned by open_. Later calls with the same type return the same
// pointer, which stays valid until deleteTag removes that tag or the CdxFile is destroyed.
Result<Tag*> CdxFile::tag(std::string_view tagName, KeyType type) {
  const std::string key = normalTagName(tagName);
  const auto info = std::find_if(tags_.begin(), tags_.end(),
                                 [&](const TagInfo& t) { return !key.empty() && t.name == key; });
  if (info == tags_.end()) {
    return Status::notFound(name(), "no tag " + std::string(tagName) + " in the index");
  }
  if (auto it = open_.find(key); it != open_.end()) {
    if (it->second->keyType() != type) {
      return Status::invalidArgument("tag " + key + " is in use with " +
                                         keyTypeName(it->second->keyType()) + " keys, not " +
                                         keyTypeName(type),
                                     name());
    }
    return it->second.get();
  }
  // A fixedKeyLength of zero puts no length on the tag; otherwise it must equal the length stored
  // in the tag header.
  const std::size_t fixed = fixedKeyLength(type);
  if (fixed != 0 && fixed != info->keyLength) {
    return Status::invalidArgument("tag " + key + " has keys of " +
                                       std::to_string(info->keyLength) + " bytes, not " +
                                       keyTypeName(type) + " keys",
                                   name());
  }
  auto t = std::unique_ptr<Tag>(new Tag(*store_, *info, type));
  Tag* raw = t.get();
  open_.emplace(key, std::move(t));
  return raw;
}

// An open write scope is refused first, shared or not; outside one, only unshared use may go on.
Status CdxFile::needExclusive(const char* what) const {
  if (store_->inWriteScope()) {
    return Status::invalidArgument(std::string(what) + " cannot be part of an index update",
                                   name());
  }
  if (!store_->options().shared) return Status::ok();
  return Status::invalidArgument(std::string(what) + " needs exclusive use of the index", name());
}

// Every check runs before sortEntries and before the write scope opens, so a refused spec leaves
// the file untouched.
Result<Tag*> CdxFile::addTag(const TagSpec& spec, const KeyList& entries) {
  DBE_RETURN_IF_ERROR(needExclusive("creating a tag"));
  const std::string tagName = normalTagName(spec.name);
  if (tagName.empty()) {
    return Status::invalidArgument("\"" + spec.name +
                                       "\" is not a tag name (1 to 10 letters, "
                                       "digits or underscores, not starting with a digit)",
                                   name());
  }
  const std::string label = "tag " + tagName;
  for (const TagInfo& t : tags_) {
    if (t.name == tagName) return Status::invalidArgument(label + " already exists", name());
  }
  const std::size_t fixed = fixedKeyLength(spec.keyType);
  if (spec.keyLength < 1 || spec.keyLength > kMaxKeyLength ||
      (fixed != 0 && spec.keyLength != fixed)) {
    return Status::invalidArgument(label + ": a " + keyTypeName(spec.keyType) + " key cannot be " +
                                       std::to_string(spec.keyLength) + " bytes long",
                                   name());
  }
  if (entries.keyType() != spec.keyType || entries.keyLength() != spec.keyLength) {
    return Status::invalidArgument(label + ": the keys given are not " + keyTypeName(spec.keyType) +
                                       " keys of " + std::to_string(spec.keyLength) + " bytes",
                                   name());
  }
  const auto hasNul = [](const std::string& s) { return s.find('\0') != std::string::npos; };
  // The pool must hold both texts plus two more bytes, and neither text may contain a NUL.
  if (spec.keyExpression.empty() || hasNul(spec.keyExpression) || hasNul(spec.forExpression) ||
      spec.keyExpression.size() + spec.forExpression.size() + 2 > kExpressionPoolSize) {
    return Status::invalidArgument(label +
                                       ": the key and FOR expressions must be non-empty "
                                       "texts that fit together in 510 bytes",
                                   name());
  }

  EntryBuffer sorted;
  DBE_RETURN_IF_ERROR(sortEntries(entries.view(), spec.unique, label, &sorted));

  // The header, the tag's tree and the directory entry are written under one scope and committed
  // together; tags_ and open_ change only once the commit succeeds.
  WriteScope scope(*store_);
  DBE_RETURN_IF_ERROR(scope.status());
  Result<std::uint32_t> at = store_->allocateHeader();
  if (!at.isOk()) return at.status();
  TagHeader h;
  h.keyLength = static_cast<std::uint16_t>(spec.keyLength);
  h.options =
      static_cast<std::uint8_t>(kOptCompact | kOptCompound | (spec.unique ? kOptUnique : 0) |
                                (spec.forExpression.empty() ? 0 : kOptFor));
  h.freeList = 0;
  h.descending = spec.descending;
  h.keyExpression = spec.keyExpression;
  h.forExpression = spec.forExpression;
  std::array<std::uint8_t, kHeaderSize> bytes{};
  encodeTagHeader(h, bytes.data());
  writeHeaderBytes(*store_, *at, bytes.data());

  BTree tree(*store_, *at, spec.keyLength, fillByte(spec.keyType), label);
  DBE_RETURN_IF_ERROR(tree.build(sorted.view()));
  bool added = false;
  // The directory maps the padded name to the header offset. The name was checked against tags_
  // above, and added is not looked at.
  DBE_RETURN_IF_ERROR(directory_->insert(paddedTagName(tagName), *at, /*unique=*/false, &added));
  DBE_RETURN_IF_ERROR(scope.commit());

  TagInfo info;
  info.name = tagName;
  info.headerOffset = *at;
  info.keyLength = h.keyLength;
  info.options = h.options;
  info.unique = spec.unique;
  info.hasFor = !spec.forExpression.empty();
  info.descending = spec.descending;
  info.keyExpression = spec.keyExpression;
  info.forExpression = spec.forExpression;
  // Allowed name characters all sort above the blank, so this order of unpadded names agrees with
  // the byte order of the blank-padded directory keys that load() reads.
  const auto pos =
      std::lower_bound(tags_.begin(), tags_.end(), tagName,
                       [](const TagInfo& t, const std::string& n) { return t.name < n; });
  tags_.insert(pos, info);
  auto t = std::unique_ptr<Tag>(new Tag(*store_, std::move(info), spec.keyType));
  Tag* raw = t.get();
  open_[tagName] = std::move(t);
  return raw;
}

// Frees the tree's nodes, then both header pages, then removes the directory entry, all in one
// scope; the Tag in open_ is destroyed only after the commit succeeds. A damaged tree frees no
// nodes, since releaseNodes swallows kCorruption, yet the tag is still removed.
Status CdxFile::deleteTag(std::string_view tagName) {
  DBE_RETURN_IF_ERROR(needExclusive("deleting a tag"));
  const std::string key = normalTagName(tagName);
  const auto info = std::find_if(tags_.begin(), tags_.end(),
                                 [&](const TagInfo& t) { return !key.empty() && t.name == key; });
  if (info == tags_.end()) {
    return Status::notFound(name(), "no tag " + std::string(tagName) + " in the index");
  }
  WriteScope scope(*store_);
  DBE_RETURN_IF_ERROR(scope.status());
  // The fill byte only matters for reading keys, not for finding the nodes to free.
  BTree tree(*store_, info->headerOffset, info->keyLength, ' ', "tag " + key);
  DBE_RETURN_IF_ERROR(tree.releaseNodes());
  DBE_RETURN_IF_ERROR(store_->release(info->headerOffset));
  DBE_RETURN_IF_ERROR(store_->release(info->headerOffset + static_cast<std::uint32_t>(kPageSize)));
  DBE_RETURN_IF_ERROR(directory_->erase(paddedTagName(key), info->headerOffset));
  DBE_RETURN_IF_ERROR(scope.commit());
  tags_.erase(info);
  open_.erase(key);
  return Status::ok();
}

// beginWrite opens the scope. A failure is kept in status_, which makes the destructor do nothing
// and commit() return it.
IndexUpdate::IndexUpdate(CdxFile& file) : store_(file.store_.get()), status_(store_->beginWrite()) {
  if (status_.isOk() && store_->inGroup()) {
    // Groups do not nest: end the inner scope just opened and refuse.
    (void)store_->commit();
    status_ = Status::invalidArgument("an index update is already open", file.name());
  }
}

IndexUpdate::~IndexUpdate() {
  if (status_.isOk() && !done_) store_->abort();
}

// done_ is set before the store commits, so a failed commit is not followed by an abort in the
// destructor, and a second commit() returns ok without writing.
Status IndexUpdate::commit() {
  if (!status_.isOk()) return status_;
  if (done_) return Status::ok();
  done_ = true;
  return store_->commit();
}

// When the read scope cannot be taken, its status is returned instead of a counter.
Result<std::uint32_t> CdxFile::updateCounter() {
  ReadScope scope(*store_);
  DBE_RETURN_IF_ERROR(scope.status());
  return store_->updateCounter();
}

}  // namespace dbe::cdx
