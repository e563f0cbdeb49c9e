// Table: reading and writing records, memos and locks.
#include "table.h"

#include <algorithm>
#include <cstring>


namespace dbe::dbf {

namespace {

// Written after a record appended in shared mode, so the file again ends with the end mark right
// behind the last counted record.
constexpr std::byte kEndOfFile{0x1A};

}  // namespace

// Chooses one of four sources: the exclusive append buffer, a direct read of a memory-mapped file,
// a read-ahead or block cache, or a single positioned read. Every path copies exactly one record
// length into `out`.
Status Table::read(std::uint32_t recno, Record* out) {
  if (closed_) return Status::invalidArgument("read: the table is closed", name_);
  // In exclusive mode count_ already includes buffered appends, so it is final. In shared mode
  // another station may have appended, so the header count is re-read once before kNotFound is
  // returned.
  if (recno == 0 || recno > count_) {
    if (recno != 0 && !options_.exclusive) {
      Result<std::uint32_t> c = refreshRecordCount();
      if (!c.isOk()) return c.status();
    }
    if (recno == 0 || recno > count_) {
      return Status::notFound(name_, "record " + std::to_string(recno) + " does not exist (" +
                                         std::to_string(count_) + " records)");
    }
  }
  const std::size_t rl = schema_->recordLength();
  std::span<std::byte> dst = out->bytes();
  // Pending memos and the record number belong to whatever was held before, so they are reset
  // before the new bytes arrive.
  out->clearPendingMemos();
  out->setRecno(recno);
  const bool sharedReadAhead = !options_.exclusive && options_.sharedReadAhead.count() > 0;
  // Appended records that are not yet flushed exist only in memory. For example, appendFirst_ 101,
  // recno 103 and record length 50 copy from buffer offset 100.
  if (options_.exclusive && appendFirst_ != 0 && recno >= appendFirst_) {
    std::memcpy(dst.data(), appendBuffer_.data() + std::size_t{recno - appendFirst_} * rl, rl);
  } else if (options_.exclusive && file_->readsFromMemory()) {
    // The file is mapped: a copy from it costs less than any cache in front of it.
    std::size_t got = 0;
    DBE_RETURN_IF_ERROR(file_->read(recordOffset(recno), dst, &got));
    if (got != rl) {
      return Status::corruption(name_, "record " + std::to_string(recno) +
                                           " is cut short by the end of the file");
    }
  } else if (options_.exclusive || sharedReadAhead) {
    // A shared read-ahead block older than the refresh interval counts as a miss, so no record
    // served from it is older than that interval.
    const bool stale = sharedReadAhead &&
                       std::chrono::steady_clock::now() - cacheTime_ > options_.sharedReadAhead;
    // cacheFirst_ 0 marks an empty cache; otherwise the cache holds records cacheFirst_ to
    // cacheFirst_ + cacheRecords_ - 1.
    const bool miss = stale || cacheFirst_ == 0 || recno < cacheFirst_ ||
                      recno >= cacheFirst_ + cacheRecords_;
    // Read ahead only for a sequential scan: a walk in index order visits records in random
    // order, and a block read for each of those would read the table many times over.
    const bool sequential = recno == lastRead_ + 1;
    // Updated before the branch below, so the next call can tell whether it continues this one.
    // The first read of record 1 (lastRead_ 0) counts as sequential.
    lastRead_ = recno;
    if (miss && !sequential && options_.exclusive && options_.blockCacheBytes > 0) {
      DBE_RETURN_IF_ERROR(readThroughBlocks(recno, dst));
    } else if (miss && !sequential) {
      std::size_t got = 0;
      DBE_RETURN_IF_ERROR(file_->read(recordOffset(recno), dst, &got));
      if (got != rl) {
        return Status::corruption(name_, "record " + std::to_string(recno) +
                                             " is cut short by the end of the file");
      }
    } else {
      // A sequential miss refills the read-ahead block starting at recno; a hit copies straight
      // from it.
      if (miss) DBE_RETURN_IF_ERROR(fillCache(recno));
      std::memcpy(dst.data(), cache_.data() + std::size_t{recno - cacheFirst_} * rl, rl);
    }
  } else {
    std::size_t got = 0;
    DBE_RETURN_IF_ERROR(file_->read(recordOffset(recno), dst, &got));
    if (got != rl) {
      return Status::corruption(name_, "record " + std::to_string(recno) +
                                           " is cut short by the end of the file");
    }
  }
  // The bytes are already in `out`, so the caller gets the record along with the kCorruption
  // status.
  if (out->hasBadFlag()) {
    return Status::corruption(name_, "record " + std::to_string(recno) +
                                         " has an invalid deletion flag (byte " +
                                         std::to_string(std::to_integer<int>(dst[0])) + ")");
  }
  return Status::ok();
}

// Reads the records from `recno` on, as many as fit the read-ahead block, none past the
// records on disk.
Status Table::fillCache(std::uint32_t recno) {
  const std::size_t rl = schema_->recordLength();
  // Buffered appends are not in the file yet. With appendFirst_ 101, records 1 to 100 are on disk.
  const std::uint32_t onDisk = appendFirst_ != 0 ? appendFirst_ - 1 : count_;
  // At least one record, even when a record is larger than readAheadBytes. For example, 65536 /
  // 100 = 655.
  const std::size_t fit = std::max<std::size_t>(1, options_.readAheadBytes / rl);
  // Stops at the last record on disk. With recno 90 and onDisk 100, n = min(655, 11) = 11. read()
  // only calls this for recno <= onDisk, so the subtraction cannot wrap.
  const auto n = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(fit, std::uint64_t{onDisk} - recno + 1));
  cache_.resize(std::size_t{n} * rl);
  // Emptied before the read, so a failed read leaves no cache pointing at half-filled bytes.
  cacheFirst_ = cacheRecords_ = 0;
  DBE_RETURN_IF_ERROR(file_->readExact(recordOffset(recno), cache_,
                                       ("record " + std::to_string(recno)).c_str()));
  cacheFirst_ = recno;
  cacheRecords_ = n;
  // cacheTime_ is only consulted for the staleness check of shared read-ahead.
  if (!options_.exclusive) cacheTime_ = std::chrono::steady_clock::now();
  return Status::ok();
}

Status Table::readThroughBlocks(std::uint32_t recno, std::span<std::byte> dst) {
  constexpr std::size_t kBlockBytes = 4096;
  const std::size_t rl = schema_->recordLength();
  // Records that fit in 4 KiB, and at least one: record length 100 gives 40 per block.
  const std::size_t perBlock = std::max<std::size_t>(1, kBlockBytes / rl);
  if (blocks_.empty()) {
    // The slot count is fixed on first use. For example, blockCacheBytes 1 MiB / (40 * 100) gives
    // 262 slots. dropBlocks() empties the vector, so the next use recomputes it.
    blocks_.resize(std::max<std::size_t>(1, options_.blockCacheBytes / (perBlock * rl)));
  }
  // The block number is 0-based. recno 85 with 40 per block gives number 2, first record 81, slot
  // 2 % 262.
  const std::size_t number = (recno - 1) / perBlock;
  Block& b = blocks_[number % blocks_.size()];
  const std::uint32_t first = static_cast<std::uint32_t>(number * perBlock + 1);
  // Reload when the slot holds another block (b.number stores number + 1, 0 meaning empty) or when
  // an earlier short read stopped before recno.
  if (b.number != number + 1 || recno - first >= b.records) {
    // Only records on disk: the append buffer holds the rest (read() serves those first).
    const std::uint32_t onDisk = appendFirst_ != 0 ? appendFirst_ - 1 : count_;
    // The last block may be partial. With onDisk 90 and first 81, only 10 records are read.
    const auto n = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(perBlock, std::uint64_t{onDisk} - first + 1));
    // Marked empty first, so a failed or short read leaves no block claiming bytes it does not
    // hold.
    b.number = 0;
    b.bytes.resize(std::size_t{n} * rl);
    std::size_t got = 0;
    DBE_RETURN_IF_ERROR(file_->read(recordOffset(first), b.bytes, &got));
    // A short read is an error only if it ends before recno. Records after recno may be missing;
    // b.records records how many arrived.
    if (got < std::size_t{recno - first + 1} * rl) {
      return Status::corruption(name_, "record " + std::to_string(recno) +
                                           " is cut short by the end of the file");
    }
    b.number = static_cast<std::uint32_t>(number + 1);
    b.records = static_cast<std::uint32_t>(got / rl);
  }
  std::memcpy(dst.data(), b.bytes.data() + std::size_t{recno - first} * rl, rl);
  return Status::ok();
}

// Keeps a cached block copy equal to what was just written. It does nothing unless the slot holds
// that block and the record was among those read.
void Table::updateBlockCopy(std::uint32_t recno, std::size_t offset,
                            std::span<const std::byte> bytes) {
  if (blocks_.empty()) return;
  const std::size_t rl = schema_->recordLength();
  // Must use the same block size as readThroughBlocks, or block numbers and slots would not match.
  const std::size_t perBlock = std::max<std::size_t>(1, 4096 / rl);
  const std::size_t number = (recno - 1) / perBlock;
  Block& b = blocks_[number % blocks_.size()];
  const std::size_t at = (recno - 1) % perBlock;
  if (b.number != number + 1 || at >= b.records) return;
  std::memcpy(b.bytes.data() + at * rl + offset, bytes.data(), bytes.size());
}

void Table::dropBlocks() { blocks_.clear(); }

void Table::dropReadCaches() {
  cacheFirst_ = cacheRecords_ = 0;
  cache_.clear();
  dropBlocks();
}

void Table::dropSharedCache() {
  // Only shared mode forgets the read-ahead block. In exclusive mode every write goes through this
  // Table, which patches the cache itself.
  if (!options_.exclusive) cacheFirst_ = cacheRecords_ = 0;
}

Result<rt::Value> Table::value(const Record& record, std::size_t field) {
  const Field& f = schema_->field(field);
  // Non-memo fields and null memos come from the record bytes alone.
  if (!f.isMemo() || record.isNull(field)) return record.value(field);
  // Text set but not yet stored wins over whatever block the record still points to.
  for (const Record::PendingMemo& p : record.pendingMemos()) {
    if (p.field == field) return rt::Value(p.text);
  }
  const std::string where = "record " + std::to_string(record.recno()) + ", field " + f.name;
  Result<std::uint32_t> block = record.memoBlock(field);
  if (!block.isOk()) return Status::corruption(name_, where + ": " + block.status().detail());
  // Block 0 means the memo has no text.
  if (*block == 0) return rt::Value(std::string());
  if (!memo_) {
    return Status::notSupported(name_, where + ": memo files of this table version (.dbt) "
                                               "are not supported");
  }
  Result<std::string> text = memo_->read(*block, where);
  if (!text.isOk()) return text.status();
  return rt::Value(std::move(*text));
}

Status Table::requireWritable(const char* what) const {
  if (closed_) return Status::invalidArgument(std::string(what) + ": the table is closed", name_);
  if (options_.readOnly) {
    return Status::readOnly(name_, std::string(what) + ": the table is open read-only");
  }
  return Status::ok();
}

Status Table::requireLock(std::uint32_t recno, const char* what) const {
  // Any other case is reported as "not locked", including a record that was never locked or was
  // already released.
  if (locks_.holdsRecord(recno)) return Status::ok();
  return Status::invalidArgument(std::string(what) + ": record " + std::to_string(recno) +
                                     " is not locked",
                                 name_);
}

Status Table::storeMemos(Record& rec) {
  if (rec.pendingMemos().empty()) return Status::ok();
  if (!memo_) {
    return Status::notSupported(name_, "memo files of this table version (.dbt) are not "
                                       "supported for writing");
  }
  // Shared mode: memo allocation runs under the table's header lock as well (the interim rule
  // for stations that do not lock the memo file); an append already holds it.
  const bool takeHeader = !options_.exclusive && !locks_.holdsHeader();
  if (takeHeader) DBE_RETURN_IF_ERROR(locks_.lockHeader(options_.headerLockTimeout));
  Status s;
  // Stops at the first failed memo write. Blocks already written stay set in rec, and because the
  // pending list is kept on failure, a retry writes every memo again.
  for (const Record::PendingMemo& p : rec.pendingMemos()) {
    const Field& f = schema_->field(p.field);
    // If the current block cannot be read from the record, 0 is passed so the write does not reuse
    // any block.
    Result<std::uint32_t> old = rec.memoBlock(p.field);
    const std::uint32_t type = f.type == field_type::kMemo ? MemoFile::kTypeText
                                                           : MemoFile::kTypeBinary;
    Result<std::uint32_t> block = memo_->write(old.isOk() ? *old : 0, p.text, type,
                                               options_.headerLockTimeout);
    if (!block.isOk()) {
      s = block.status();
      break;
    }
    rec.setMemoBlock(p.field, *block);
  }
  // The memo file reaches disk before the header lock is released, so the next holder sees the
  // allocation.
  if (s.isOk() && options_.syncBeforeUnlock && !options_.exclusive) s = memo_->file().sync();
  if (takeHeader) {
    Status u = locks_.unlockHeader();
    // An unlock error is reported only when nothing failed before it.
    if (s.isOk()) s = u;
  }
  if (s.isOk()) rec.clearPendingMemos();
  // Set whatever the outcome, since memos before a failed one may already be in the file.
  changed_ = true;
  return s;
}

// Rewrites an existing record; on failure puts the old bytes back as far as the file lets us.
Status Table::writeRecordBytes(std::uint32_t recno, std::span<const std::byte> bytes,
                               const Record* onDisk) {
  const std::size_t rl = schema_->recordLength();
  // A buffered append is rewritten in memory only; it reaches the file at the next flush.
  if (options_.exclusive && appendFirst_ != 0 && recno >= appendFirst_) {
    std::memcpy(appendBuffer_.data() + std::size_t{recno - appendFirst_} * rl, bytes.data(), rl);
    return Status::ok();
  }
  std::vector<std::byte> read;
  std::span<const std::byte> old;
  // The caller's copy is used only if it has exactly one record length of bytes; otherwise the old
  // bytes are read back from the file.
  if (onDisk != nullptr && onDisk->bytes().size() == rl) {
    old = onDisk->bytes();
  } else {
    read.resize(rl);
    DBE_RETURN_IF_ERROR(file_->readExact(recordOffset(recno), read,
                                         ("record " + std::to_string(recno)).c_str()));
    old = read;
  }
  Status s = file_->write(recordOffset(recno), bytes);
  if (!s.isOk()) {
    (void)file_->write(recordOffset(recno), old);
    return s;
  }
  // The read-ahead copy is patched rather than dropped, so a sequential scan keeps its block.
  if (cacheFirst_ != 0 && recno >= cacheFirst_ && recno < cacheFirst_ + cacheRecords_) {
    std::memcpy(cache_.data() + std::size_t{recno - cacheFirst_} * rl, bytes.data(), rl);
  }
  updateBlockCopy(recno, 0, bytes.first(rl));
  changed_ = true;
  // Exclusive mode owes a header write (the last-update date) at flush or close; shared mode does
  // not rewrite the header for a record update.
  headerDirty_ = headerDirty_ || options_.exclusive;
  if (options_.syncBeforeUnlock && !options_.exclusive) return file_->sync();
  return Status::ok();
}

Status Table::write(Record& rec) {
  DBE_RETURN_IF_ERROR(requireWritable("write"));
  const std::uint32_t recno = rec.recno();
  if (recno == 0 || recno > count_) {
    return Status::invalidArgument("write: record " + std::to_string(recno) + " does not exist",
                                   name_);
  }
  DBE_RETURN_IF_ERROR(requireLock(recno, "write"));
  // Memos go first, so the record never points at a block that was not written.
  DBE_RETURN_IF_ERROR(storeMemos(rec));
  return writeRecordBytes(recno, rec.bytes());
}

Status Table::write(Record& rec, const Record& onDisk) {
  DBE_RETURN_IF_ERROR(requireWritable("write"));
  const std::uint32_t recno = rec.recno();
  if (recno == 0 || recno > count_) {
    return Status::invalidArgument("write: record " + std::to_string(recno) + " does not exist",
                                   name_);
  }
  DBE_RETURN_IF_ERROR(requireLock(recno, "write"));
  DBE_RETURN_IF_ERROR(storeMemos(rec));
  // The caller's copy is trusted only when it is of the same record number.
  return writeRecordBytes(recno, rec.bytes(), onDisk.recno() == recno ? &onDisk : nullptr);
}

Status Table::setDeleted(std::uint32_t recno, bool deleted) {
  DBE_RETURN_IF_ERROR(requireWritable(deleted ? "delete" : "recall"));
  if (recno == 0 || recno > count_) {
    return Status::invalidArgument("record " + std::to_string(recno) + " does not exist", name_);
  }
  DBE_RETURN_IF_ERROR(requireLock(recno, deleted ? "delete" : "recall"));
  // '*' marks the record deleted and ' ' active; only this first byte of the record is written.
  const std::byte flag{static_cast<unsigned char>(deleted ? '*' : ' ')};
  const std::size_t rl = schema_->recordLength();
  if (options_.exclusive && appendFirst_ != 0 && recno >= appendFirst_) {
    appendBuffer_[std::size_t{recno - appendFirst_} * rl] = flag;
    return Status::ok();
  }
  DBE_RETURN_IF_ERROR(file_->write(recordOffset(recno), std::span(&flag, 1)));
  if (cacheFirst_ != 0 && recno >= cacheFirst_ && recno < cacheFirst_ + cacheRecords_) {
    cache_[std::size_t{recno - cacheFirst_} * rl] = flag;
  }
  updateBlockCopy(recno, 0, std::span(&flag, 1));
  changed_ = true;
  headerDirty_ = headerDirty_ || options_.exclusive;
  if (options_.syncBeforeUnlock && !options_.exclusive) return file_->sync();
  return Status::ok();
}

Result<std::uint32_t> Table::appendBlank() {
  Record r = newRecord();
  return append(r);
}

Result<std::uint32_t> Table::append(Record& rec) {
  DBE_RETURN_IF_ERROR(requireWritable("append"));
  for (const Field& f : schema_->fields()) {
    // The next value lives in the descriptor and must be taken under the header lock; we do
    // not maintain it, so we do not append rather than hand out a wrong number.
    if ((f.flags & kFieldAutoIncrement) != 0) {
      return Status::notSupported(name_, "append: field " + f.name +
                                             " is an autoincrement field, which is not maintained");
    }
  }
  // An invalid flag byte is turned into ' ', so the record is appended as not deleted.
  if (rec.hasBadFlag()) rec.setDeleted(false);
  const std::size_t rl = schema_->recordLength();
  if (options_.exclusive) {
    // Record numbers are 32 bit; 0xFFFFFFFF records is the most the count can hold.
    if (count_ == 0xFFFFFFFFu) return Status::full(name_, "the table holds the most records");
    DBE_RETURN_IF_ERROR(storeMemos(rec));
    if (appendFirst_ == 0) {
      appendFirst_ = count_ + 1;
      // Reserves the flush threshold plus one record, so insertions before a flush do not
      // reallocate.
      appendBuffer_.reserve(options_.appendBufferBytes + rl + 1);
    }
    appendBuffer_.insert(appendBuffer_.end(), rec.bytes().begin(), rec.bytes().end());
    ++count_;
    rec.setRecno(count_);
    changed_ = headerDirty_ = true;
    // Flushes when the next record would no longer fit. With 1 MiB and record length 100, that
    // happens once the buffer exceeds 1048476 bytes.
    if (appendBuffer_.size() + rl > options_.appendBufferBytes) {
      DBE_RETURN_IF_ERROR(flushAppends());
    }
    return count_;
  }

  // Shared: header lock, fresh count, record lock, record + end mark, header bytes 1-7.
  dropSharedCache();
  DBE_RETURN_IF_ERROR(locks_.lockHeader(options_.headerLockTimeout));
  // Every failure from here on must release the header lock.
  auto fail = [this](Status s) {
    (void)locks_.unlockHeader();
    return s;
  };
  Result<std::uint32_t> count = refreshRecordCount();
  if (!count.isOk()) return fail(count.status());
  // A file longer than the count says: an earlier writer died between its record and its
  // header write. The header wins (the FoxPro rule): the orphan is overwritten.
  const std::uint32_t recno = *count + 1;
  // A count of 0xFFFFFFFF makes recno wrap to 0.
  if (recno == 0) return fail(Status::full(name_, "the table holds the most records"));
  // A lock on recno held before the append is not released on failure.
  const bool hadLock = locks_.holdsRecord(recno);
  if (Status s = locks_.lockRecord(recno); !s.isOk()) return fail(s);
  auto failUnlock = [&](Status s) {
    if (!hadLock) (void)locks_.unlockRecord(recno);
    return fail(s);
  };
  if (Status s = storeMemos(rec); !s.isOk()) return failUnlock(s);
  std::vector<std::byte> out(rl + 1);
  std::memcpy(out.data(), rec.bytes().data(), rl);
  out[rl] = kEndOfFile;
  // The record goes out before the header that counts it. If the header write fails, the file only
  // gains an uncounted trailing record.
  if (Status s = file_->write(recordOffset(recno), out); !s.isOk()) return failUnlock(s);
  if (options_.syncBeforeUnlock) {
    if (Status s = file_->sync(); !s.isOk()) return failUnlock(s);
  }
  int y, m, d;
  todayYmd(&y, &m, &d);
  std::byte head[7];
  // Header bytes 1-7: the last-update date and the new record count, with the year stored in the
  // header's existing style.
  encodeCountAndDate(head, recno, y, m, d, dbaseYears_);
  if (Status s = file_->write(1, head); !s.isOk()) return failUnlock(s);
  if (options_.syncBeforeUnlock) {
    if (Status s = file_->sync(); !s.isOk()) return failUnlock(s);
  }
  year_ = y;
  month_ = m;
  day_ = d;
  // The in-memory count changes only after the header holds it.
  count_ = diskCount_ = recno;
  trailing_ = 0;
  changed_ = true;
  rec.setRecno(recno);
  // The new record's lock stays held for the caller.
  DBE_RETURN_IF_ERROR(locks_.unlockHeader());
  return recno;
}
Status Table::lockRecord(std::uint32_t recno) {
  if (closed_) return Status::invalidArgument("lock: the table is closed", name_);
  // Uses the same recheck as read(): shared mode refreshes the count once before reporting a
  // record past the end.
  if (recno == 0 || recno > count_) {
    if (recno != 0 && !options_.exclusive) {
      Result<std::uint32_t> c = refreshRecordCount();
      if (!c.isOk()) return c.status();
    }
    if (recno == 0 || recno > count_) {
      return Status::notFound(name_, "record " + std::to_string(recno) + " does not exist");
    }
  }
  // What is read after a lock must come from the file, not from before the lock.
  dropSharedCache();
  return locks_.lockRecord(recno);
}

Status Table::unlockRecord(std::uint32_t recno) {
  if (closed_) return Status::ok();
  // Writes must reach the disk before another station can take the lock and read them.
  if (options_.syncBeforeUnlock && !options_.exclusive && !options_.readOnly) {
    DBE_RETURN_IF_ERROR(file_->sync());
  }
  return locks_.unlockRecord(recno);
}

Status Table::lockFile() {
  if (closed_) return Status::invalidArgument("lock: the table is closed", name_);
  // Whatever is read after the lock comes from the file.
  dropSharedCache();
  return locks_.lockFile();
}

Status Table::unlockAll() {
  if (closed_) return Status::ok();
  if (options_.syncBeforeUnlock && !options_.exclusive && !options_.readOnly) {
    DBE_RETURN_IF_ERROR(file_->sync());
  }
  return locks_.unlockAll();
}

}  // namespace dbe::dbf
