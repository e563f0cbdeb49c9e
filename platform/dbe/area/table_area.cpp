/*
 * Manages one open table as a work area: a record buffer with its position (record number, BOF,
 * EOF, found), an optional controlling index tag with a scope, a filter, and the index upkeep that
 * follows each change. Moves go through tagMove when a tag cursor is set and through naturalMove
 * otherwise. Both read each candidate into rec_, test it with visible(), and call setEof when they
 * run out of records. Field edits only mark the buffer dirty and keep the on-disk copy in before_.
 * flush() writes the record and then its keys, and every move, lock, unlock, commit and close
 * calls it first. Index builds and checks all gather their keys with collectKeys, which scans the
 * table.
 */
#include "table_area.h"

#include <algorithm>
#include <cctype>

#include "dbe/area/host_names.h"
#include "dbe/cdx/verifier.h"

namespace dbe {

namespace {

// Returns an uppercase copy one byte at a time. The unsigned char cast keeps toupper defined for
// bytes above 127. Aliases and new tag names are stored in this form.
std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// True when key starts with prefix, so "SMI" matches "SMITH". An empty prefix matches every key.
// Seeks and the bottom scope limit use this for partial-key matches.
bool beginsWith(std::string_view key, std::string_view prefix) {
  return key.size() >= prefix.size() && key.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

// Opens the table (exclusive unless shared) and wraps it in an area. If the header flags a
// structural index, that index is opened as well. The area then ends on the first visible record.
// On any failure the status is returned and the unique_ptr destroys the partly built area, whose
// destructor calls close().
Result<std::unique_ptr<TableArea>> TableArea::open(FileSystem* fs,
                                                   const std::filesystem::path& path,
                                                   const std::string& alias, bool shared,
                                                   bool readOnly) {
  dbf::OpenOptions opt;
  opt.exclusive = !shared;
  opt.readOnly = readOnly;
  auto table = dbf::Table::open(fs, path, opt);
  if (!table.isOk()) return table.status();
  std::unique_ptr<TableArea> area(
      new TableArea(fs, std::move(table).value(), alias, shared, readOnly));
  if (area->table_->hasStructuralIndex()) {
    // The header's index path goes through resolveHostCase before the existence test, so the test
    // and the open both use the resolved name.
    auto resolved = resolveHostCase(area->table_->structuralIndexPath());
    if (!resolved.isOk()) return resolved.status();
    const std::filesystem::path cdx = resolved.value();
    if (fs->exists(cdx)) {
      DBE_RETURN_IF_ERROR(area->orderListAdd(cdx));
    } else {
      // The flag says there is a structural index, but its file is gone: another program
      // would find the table's indexes missing too. Reading is safe; changes would leave the
      // index (once restored) out of date, so they are refused.
      return Status::notFound(cdx.string(), "the table's structural index file is missing",
                              "open");
    }
  }
  // No order is set yet, so this is a natural-order GO TOP: the first visible record, or EOF in an
  // empty table.
  DBE_RETURN_IF_ERROR(area->goTop());
  return area;
}

// The contexts keep table_.get() and the addresses of rec_ and before_, so table_ must be built
// before them. ctx_ and afterCtx_ both look at rec_, and beforeCtx_ looks at before_. updateKeys
// and insertKeys point the before/after contexts elsewhere for a while and then restore these
// targets.
TableArea::TableArea(FileSystem* fs, std::unique_ptr<dbf::Table> table, std::string alias,
                     bool shared, bool readOnly)
    : fs_(fs),
      table_(std::move(table)),
      alias_(upper(alias)),
      shared_(shared),
      readOnly_(readOnly),
      rec_(table_->newRecord()),
      before_(table_->newRecord()),
      ctx_(table_.get(), &rec_, alias_),
      beforeCtx_(table_.get(), &before_, alias_),
      afterCtx_(table_.get(), &rec_, alias_) {}

// Closing flushes any pending change, but the status is thrown away here. Callers who need the
// error call close() first.
TableArea::~TableArea() { (void)close(); }

void TableArea::setAlias(std::string a) {
  // Each of the three record contexts is told the new alias, so they all keep using the same
  // uppercase name.
  alias_ = upper(a);
  ctx_.setAlias(alias_);
  beforeCtx_.setAlias(alias_);
  afterCtx_.setAlias(alias_);
}

// Read from the engine-wide settings on every test, so a change there applies from the next move
// on.
bool TableArea::hideDeleted() const { return engineSettings().hideDeleted; }

// ---- indexes ----

Status TableArea::orderListAdd(const std::filesystem::path& cdx) {
  // table_ is null after close(), so this catches use of a closed area. The file opens with the
  // area's own shared and read-only modes.
  if (!table_) return Status::invalidArgument("work area is closed");
  auto resolved = resolveHostCase(cdx);
  if (!resolved.isOk()) return resolved.status();
  return indexes_.add(fs_, resolved.value(), shared_, readOnly_, ctx_, table_->schema());
}

Status TableArea::setOrder(const std::string& tag) {
  // Pending edits are written first. Then the cursor, the order and the scope are all dropped, so
  // an empty tag name leaves natural order with no scope.
  DBE_RETURN_IF_ERROR(flush());
  cursor_.reset();
  order_ = nullptr;
  clearScope();
  if (tag.empty()) return Status::ok();
  AreaTag* t = indexes_.find(tag);
  if (t == nullptr) {
    return Status::notFound(table_->name(), "no open index holds the tag " + upper(tag),
                            "set order");
  }
  // A tag that is listed but could not be loaded has no tag object. It is refused with the problem
  // recorded when it was opened.
  if (t->tag == nullptr) {
    return Status::notSupported(t->file->name(), "tag " + t->name + ": " + t->problem);
  }
  order_ = t;
  cursor_ = std::make_unique<cdx::Cursor>(*t->tag);
  // Marks the new cursor as not yet placed, so syncCursor seeks the current record's key and
  // record number in the new tag. At EOF this is put off until the next move.
  cursorOnRecord_ = false;
  if (!eof_) return syncCursor();
  return Status::ok();
}

std::vector<std::string> TableArea::tagNames() const {
  std::vector<std::string> names;
  // The names follow the order in which indexes_.tags() lists them.
  for (const auto& t : const_cast<AreaIndexes&>(indexes_).tags()) names.push_back(t.name);
  return names;
}

// Sets the key length for a new tag. A text of known length uses that length, for example a
// 30-wide field gives 30. Other typed keys use the fixed length of their key type. A text whose
// length only a record can tell, including kAny, falls to the evaluation below.
Status TableArea::fixKeyLength(const std::string& keyExpr, std::size_t* length) {
  auto e = expr::compile(keyExpr, ctx_);
  if (!e.isOk()) return e.status();
  if (e->type().type == expr::Type::kText && e->type().length != expr::kVariableLength) {
    *length = static_cast<std::size_t>(e->type().length);
    return Status::ok();
  }
  if (e->type().type != expr::Type::kText && e->type().type != expr::Type::kAny) {
    *length = cdx::fixedKeyLength(keyTypeOf(e.value(), table_->schema()));
    return Status::ok();
  }
  // A text whose length only a record can tell (TRIM(NAME)): the first record's, as the other
  // engines do, or a blank record's in an empty table.
  DBE_RETURN_IF_ERROR(goTop());
  expr::ValueView v;
  DBE_RETURN_IF_ERROR(e->evaluate(ctx_, &v));
  if (v.type != expr::Type::kText) {
    return Status::invalidArgument("index key '" + keyExpr + "' gives no text on the first record");
  }
  *length = std::clamp<std::size_t>(v.text.size(), 1, 240);
  return Status::ok();
}

// Builds a tag's full key list by reading every record by number into its own buffer and context,
// so rec_ and the area's position stay untouched. Deleted records are included unless the tag's
// FOR condition excludes them. Entries are added in record-number order.
Status TableArea::collectKeys(AreaTag& tag, cdx::KeyList* out) {
  // The current record's unsaved edits must reach the file first, because the scan reads records
  // from the file, not from rec_.
  DBE_RETURN_IF_ERROR(flush());
  // The count is re-read from the file, so records other stations have appended are included.
  auto count = table_->refreshRecordCount();
  if (!count.isOk()) return count.status();
  out->reserve(count.value());
  dbf::Record r = table_->newRecord();
  AreaRecordContext ctx(table_.get(), &r, alias_);
  // Keys that are a field's bytes (UPPER(NAME)) are mapped straight into the list.
  const std::optional<DirectKey> direct = tag.directKey(table_->schema());
  std::string key;
  for (std::uint32_t n = 1; n <= count.value(); ++n) {
    DBE_RETURN_IF_ERROR(table_->read(n, &r));
    if (tag.forCond) {
      bool in = true;
      DBE_RETURN_IF_ERROR(tag.qualifies(ctx, &in));
      if (!in) continue;
    }
    // A direct key may decline a given record. That record then goes through the compiled key
    // expression below.
    if (direct && direct->applies(r)) {
      direct->write(r, out->keyLength(), out->addInPlace(n));
      continue;
    }
    DBE_RETURN_IF_ERROR(tag.keyOf(ctx, &key));
    DBE_RETURN_IF_ERROR(out->add(key, n));
  }
  return Status::ok();
}

// Adds a tag to the table's structural index. It needs write access and exclusive use. The .cdx is
// opened if it is not open yet, or created if it is missing, and a first tag also sets the header
// flag.
Status TableArea::createTag(const std::string& name, const std::string& keyExpr,
                            const std::string& forExpr, bool unique, bool descending) {
  DBE_RETURN_IF_ERROR(requireWritable("create a tag"));
  if (shared_) {
    return Status::invalidArgument("creating a tag needs the table opened exclusively",
                                   table_->name());
  }
  DBE_RETURN_IF_ERROR(flush());
  auto resolved = resolveHostCase(table_->structuralIndexPath());
  if (!resolved.isOk()) return resolved.status();
  const std::filesystem::path cdxPath = resolved.value();
  // The first tag of a table without a structural index creates the .cdx, and only once the tag
  // is in it does the table's header get the flag (a flag without its file would make the
  // table unusable for every station). A .cdx the table does not claim is nobody's to reuse:
  // its tags were not maintained.
  const bool firstTag = !table_->hasStructuralIndex();
  if (firstTag && fs_->exists(cdxPath)) {
    return Status::invalidArgument("the table has no structural index, but " +
                                       cdxPath.filename().string() +
                                       " exists; remove that file to index the table",
                                   table_->name());
  }
  // The structural file may already be open (opened at open() time or through orderListAdd). Only
  // when it is not open is it opened or created here.
  if (indexes_.empty() || !indexes_.isOpen(cdxPath)) {
    if (fs_->exists(cdxPath)) {
      DBE_RETURN_IF_ERROR(orderListAdd(cdxPath));
    } else {
      DBE_RETURN_IF_ERROR(indexes_.createFile(fs_, cdxPath, ctx_, table_->schema()));
    }
  }
  Status s = addTagTo(indexes_.fileAt(cdxPath), name, keyExpr, forExpr, unique, descending);
  // The header flag is set only once the tag is in the file, and only for a first tag.
  if (s.isOk() && firstTag) s = table_->setStructuralIndex(true);
  if (!s.isOk() && firstTag) {
    // Nothing of the attempt stays: the new file goes again, the table keeps no flag.
    order_ = nullptr;
    cursor_.reset();
    // closeAll closes every open index file of the area, so other files added to the order list
    // are closed as well.
    indexes_.closeAll();
    (void)fs_->remove(cdxPath);
  }
  return s;
}

// Checks every expression before touching the file. The key is compiled for its type, the length
// comes from fixKeyLength (which moves the area to the top), and the FOR text must compile as
// logical. Keys are then gathered in bulk and the tag is written to the file. Finally the file's
// tags are reloaded and the previous order is selected again.
Status TableArea::addTagTo(cdx::CdxFile* file, const std::string& name,
                           const std::string& keyExpr, const std::string& forExpr, bool unique,
                           bool descending) {
  if (file == nullptr) {
    return Status::invalidArgument("the structural index is not open", table_->name());
  }

  cdx::TagSpec spec;
  spec.name = upper(name);
  spec.keyExpression = keyExpr;
  spec.forExpression = forExpr;
  spec.unique = unique;
  spec.descending = descending;
  {
    auto e = expr::compile(keyExpr, ctx_);
    if (!e.isOk()) return e.status();
    spec.keyType = keyTypeOf(e.value(), table_->schema());
  }
  DBE_RETURN_IF_ERROR(fixKeyLength(keyExpr, &spec.keyLength));
  if (!forExpr.empty()) {
    expr::CompileOptions copt;
    copt.requireLogical = true;
    auto f = expr::compile(forExpr, ctx_, copt);
    if (!f.isOk()) return f.status();
  }
  // Compute the keys with a temporary tag description.
  AreaTag tmp;
  tmp.name = spec.name;
  tmp.keyType = spec.keyType;
  tmp.keyLength = spec.keyLength;
  // value() is taken unchecked because the same text compiled without error against the same
  // context a few lines above.
  tmp.key = expr::compile(keyExpr, ctx_).value();
  if (!forExpr.empty()) tmp.forCond = expr::compile(forExpr, ctx_).value();
  cdx::KeyList keys(spec.keyType, spec.keyLength);
  DBE_RETURN_IF_ERROR(collectKeys(tmp, &keys));
  // The order is kept by name, not by pointer, and is selected again by setOrder after the reload.
  const std::string keep = orderName();
  order_ = nullptr;
  cursor_.reset();
  auto added = file->addTag(spec, keys);
  if (!added.isOk()) return added.status();
  DBE_RETURN_IF_ERROR(indexes_.reload(file, ctx_, table_->schema()));
  if (!keep.empty()) DBE_RETURN_IF_ERROR(setOrder(keep));
  return Status::ok();
}

// Every index file is written anew beside the old one (each tag with the same name,
// expressions and options, built in bulk from the records) and then renamed over it. Nothing of
// the old file's trees or free list is reused, so an index damaged by a station that died in
// the middle of an update comes back whole; a failure before the rename leaves the old file.
Status TableArea::reindex() {
  // Every tag must be loaded before any file is touched. Otherwise a tag could not be rebuilt from
  // its description.
  DBE_RETURN_IF_ERROR(requireWritable("reindex"));
  if (shared_) {
    return Status::invalidArgument("reindexing needs the table opened exclusively",
                                   table_->name());
  }
  DBE_RETURN_IF_ERROR(flush());
  for (AreaTag& t : indexes_.tags()) {
    if (t.tag == nullptr) {
      return Status::notSupported(t.file->name(), "tag " + t.name + ": " + t.problem);
    }
  }
  const std::string keep = orderName();
  order_ = nullptr;
  cursor_.reset();
  const std::vector<std::filesystem::path> paths = indexes_.paths();
  std::vector<std::filesystem::path> fresh;
  // Removes every temporary file made so far and hands the status back, so each early return
  // leaves the old index files in place.
  auto dropFresh = [&](Status s) {
    for (const auto& p : fresh) (void)fs_->remove(p);
    return s;
  };
  for (const std::filesystem::path& path : paths) {
    cdx::CdxFile* old = indexes_.fileAt(path);
    std::filesystem::path temp = path;
    // For example, ORDERS.CDX is rebuilt as ORDERS.CDX.rebuild, and a file of that name left from
    // before is overwritten.
    temp += ".rebuild";
    auto file = fs_->create(temp, ShareMode::kExclusive, /*overwrite=*/true);
    if (!file.isOk()) return dropFresh(file.status());
    fresh.push_back(temp);
    cdx::IndexOptions opt;
    opt.shared = false;
    auto built = cdx::CdxFile::create(std::move(file).value(), opt);
    if (!built.isOk()) return dropFresh(built.status());
    // Only the tags of the file being rebuilt are copied. Each keeps its name, expressions, type,
    // length, uniqueness and direction.
    for (AreaTag& t : indexes_.tags()) {
      if (t.file != old) continue;
      const cdx::TagInfo& info = t.tag->info();
      cdx::TagSpec spec;
      spec.name = info.name;
      spec.keyType = t.keyType;
      spec.keyLength = t.keyLength;
      spec.keyExpression = info.keyExpression;
      spec.forExpression = info.forExpression;
      spec.unique = info.unique;
      spec.descending = info.descending;
      cdx::KeyList keys(t.keyType, t.keyLength);
      if (Status s = collectKeys(t, &keys); !s.isOk()) return dropFresh(s);
      if (auto added = (*built)->addTag(spec, keys); !added.isOk()) {
        return dropFresh(added.status());
      }
    }
    // Releases the built index so the temporary file can be opened again exclusively and synced.
    built->reset();
    // On disk before it replaces the old file.
    auto again = fs_->open(temp, OpenAccess::kReadWrite, ShareMode::kExclusive);
    if (!again.isOk()) return dropFresh(again.status());
    if (Status s = (*again)->sync(); !s.isOk()) return dropFresh(s);
  }
  indexes_.closeAll();
  Status result = Status::ok();
  // Every rename and reopen is tried even after one fails, and only the first error is kept.
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (Status s = fs_->rename(fresh[i], paths[i]); !s.isOk() && result.isOk()) result = s;
    if (Status s = indexes_.add(fs_, paths[i], shared_, readOnly_, ctx_, table_->schema());
        !s.isOk() && result.isOk()) {
      result = s;
    }
  }
  if (!result.isOk()) return dropFresh(result);
  if (!keep.empty()) DBE_RETURN_IF_ERROR(setOrder(keep));
  // The area ends at the top of the restored order, or of natural order if none was set.
  return goTop();
}

// Checks each open index file against keys rebuilt from the records. Files are taken in the order
// their tags first appear. Tags that could not be loaded become a fault line and are skipped. A
// file the verifier cannot read becomes one fault line, and the check moves on to the next file.
// The status itself fails only when flushing or gathering keys fails.
Status TableArea::verifyIndexes(std::vector<std::string>* faults) {
  DBE_RETURN_IF_ERROR(flush());
  std::vector<cdx::CdxFile*> files;
  for (AreaTag& t : indexes_.tags()) {
    if (std::find(files.begin(), files.end(), t.file) == files.end()) files.push_back(t.file);
  }
  // Each key list sits in its own heap block, so the pointers stored in opt.expected stay valid as
  // the vector grows.
  std::vector<std::unique_ptr<cdx::KeyList>> lists;
  for (cdx::CdxFile* file : files) {
    cdx::VerifyOptions opt;
    for (AreaTag& t : indexes_.tags()) {
      if (t.file != file) continue;
      if (!t.problem.empty()) {
        faults->push_back("tag " + t.name + ": cannot be checked: " + t.problem);
        continue;
      }
      opt.keyTypes[t.name] = t.keyType;
      lists.push_back(std::make_unique<cdx::KeyList>(t.keyType, t.keyLength));
      DBE_RETURN_IF_ERROR(collectKeys(t, lists.back().get()));
      opt.expected[t.name] = lists.back().get();
    }
    auto r = cdx::verifyIndex(*file, opt);
    if (!r.isOk()) {
      faults->push_back(r.status().toString());
      continue;
    }
    for (auto& line : r.value()) faults->push_back(file->name() + ": " + line);
  }
  return Status::ok();
}

// ---- scope and filter ----

Status TableArea::setScope(const rt::Value& top, const rt::Value& bottom) {
  // A nil bound leaves that side open. Each bound is turned into the tag's key bytes by
  // seekKeyFor. The current position is not checked: the scope applies from the next move, and
  // setOrder clears it.
  if (order_ == nullptr) {
    return Status::invalidArgument("a scope needs a controlling tag", table_->name());
  }
  hasTop_ = !top.isNil();
  hasBottom_ = !bottom.isNil();
  if (hasTop_) DBE_RETURN_IF_ERROR(seekKeyFor(*order_, top, &scopeTop_));
  if (hasBottom_) DBE_RETURN_IF_ERROR(seekKeyFor(*order_, bottom, &scopeBottom_));
  return Status::ok();
}

void TableArea::clearScope() {
  hasTop_ = hasBottom_ = false;
  scopeTop_.clear();
  scopeBottom_.clear();
}

// Compares only the key's first limit.size() bytes, so a limit acts as a prefix. In ascending
// order with top "SM", "SMALL" is in and "SAL" is out. With bottom "SM", "SMZ" is in and "SN" is
// out. In a descending tag the top is the high end, so the two tests swap. With no order every key
// is in scope.
Status TableArea::inScope(std::string_view key, bool* out) const {
  *out = true;
  if (order_ == nullptr) return Status::ok();
  const bool desc = order_->tag->info().descending;
  auto below = [&](std::string_view limit) {  // key before the limit in ascending byte order
    return key.substr(0, limit.size()) < limit;
  };
  auto above = [&](std::string_view limit) {
    return key.substr(0, limit.size()) > limit;
  };
  if (!desc) {
    if (hasTop_ && below(scopeTop_)) *out = false;
    if (hasBottom_ && above(scopeBottom_)) *out = false;
  } else {
    if (hasTop_ && above(scopeTop_)) *out = false;
    if (hasBottom_ && below(scopeBottom_)) *out = false;
  }
  return Status::ok();
}

// The fields are replaced before any error is returned. When the text compiles, the compiled form
// is used. When it does not compile but a callable block was given, the block is used and no error
// is reported. The filter applies from the next move, not to the current record.
Status TableArea::setFilter(const rt::Value& condition, const std::string& text) {
  filterBlock_ = condition;
  filterText_ = text;
  filterExpr_.reset();
  if (!text.empty()) {
    expr::CompileOptions copt;
    copt.requireLogical = true;
    auto e = expr::compile(text, ctx_, copt);
    if (e.isOk()) {
      filterExpr_ = std::move(e).value();
    } else if (!condition.isCallable()) {
      return e.status();
    }
  } else if (!condition.isCallable()) {
    return Status::invalidArgument("a filter needs a condition or its text");
  }
  return Status::ok();
}

void TableArea::clearFilter() {
  filterBlock_ = rt::Value();
  filterExpr_.reset();
  filterText_.clear();
}

// Deleted records are hidden first when the engine setting asks for it. Next comes the compiled
// filter, or failing that the block. Both judge the record that ctx_ sees, so callers read the
// record before calling this.
Status TableArea::visible(bool* out) {
  *out = true;
  if (hideDeleted() && rec_.isDeleted()) {
    *out = false;
    return Status::ok();
  }
  if (filterExpr_) {
    auto r = filterExpr_->test(ctx_);
    if (!r.isOk()) return r.status();
    *out = r.value();
  } else if (filterBlock_.isCallable()) {
    *out = filterBlock_.call().isTrue();
  }
  return Status::ok();
}

// ---- navigation ----

Status TableArea::readRecord(std::uint32_t recno) {
  DBE_RETURN_IF_ERROR(table_->read(recno, &rec_));
  recno_ = recno;
  eof_ = false;
  // Reading by number does not move the tag cursor, so it is marked as out of step. Callers that
  // reached the record through the cursor set the flag back to true.
  cursorOnRecord_ = false;
  return Status::ok();
}

// EOF stands on a blank phantom record one past the end: with 10 records recno_ becomes 11. bof_
// is left as it was.
void TableArea::setEof(std::uint32_t count) {
  rec_.blank();
  recno_ = count + 1;
  rec_.setRecno(recno_);
  eof_ = true;
}

// Walks record numbers from start in the given direction until a visible record is found. Going
// forward past the end gives EOF. Going back before record 1 settles on the first visible record
// with bof_ set, or at EOF with bof_ set if none is visible. r is unsigned: stepping back from 1
// gives the largest value, which fails r <= n and ends the loop.
Status TableArea::naturalMove(std::uint32_t start, bool forward) {
  auto count = shared_ ? table_->refreshRecordCount() : Result<std::uint32_t>(table_->recordCount());
  if (!count.isOk()) return count.status();
  const std::uint32_t n = count.value();
  std::uint32_t r = start;
  while (r >= 1 && r <= n) {
    DBE_RETURN_IF_ERROR(readRecord(r));
    bool ok = true;
    DBE_RETURN_IF_ERROR(visible(&ok));
    if (ok) return Status::ok();
    r = forward ? r + 1 : r - 1;
  }
  if (forward) {
    setEof(n);
  } else {
    // Before the first visible record: BOF, standing on the first visible one (or EOF).
    const bool wasBof = true;
    DBE_RETURN_IF_ERROR(naturalMove(1, true));
    bof_ = wasBof;
  }
  return Status::ok();
}

// Moves the tag cursor (from its current entry, or from an end when fromEnd) to the next visible
// record in the given direction and reads it.
Status TableArea::tagMove(bool forward, bool fromEnd) {
  // From the top with a top scope, a soft seek of the top limit lands on the first key at or after
  // it.
  if (fromEnd) {
    if (forward) {
      if (hasTop_) {
        auto r = cursor_->seek(scopeTop_, cdx::SeekMode::kSoft);
        if (!r.isOk()) return r.status();
      } else {
        DBE_RETURN_IF_ERROR(cursor_->first());
      }
    } else {
      if (hasBottom_) {
        // The last entry that begins with (or lies before) the bottom limit.
        auto r = cursor_->seek(scopeBottom_, cdx::SeekMode::kSoft);
        if (!r.isOk()) return r.status();
        // For example, with bottom "SM" the seek lands on "SMALL". The walk passes "SMALL" and
        // "SMITH", stops at "SN...", and prev() goes back to "SMITH".
        while (cursor_->onEntry() && beginsWith(cursor_->key(), scopeBottom_)) {
          DBE_RETURN_IF_ERROR(cursor_->next());
        }
        DBE_RETURN_IF_ERROR(cursor_->prev());
      } else {
        DBE_RETURN_IF_ERROR(cursor_->last());
      }
    }
  } else {
    DBE_RETURN_IF_ERROR(forward ? cursor_->next() : cursor_->prev());
  }
  // Keys are in tag order, so the first key out of scope ends the walk: no later one can be in
  // scope. readRecord clears cursorOnRecord_, so it is set again for each candidate.
  for (;;) {
    if (!cursor_->onEntry()) break;
    bool in = true;
    DBE_RETURN_IF_ERROR(inScope(cursor_->key(), &in));
    if (!in) break;
    DBE_RETURN_IF_ERROR(readRecord(cursor_->recno()));
    cursorOnRecord_ = true;
    bool ok = true;
    DBE_RETURN_IF_ERROR(visible(&ok));
    if (ok) return Status::ok();
    DBE_RETURN_IF_ERROR(forward ? cursor_->next() : cursor_->prev());
  }
  auto count = shared_ ? table_->refreshRecordCount() : Result<std::uint32_t>(table_->recordCount());
  if (!count.isOk()) return count.status();
  if (forward) {
    setEof(count.value());
  } else {
    // Running off the front works like natural order: the area settles on the first visible record
    // in scope, or at EOF, and reports BOF.
    DBE_RETURN_IF_ERROR(tagMove(/*forward=*/true, /*fromEnd=*/true));
    bof_ = true;
  }
  return Status::ok();
}

// Puts the tag cursor on the current record's entry by finding its exact key and record number.
// Nothing is done without a cursor, at EOF, or when the cursor is already on the record. Moves by
// record number and flush() call this, so that the next tag step starts from the current record.
Status TableArea::syncCursor() {
  if (!cursor_ || eof_ || cursorOnRecord_) return Status::ok();
  std::string key;
  DBE_RETURN_IF_ERROR(order_->keyOf(ctx_, &key));
  auto r = cursor_->seekEntry(key, recno_);
  if (!r.isOk()) return r.status();
  cursorOnRecord_ = true;
  return Status::ok();
}

// GO TOP in the current order: the first visible record inside the scope, or EOF. found_ and bof_
// are cleared.
Status TableArea::goTop() {
  DBE_RETURN_IF_ERROR(flush());
  bof_ = false;
  found_ = false;
  if (cursor_) return tagMove(true, true);
  return naturalMove(1, true);
}

Status TableArea::goBottom() {
  DBE_RETURN_IF_ERROR(flush());
  bof_ = false;
  found_ = false;
  if (cursor_) {
    // A backward move from the end sets bof_ when nothing is visible. GO BOTTOM clears it again,
    // here and after naturalMove below.
    DBE_RETURN_IF_ERROR(tagMove(false, true));
    bof_ = false;
    return Status::ok();
  }
  auto count = shared_ ? table_->refreshRecordCount() : Result<std::uint32_t>(table_->recordCount());
  if (!count.isOk()) return count.status();
  // An empty table goes straight to EOF, with recno_ 1.
  if (count.value() == 0) {
    setEof(0);
    return Status::ok();
  }
  DBE_RETURN_IF_ERROR(naturalMove(count.value(), false));
  bof_ = false;
  return Status::ok();
}

// Record numbers outside 1..count (including 0) give EOF. No visibility check is made, so a
// deleted or filtered-out record can still become current. The tag cursor is then placed on it.
Status TableArea::goTo(std::uint32_t recno) {
  DBE_RETURN_IF_ERROR(flush());
  bof_ = false;
  found_ = false;
  auto count = shared_ ? table_->refreshRecordCount() : Result<std::uint32_t>(table_->recordCount());
  if (!count.isOk()) return count.status();
  if (recno < 1 || recno > count.value()) {
    setEof(count.value());
    return Status::ok();
  }
  DBE_RETURN_IF_ERROR(readRecord(recno));
  return syncCursor();
}

// Moves |n| visible records in the current order. Going forward stops at EOF. Going back from EOF
// counts GO BOTTOM as one step, so skip(-3) from EOF on five visible records ends on the third.
// The loop ends as soon as a step reports BOF.
Status TableArea::skip(long n) {
  DBE_RETURN_IF_ERROR(flush());
  bof_ = false;
  if (n == 0) {
    // Re-reads the current record (another station may have changed it).
    if (!eof_) return readRecord(recno_);
    return Status::ok();
  }
  const bool forward = n > 0;
  long steps = forward ? n : -n;
  while (steps-- > 0) {
    if (forward && eof_) return Status::ok();
    if (!forward && eof_) {
      DBE_RETURN_IF_ERROR(goBottom());
      if (eof_) {
        bof_ = true;
        return Status::ok();
      }
      continue;
    }
    if (cursor_) {
      DBE_RETURN_IF_ERROR(syncCursor());
      DBE_RETURN_IF_ERROR(tagMove(forward, false));
    } else {
      // At record 1 going back, the area goes to BOF on the first visible record without reading
      // before record 1.
      if (!forward && recno_ <= 1) {
        DBE_RETURN_IF_ERROR(naturalMove(1, true));
        bof_ = true;
        return Status::ok();
      }
      DBE_RETURN_IF_ERROR(naturalMove(forward ? recno_ + 1 : recno_ - 1, forward));
    }
    if (bof_) return Status::ok();
  }
  return Status::ok();
}

// Soft-seeks the tag, then walks forward past keys that are invisible but still in scope. found_
// means the visible key starts with the sought bytes: with keys ADAMS, SMITH, SMYTHE, seeking
// "SMI" finds SMITH. Seeking "SMO" stops on SMYTHE with found_ false. That record stays current
// under a soft seek, and otherwise the area goes to EOF. The soft default comes from the engine
// settings.
Status TableArea::seek(const rt::Value& key, std::optional<bool> soft, bool last) {
  DBE_RETURN_IF_ERROR(flush());
  bof_ = false;
  found_ = false;
  if (order_ == nullptr || !cursor_) {
    return Status::invalidArgument("seek needs a controlling tag", table_->name());
  }
  std::string k;
  DBE_RETURN_IF_ERROR(seekKeyFor(*order_, key, &k));
  const bool softSeek = soft.value_or(engineSettings().softSeek);
  auto r = cursor_->seek(k, cdx::SeekMode::kSoft);
  if (!r.isOk()) return r.status();
  for (;;) {
    if (!cursor_->onEntry()) break;
    bool in = true;
    DBE_RETURN_IF_ERROR(inScope(cursor_->key(), &in));
    if (!in) break;
    DBE_RETURN_IF_ERROR(readRecord(cursor_->recno()));
    cursorOnRecord_ = true;
    bool ok = true;
    DBE_RETURN_IF_ERROR(visible(&ok));
    if (ok) {
      found_ = beginsWith(cursor_->key(), k);
      if (found_ && last) {
        // The last visible record with the key.
        std::uint32_t lastMatch = recno_;
        for (;;) {
          DBE_RETURN_IF_ERROR(cursor_->next());
          if (!cursor_->onEntry() || !beginsWith(cursor_->key(), k)) break;
          DBE_RETURN_IF_ERROR(readRecord(cursor_->recno()));
          bool v = true;
          DBE_RETURN_IF_ERROR(visible(&v));
          if (v) lastMatch = recno_;
        }
        // The scan left the cursor past the matches. The last visible match is read again and the
        // cursor is placed back on it.
        DBE_RETURN_IF_ERROR(readRecord(lastMatch));
        DBE_RETURN_IF_ERROR(syncCursor());
      }
      if (found_ || softSeek) return Status::ok();
      break;
    }
    DBE_RETURN_IF_ERROR(cursor_->next());
  }
  auto count = shared_ ? table_->refreshRecordCount() : Result<std::uint32_t>(table_->recordCount());
  if (!count.isOk()) return count.status();
  setEof(count.value());
  return Status::ok();
}

// Searches from the top, in the current order, through visible records only, using skip(1). On a
// hit found_ is true and that record is current. A miss leaves found_ false at EOF.
Status TableArea::locate(const std::string& condition) {
  expr::CompileOptions copt;
  copt.requireLogical = true;
  auto e = expr::compile(condition, ctx_, copt);
  if (!e.isOk()) return e.status();
  DBE_RETURN_IF_ERROR(goTop());
  found_ = false;
  while (!eof_) {
    auto r = e->test(ctx_);
    if (!r.isOk()) return r.status();
    if (r.value()) {
      found_ = true;
      return Status::ok();
    }
    DBE_RETURN_IF_ERROR(skip(1));
  }
  return Status::ok();
}

Result<std::uint32_t> TableArea::lastRec() {
  // In shared mode the count is re-read from the file, so it includes other stations' appends.
  if (shared_) return table_->refreshRecordCount();
  return table_->recordCount();
}

// ---- fields ----

int TableArea::fieldCount() const {
  int n = 0;
  // System fields are not counted.
  for (const auto& f : table_->schema().fields()) n += f.isSystem() ? 0 : 1;
  return n;
}

int TableArea::fieldPos(const std::string& name) const {
  const int idx = table_->schema().fieldIndex(name);
  // 1-based position in the schema, or 0 when no field has that name.
  return idx < 0 ? 0 : idx + 1;
}

FieldInfo TableArea::fieldInfo(int pos) const {
  FieldInfo info;
  // A position outside 1..fieldCount returns the default FieldInfo.
  if (pos < 1 || static_cast<std::size_t>(pos) > table_->schema().fieldCount()) return info;
  const dbf::Field& f = table_->schema().field(static_cast<std::size_t>(pos - 1));
  info.name = f.name;
  info.type = f.type;
  info.width = f.length;
  info.decimals = f.decimals;
  return info;
}

Result<rt::Value> TableArea::fieldGet(int pos) {
  if (pos < 1 || static_cast<std::size_t>(pos) > table_->schema().fieldCount()) {
    return Status::invalidArgument("field position " + std::to_string(pos) + " does not exist",
                                   table_->name());
  }
  const std::size_t i = static_cast<std::size_t>(pos - 1);
  // Memo fields are read through the table rather than from the record buffer. At EOF they give
  // empty text.
  if (table_->schema().field(i).isMemo()) {
    if (eof_) return rt::Value(std::string());
    return table_->value(rec_, i);
  }
  return rec_.value(i);
}

// Refuses a read-only table and any area with a tag that cannot be maintained, so no change is
// made that one of its open tags would miss.
Status TableArea::requireWritable(const char* what) {
  if (readOnly_) return Status::readOnly(table_->name(), std::string("cannot ") + what +
                                                             ": the table is open read-only");
  if (const AreaTag* t = indexes_.unmaintainable()) {
    return Status::notSupported(t->file->name(), std::string("cannot ") + what + ": tag " +
                                                     t->name + " cannot be maintained here (" +
                                                     t->problem + ")");
  }
  return Status::ok();
}

Status TableArea::fieldPut(int pos, const rt::Value& value) {
  DBE_RETURN_IF_ERROR(requireWritable("change a field"));
  if (eof_) return Status::invalidArgument("no record to change: end of file", table_->name());
  // In shared mode the record or the whole file must be locked by this area.
  if (shared_ && !table_->isRecordLocked(recno_) && !table_->isFileLocked()) {
    return Status::invalidArgument("record " + std::to_string(recno_) + " is not locked",
                                   table_->name());
  }
  if (pos < 1 || static_cast<std::size_t>(pos) > table_->schema().fieldCount()) {
    return Status::invalidArgument("field position " + std::to_string(pos) + " does not exist",
                                   table_->name());
  }
  // The first edit since the last write saves the record as it is on disk. Later edits keep that
  // copy, so updateKeys compares disk keys with the edited ones. Nothing is written until flush().
  if (!dirty_) before_ = rec_;
  DBE_RETURN_IF_ERROR(rec_.setValue(static_cast<std::size_t>(pos - 1), value));
  dirty_ = true;
  return Status::ok();
}

Result<rt::Value> TableArea::evaluate(const std::string& expression) {
  auto e = expr::compile(expression, ctx_);
  if (!e.isOk()) return e.status();
  // Evaluated against rec_, so unsaved edits show in the result.
  return e->value(ctx_);
}

// ---- changes ----

namespace {

// The index updates of one record change: one per index file, each started (and its index
// lock taken) when the first change to a tag of that file comes, all committed at the end.
class RecordIndexUpdate {
 public:
  // Starts one update per file. A file already joined is found by a linear search and not started
  // twice.
  [[nodiscard]] Status join(cdx::CdxFile* file) {
    for (const auto& u : updates_) {
      if (u.first == file) return Status::ok();
    }
    auto u = std::make_unique<cdx::IndexUpdate>(*file);
    Status s = u->status();
    if (!s.isOk()) return s;
    updates_.emplace_back(file, std::move(u));
    return Status::ok();
  }
  // Commits every update (each file's changes all or none); the first failure is reported.
  [[nodiscard]] Status commit() {
    Status first;
    for (auto& u : updates_) {
      Status s = u.second->commit();
      if (first.isOk() && !s.isOk()) first = std::move(s);
    }
    updates_.clear();
    return first;
  }

 private:
  // Each update's file pointer, in the order the files were joined.
  std::vector<std::pair<cdx::CdxFile*, std::unique_ptr<cdx::IndexUpdate>>> updates_;
};

}  // namespace

// Moves one record's index entries from its before state to its after state in every tag. A tag is
// skipped when membership and key are both unchanged. Otherwise the old key is erased and the new
// one inserted; for example, NAME going from ADAMS to BAKER erases ADAMS and inserts BAKER. With
// onlyDeletedDependent, only tags whose FOR condition uses the deleted flag are checked.
Status TableArea::updateKeys(const dbf::Record& before, const dbf::Record& after,
                             bool onlyDeletedDependent) {
  beforeCtx_.setRecord(&before);
  afterCtx_.setRecord(&after);
  RecordIndexUpdate update;
  Status s = [&]() -> Status {
    for (AreaTag& t : indexes_.tags()) {
      if (onlyDeletedDependent && !(t.forCond && t.forCond->usesDeleted())) continue;
      bool wasIn = true, isIn = true;
      DBE_RETURN_IF_ERROR(t.qualifies(beforeCtx_, &wasIn));
      DBE_RETURN_IF_ERROR(t.qualifies(afterCtx_, &isIn));
      if (wasIn) DBE_RETURN_IF_ERROR(t.keyOf(beforeCtx_, &oldKey_));
      if (isIn) DBE_RETURN_IF_ERROR(t.keyOf(afterCtx_, &newKey_));
      if (wasIn == isIn && (!wasIn || oldKey_ == newKey_)) continue;
      DBE_RETURN_IF_ERROR(update.join(t.file));
      if (wasIn) {
        Status e = t.tag->erase(oldKey_, after.recno());
        // A unique tag holds only one record of a key: another record's is not there.
        if (!e.isOk() && !(e.code() == Status::Code::kNotFound && t.tag->info().unique)) return e;
        // This record held the key for the unique tag: another record with that key, if any,
        // takes its place, so that a seek of the key still finds the table's records.
        if (e.isOk() && t.tag->info().unique && !(isIn && oldKey_ == newKey_)) {
          DBE_RETURN_IF_ERROR(replaceUniqueHolder(t, oldKey_, after.recno()));
        }
      }
      if (isIn) DBE_RETURN_IF_ERROR(t.tag->insert(newKey_, after.recno()));
    }
    return update.commit();
  }();
  // The contexts are put back after the lambda returns, so they are restored even when a step
  // fails.
  beforeCtx_.setRecord(&before_);
  afterCtx_.setRecord(&rec_);
  return s;
}

Status TableArea::replaceUniqueHolder(AreaTag& tag, const std::string& key,
                                      std::uint32_t leaving) {
  // The records are read from the file (as collectKeys does), the one leaving excluded: the
  // first that belongs in the tag with the same key is entered. A scan of the table, paid only
  // when the record a unique tag shows for a key changes that key or leaves the tag.
  auto count = shared_ ? table_->refreshRecordCount() : Result<std::uint32_t>(table_->recordCount());
  if (!count.isOk()) return count.status();
  dbf::Record r = table_->newRecord();
  AreaRecordContext ctx(table_.get(), &r, alias_);
  std::string k;
  // Stops at the first other record with the same key in the tag. If there is none, the key is
  // left without an entry.
  for (std::uint32_t n = 1; n <= count.value(); ++n) {
    if (n == leaving) continue;
    DBE_RETURN_IF_ERROR(table_->read(n, &r));
    bool in = true;
    DBE_RETURN_IF_ERROR(tag.qualifies(ctx, &in));
    if (!in) continue;
    DBE_RETURN_IF_ERROR(tag.keyOf(ctx, &k));
    if (k == key) return tag.tag->insert(key, n);
  }
  return Status::ok();
}

// For a newly appended record: every tag whose FOR condition the record meets gets its key, and
// nothing is erased.
Status TableArea::insertKeys(const dbf::Record& rec) {
  afterCtx_.setRecord(&rec);
  RecordIndexUpdate update;
  Status s = [&]() -> Status {
    for (AreaTag& t : indexes_.tags()) {
      bool in = true;
      DBE_RETURN_IF_ERROR(t.qualifies(afterCtx_, &in));
      if (!in) continue;
      DBE_RETURN_IF_ERROR(t.keyOf(afterCtx_, &newKey_));
      DBE_RETURN_IF_ERROR(update.join(t.file));
      DBE_RETURN_IF_ERROR(t.tag->insert(newKey_, rec.recno()));
    }
    return update.commit();
  }();
  afterCtx_.setRecord(&rec_);
  return s;
}

Status TableArea::flush() {
  if (!dirty_ && !appended_) return Status::ok();
  const bool appended = appended_;
  // Both flags are cleared before the write, so a failure is not tried again by the next flush.
  appended_ = false;
  // The record first, then its keys (the order the other engines use).
  if (dirty_) {
    dirty_ = false;
    Status s = table_->write(rec_, before_);
    if (!s.isOk()) {
      rec_ = before_;  // the table still holds the old record
      // An appended record is in the table as it was appended: its keys go in all the same.
      if (appended) (void)insertKeys(rec_);
      return s;
    }
  }
  DBE_RETURN_IF_ERROR(appended ? insertKeys(rec_) : updateKeys(before_, rec_, false));
  // The written state becomes the new before copy. The cursor is then placed on the record's
  // entry, whose key may have changed.
  before_ = rec_;
  cursorOnRecord_ = false;
  return syncCursor();
}

Status TableArea::appendBlank() {
  DBE_RETURN_IF_ERROR(requireWritable("append"));
  DBE_RETURN_IF_ERROR(flush());
  rec_.blank();
  // append writes the blank record to the table and returns its new number.
  auto r = table_->append(rec_);
  if (!r.isOk()) {
    auto count = table_->refreshRecordCount();
    // On failure the area goes to EOF after the last record that can be counted, or to 1 if the
    // count also fails.
    setEof(count.isOk() ? count.value() : 0);
    return r.status();
  }
  recno_ = r.value();
  eof_ = bof_ = found_ = false;
  cursorOnRecord_ = false;
  // Its keys go in when the record is written (next move, commit, unlock or close), once, with
  // the values the caller gives it, rather than blank now and changed a moment later.
  appended_ = true;
  before_ = rec_;
  return Status::ok();
}

Status TableArea::deleteRecord() {
  // Sets the deleted flag in the file directly rather than through the dirty buffer. Only tags
  // whose FOR condition depends on that flag are updated. The record stays current even when
  // deleted records are hidden; it drops out of view at the next move.
  DBE_RETURN_IF_ERROR(requireWritable("delete"));
  if (eof_) return Status::ok();
  DBE_RETURN_IF_ERROR(flush());
  if (shared_ && !table_->isRecordLocked(recno_) && !table_->isFileLocked()) {
    return Status::invalidArgument("record " + std::to_string(recno_) + " is not locked",
                                   table_->name());
  }
  if (rec_.isDeleted()) return Status::ok();
  dbf::Record before = rec_;
  DBE_RETURN_IF_ERROR(table_->setDeleted(recno_, true));
  rec_.setDeleted(true);
  cursorOnRecord_ = false;
  return updateKeys(before, rec_, true);
}

Status TableArea::recall() {
  // Mirror of deleteRecord, which clears the flag instead: no-op at EOF or on a record that is not
  // deleted, and the same lock rule and index update.
  DBE_RETURN_IF_ERROR(requireWritable("recall"));
  if (eof_) return Status::ok();
  DBE_RETURN_IF_ERROR(flush());
  if (shared_ && !table_->isRecordLocked(recno_) && !table_->isFileLocked()) {
    return Status::invalidArgument("record " + std::to_string(recno_) + " is not locked",
                                   table_->name());
  }
  if (!rec_.isDeleted()) return Status::ok();
  dbf::Record before = rec_;
  DBE_RETURN_IF_ERROR(table_->setDeleted(recno_, false));
  rec_.setDeleted(false);
  cursorOnRecord_ = false;
  return updateKeys(before, rec_, true);
}

Status TableArea::lockRecord(bool* got) {
  *got = false;
  DBE_RETURN_IF_ERROR(flush());
  if (eof_) {
    // There is no record to lock at end of file; the lock routines report the refusal.
    return Status::ok();
  }
  // An exclusive area needs no lock and always reports success.
  if (!shared_) {
    *got = true;
    return Status::ok();
  }
  Status s = table_->lockRecord(recno_);
  // A busy lock is not an error: *got stays false and the status is ok. Any other failure is
  // returned.
  if (s.code() == Status::Code::kBusy) return Status::ok();
  DBE_RETURN_IF_ERROR(s);
  *got = true;
  // Re-read under the lock: another station may have changed the record since we read it.
  return readRecord(recno_);
}

// Same rules as lockRecord, for the whole file. The current record is read again when there is
// one.
Status TableArea::lockFile(bool* got) {
  *got = false;
  DBE_RETURN_IF_ERROR(flush());
  if (!shared_) {
    *got = true;
    return Status::ok();
  }
  Status s = table_->lockFile();
  if (s.code() == Status::Code::kBusy) return Status::ok();
  DBE_RETURN_IF_ERROR(s);
  *got = true;
  if (!eof_) return readRecord(recno_);
  return Status::ok();
}

// Locks are released even when flush fails, and the flush error is the one reported.
Status TableArea::unlock() {
  Status s = flush();
  Status u = table_ ? table_->unlockAll() : Status::ok();
  return s.isOk() ? u : s;
}

// Pending record and keys go out first, then the table's own buffers.
Status TableArea::commit() {
  DBE_RETURN_IF_ERROR(flush());
  return table_->flush();
}

// A second call returns ok at once because table_ is null by then. The record and its keys are
// flushed before the indexes are closed, and the cursor is dropped before the files it reads. A
// flush error takes precedence over a close error.
Status TableArea::close() {
  if (!table_) return Status::ok();
  Status s = flush();
  cursor_.reset();
  order_ = nullptr;
  indexes_.closeAll();
  Status c = table_->close();
  table_.reset();
  return s.isOk() ? c : s;
}

}  // namespace dbe
