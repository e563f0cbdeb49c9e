// Tables end to end on the in-memory and the real file system: shared and exclusive use,
// locks between two Tables, memos, pack and zap.
#include "table.h"

#include <gtest/gtest.h>

#include "byte_order.h"
#include "dbe/io/fault_file.h"
#include "dbe/io/posix_file.h"
#include "test_util.h"

namespace dbe::dbf {
namespace {

using namespace std::chrono_literals;

// Pins the date a table stamps into its header, so results do not depend on the clock;
// SharedAppendIsSeenByTheOtherTableAtItsNextRead expects header bytes 1-3 to read 24, 3 and 15
// after an append made with this date.
void fixedDay(int* y, int* m, int* d) {
  *y = 2024;
  *m = 3;
  *d = 15;
}

// Base of every option set in these tests: exclusive() and each test's own tweaks copy it, so
// every open uses fixedDay.
OpenOptions shared() {
  OpenOptions o;
  o.today = fixedDay;
  return o;
}
OpenOptions exclusive() {
  OpenOptions o = shared();
  o.exclusive = true;
  return o;
}
// The new table is left open exclusively, so buildTable can append without record locks; appendRow
// calls unlockAll only on tables that are not exclusive.
CreateOptions createOptions(TableFormat format = TableFormat::kFoxPro2, bool cdx = false) {
  CreateOptions c;
  c.format = format;
  c.structuralIndex = cdx;
  c.open = exclusive();
  return c;
}

// ---- shared and exclusive use, on both file systems ----

// kPosix reads exclusive tables through a mapping of the file; kPosixPread through pread.
enum class FsKind { kMemory, kPosix, kPosixPread };

// The test table of TableTest: header 32 + 3 * 32 + 1 bytes, records 1 + 10 + 6 + 10 bytes.
constexpr std::uint32_t kHeader = 129;
// Used with kHeader to predict file sizes: 50 records give 129 + 50 * 27 + 1 = 1480 bytes, the
// last byte being the end mark.
constexpr std::uint32_t kRecord = 27;

// Runs each test once per FsKind; gtest builds a new fixture for every test, so each one starts
// with its own file system or temporary directory.
class TableTest : public ::testing::TestWithParam<FsKind> {
 protected:
  // The memory file system and the pread one are owned by the fixture; kPosix borrows
  // defaultFileSystem(), which owned_ never holds. TheMemoFileIsFoundWhateverTheCaseOfItsName
  // calls this again to start over, so it must be safe to repeat.
  void SetUp() override {
    if (GetParam() == FsKind::kMemory) {
      owned_ = newMemoryFileSystem();
      fs_ = owned_.get();
      path_ = "/data/VENDORS.DBF";
    } else {
      if (GetParam() == FsKind::kPosixPread) {
        owned_ = newPosixFileSystem(PosixFileOptions{.mapExclusiveReads = false});
        fs_ = owned_.get();
      } else {
        fs_ = defaultFileSystem();
      }
      path_ = tmp_.path() / "VENDORS.DBF";
    }
  }

  // A table NAME C(10), QTY N(6,0), NOTE M with n records "name1".."nameN", qty = i.
  void buildTable(int n, bool cdx = false) {
    // Created with the three fields of the test table; the table closes before buildTable returns,
    // so the tests always reopen it with the options they need.
    Result<std::unique_ptr<Table>> t = Table::create(
        fs_, path_, {{"NAME", 'C', 10}, {"QTY", 'N', 6}, {"NOTE", 'M'}},
        createOptions(TableFormat::kFoxPro2, cdx));
    ASSERT_TRUE(t.isOk()) << t.status().toString();
    for (int i = 1; i <= n; ++i) appendRow(**t, "name" + std::to_string(i), i);
    ASSERT_TRUE((*t)->close().isOk());
  }
  // In shared mode append leaves the new record locked (see AppendLeavesTheNewRecordLocked), so
  // the lock is dropped here and another Table can lock or append right after. An empty note
  // leaves the memo field unset and no memo block is written.
  static void appendRow(Table& t, const std::string& name, double qty, std::string note = {}) {
    Record r = t.newRecord();
    ASSERT_TRUE(r.setValue(0, rt::Value(name)).isOk());
    ASSERT_TRUE(r.setValue(1, rt::Value(qty)).isOk());
    if (!note.empty()) {
      ASSERT_TRUE(r.setValue(2, rt::Value(note)).isOk());
    }
    Result<std::uint32_t> recno = t.append(r);
    ASSERT_TRUE(recno.isOk()) << recno.status().toString();
    if (!t.isExclusive()) {
      ASSERT_TRUE(t.unlockAll().isOk());
    }
  }
  // Uses EXPECT, not ASSERT, because gtest's fatal assertions only work in functions returning
  // void; on failure the caller gets nullptr.
  std::unique_ptr<Table> openTable(const OpenOptions& o = shared()) {
    Result<std::unique_ptr<Table>> t = Table::open(fs_, path_, o);
    EXPECT_TRUE(t.isOk()) << t.status().toString();
    return t.isOk() ? std::move(*t) : nullptr;
  }
  // Checks that records min..max hold name<i> and qty i.
  void checkRecords(Table& t, std::uint32_t min, std::uint32_t max) {
    Record r = t.newRecord();
    for (std::uint32_t i = min; i <= max; ++i) {
      ASSERT_TRUE(t.read(i, &r).isOk()) << i;
      std::string name = "name" + std::to_string(i);
      // Character fields read back at their full width, so "name7" is compared as "name7" followed
      // by five spaces.
      name.resize(10, ' ');  // the field's width
      EXPECT_EQ(r.value(0)->text(), name) << i;
      EXPECT_EQ(r.value(1)->number(), i);
    }
  }

  testing::TempDir tmp_;
  std::unique_ptr<FileSystem> owned_;
  // Points into owned_ or at the default file system; in either case it is not owned through this
  // pointer.
  FileSystem* fs_ = nullptr;
  std::filesystem::path path_;
};

// An exclusive Table keeps appends in memory: the file's record count only changes at flush, while
// the Table's own reads and recordCount already include them.
TEST_P(TableTest, ExclusiveAppendsAreBufferedUntilFlush) {
  buildTable(0);
  auto t = openTable(exclusive());
  for (int i = 1; i <= 50; ++i) appendRow(*t, "name" + std::to_string(i), i);
  // The header on disk still counts 0, yet the table reads its own buffered records.
  EXPECT_EQ(getLe32(&testing::readWholeFile(fs_, path_)[4]), 0u);
  EXPECT_EQ(t->recordCount(), 50u);
  checkRecords(*t, 1, 50);
  // Flush writes the count into the header and puts the end mark after the last record, giving the
  // size kHeader + 50 * kRecord + 1.
  ASSERT_TRUE(t->flush().isOk());
  const std::vector<std::byte> disk = testing::readWholeFile(fs_, path_);
  EXPECT_EQ(getLe32(&disk[4]), 50u);
  EXPECT_EQ(disk.size(), kHeader + 50u * kRecord + 1u);
  EXPECT_EQ(disk.back(), std::byte{0x1A});
  ASSERT_TRUE(t->close().isOk());
  // A fresh shared open after close reads all 50 records from the file alone.
  checkRecords(*openTable(), 1, 50);
}

// Each open mode is refused while the other kind of open is held, and each refusal carries its own
// detail text; resetting ex closes it and frees the table.
TEST_P(TableTest, ExclusiveOpenShutsOutOthers) {
  buildTable(1);
  auto ex = openTable(exclusive());
  Result<std::unique_ptr<Table>> other = Table::open(fs_, path_, shared());
  ASSERT_EQ(other.status().code(), Status::Code::kBusy);
  EXPECT_EQ(other.status().detail(), "in use exclusively by another user");
  ex.reset();
  auto sh = openTable();
  Result<std::unique_ptr<Table>> ex2 = Table::open(fs_, path_, exclusive());
  EXPECT_EQ(ex2.status().detail(), "in use by another user");
}

// b keeps the count it read at open; only a read beyond that count makes it read the header again.
TEST_P(TableTest, SharedAppendIsSeenByTheOtherTableAtItsNextRead) {
  buildTable(3);
  auto a = openTable();
  auto b = openTable();
  appendRow(*a, "name4", 4);
  EXPECT_EQ(b->recordCount(), 3u);
  Record r = b->newRecord();
  ASSERT_TRUE(b->read(4, &r).isOk());  // past its known end: b re-reads the count
  EXPECT_EQ(b->recordCount(), 4u);
  checkRecords(*b, 1, 4);
  // Header bytes 1-7 changed, nothing else of the header, and the end mark follows.
  const std::vector<std::byte> disk = testing::readWholeFile(fs_, path_);
  EXPECT_EQ(getLe32(&disk[4]), 4u);
  // These three bytes come from fixedDay's date: 24, 3 and 15.
  EXPECT_EQ(disk[1], std::byte{24});
  EXPECT_EQ(disk[2], std::byte{3});
  EXPECT_EQ(disk[3], std::byte{15});
  EXPECT_EQ(disk.size(), kHeader + 4u * kRecord + 1u);
  EXPECT_EQ(disk.back(), std::byte{0x1A});
}

// Odd rows go through a and even rows through b. checkRecords then proves each append took the
// next number even though the two Tables alternate, so neither overwrote the other's record.
TEST_P(TableTest, InterleavedAppendsFromTwoTablesLoseNothing) {
  buildTable(0);
  auto a = openTable();
  auto b = openTable();
  for (int i = 1; i <= 60; ++i) appendRow(i % 2 ? *a : *b, "name" + std::to_string(i), i);
  // a has not seen b's appends in its count until it reads the header again.
  ASSERT_TRUE(a->refreshRecordCount().isOk());
  EXPECT_EQ(a->recordCount(), 60u);
  checkRecords(*a, 1, 60);
}

// A record lock held by one Table keeps the other out of that record and out of a file lock; a
// file lock in turn blocks every record lock of the other Table.
TEST_P(TableTest, RecordLocksConflictBetweenTables) {
  buildTable(5);
  auto a = openTable();
  auto b = openTable();
  ASSERT_TRUE(a->lockRecord(3).isOk());
  Status s = b->lockRecord(3);
  EXPECT_EQ(s.code(), Status::Code::kBusy);
  EXPECT_EQ(s.detail(), "record 3 is locked by another user");
  EXPECT_TRUE(b->lockRecord(4).isOk());
  EXPECT_EQ(a->lockFile().code(), Status::Code::kBusy) << "b holds record 4";
  ASSERT_TRUE(b->unlockAll().isOk());
  ASSERT_TRUE(a->lockFile().isOk());
  EXPECT_TRUE(a->isRecordLocked(5)) << "the file lock covers every record";
  EXPECT_EQ(b->lockRecord(1).code(), Status::Code::kBusy);
  EXPECT_EQ(b->lockFile().detail(), "the table is locked by another user");
  ASSERT_TRUE(a->unlockAll().isOk());
  EXPECT_TRUE(b->lockRecord(3).isOk()) << "record 3 went with the file lock's release";
  // Only five records exist, so locking record 9 gives kNotFound, not kBusy.
  EXPECT_EQ(a->lockRecord(9).code(), Status::Code::kNotFound);
}

// In shared mode write and setDeleted both refuse an unlocked record with kInvalidArgument and
// change nothing; once the record is locked both succeed and another Table sees the changes.
TEST_P(TableTest, WritesNeedTheLockInSharedMode) {
  buildTable(2);
  auto a = openTable();
  Record r = a->newRecord();
  ASSERT_TRUE(a->read(2, &r).isOk());
  ASSERT_TRUE(r.setValue(1, rt::Value(99.0)).isOk());
  Status s = a->write(r);
  EXPECT_EQ(s.code(), Status::Code::kInvalidArgument);
  EXPECT_EQ(s.detail(), "write: record 2 is not locked");
  EXPECT_EQ(a->setDeleted(2, true).detail(), "delete: record 2 is not locked");
  ASSERT_TRUE(a->lockRecord(2).isOk());
  ASSERT_TRUE(a->write(r).isOk());
  ASSERT_TRUE(a->setDeleted(2, true).isOk());
  ASSERT_TRUE(a->unlockAll().isOk());
  auto b = openTable();
  Record back = b->newRecord();
  ASSERT_TRUE(b->read(2, &back).isOk());
  EXPECT_EQ(back.value(1)->number(), 99.0);
  EXPECT_TRUE(back.isDeleted());
}

// A one-hour read-ahead interval cannot expire during the test, so any fresh value the reader sees
// must come from the lock dropping its cached block.
TEST_P(TableTest, SharedReadAheadIsDroppedByALock) {
  buildTable(3);
  OpenOptions o = shared();
  o.sharedReadAhead = std::chrono::hours(1);
  auto reader = openTable(o);
  auto writer = openTable();
  Record r = reader->newRecord();
  ASSERT_TRUE(reader->read(1, &r).isOk());  // reads records 1-3 ahead
  ASSERT_TRUE(writer->lockRecord(2).isOk());
  Record w = writer->newRecord();
  ASSERT_TRUE(writer->read(2, &w).isOk());
  ASSERT_TRUE(w.setValue(1, rt::Value(222.0)).isOk());
  ASSERT_TRUE(writer->write(w).isOk());
  ASSERT_TRUE(writer->unlockAll().isOk());
  ASSERT_TRUE(reader->read(2, &r).isOk());
  // The writer changed record 2 to 222, yet the reader still serves its earlier copy.
  EXPECT_EQ(r.value(1)->number(), 2.0) << "within the refresh interval the block is served";
  ASSERT_TRUE(reader->lockRecord(2).isOk());
  ASSERT_TRUE(reader->read(2, &r).isOk());
  EXPECT_EQ(r.value(1)->number(), 222.0) << "after a lock the record comes from the file";
  // Without the option every read goes to the file.
  auto plain = openTable();
  ASSERT_TRUE(plain->read(3, &r).isOk());
  ASSERT_TRUE(writer->lockRecord(3).isOk());
  ASSERT_TRUE(writer->setDeleted(3, true).isOk());
  ASSERT_TRUE(plain->read(3, &r).isOk());
  EXPECT_TRUE(r.isDeleted());
}

// Appending a blank record to a one-record table gives number 2, and that record stays locked
// until unlockAll, so b cannot lock it.
TEST_P(TableTest, AppendLeavesTheNewRecordLocked) {
  buildTable(1);
  auto a = openTable();
  auto b = openTable();
  Record r = a->newRecord();
  Result<std::uint32_t> recno = a->append(r);
  ASSERT_TRUE(recno.isOk());
  EXPECT_EQ(*recno, 2u);
  EXPECT_EQ(a->lockedRecords(), std::vector<std::uint32_t>{2});
  EXPECT_EQ(b->lockRecord(2).code(), Status::Code::kBusy);
  ASSERT_TRUE(a->unlockAll().isOk());
  EXPECT_TRUE(b->lockRecord(2).isOk());
}

// Another handle holds the header lock byte, so append waits at most headerLockTimeout (50 ms) and
// then fails with kBusy. It leaves the count at 1 and no record lock behind; once the byte is
// released the same record appends.
TEST_P(TableTest, AppendWaitsForTheHeaderLockThenGivesUp) {
  buildTable(1);
  OpenOptions o = shared();
  o.headerLockTimeout = 50ms;
  auto a = openTable(o);
  // Another station's append in progress: it holds the header byte of the 0x40000000 scheme.
  Result<std::unique_ptr<File>> other = fs_->open(path_, OpenAccess::kReadWrite, ShareMode::kShared);
  ASSERT_TRUE(other.isOk());
  ASSERT_TRUE((*other)->lockRange(a->lockLayout().header().offset, 1, LockKind::kExclusive).isOk());
  Record r = a->newRecord();
  Result<std::uint32_t> recno = a->append(r);
  EXPECT_EQ(recno.status().code(), Status::Code::kBusy);
  EXPECT_EQ(recno.status().detail(), "the table header stays locked by another user");
  EXPECT_EQ(getLe32(&testing::readWholeFile(fs_, path_)[4]), 1u);
  EXPECT_TRUE(a->lockedRecords().empty());
  ASSERT_TRUE((*other)->unlockRange(a->lockLayout().header().offset, 1).isOk());
  EXPECT_TRUE(a->append(r).isOk());
}

// The bytes written sit where record 3 would go (129 + 2 * 27): a space for the deletion flag,
// NAME "orphan" padded to 10, QTY 0 in 6 places and 10 spaces of NOTE, 27 bytes in all. The header
// still counts 2, so the table reports one trailing record, and the next append takes number 3
// over those bytes instead of 4.
TEST_P(TableTest, AppendOverAnOrphanRecordFollowsTheHeader) {
  buildTable(2);
  // A station died after writing record 3 but before counting it.
  {
    Result<std::unique_ptr<File>> f = fs_->open(path_, OpenAccess::kReadWrite, ShareMode::kNone);
    ASSERT_TRUE(f.isOk());
    ASSERT_TRUE((*f)->write(kHeader + 2 * kRecord,
                             testing::toBytes(" orphan         0          ")).isOk());
  }
  auto a = openTable();
  EXPECT_EQ(a->recordCount(), 2u);
  EXPECT_EQ(a->trailingRecords(), 1u);
  appendRow(*a, "name3", 3);
  checkRecords(*a, 1, 3);
  EXPECT_EQ(a->trailingRecords(), 0u);
}

// The first memo of an empty FPT file starts at block 8.
TEST_P(TableTest, MemosRoundTripAndReuseTheirBlocks) {
  buildTable(0);
  auto t = openTable();
  appendRow(*t, "name1", 1, std::string(100, 'a'));
  Record r = t->newRecord();
  ASSERT_TRUE(t->read(1, &r).isOk());
  const std::uint32_t first = *r.memoBlock(2);
  EXPECT_EQ(first, 8u);
  ASSERT_TRUE(t->lockRecord(1).isOk());
  // 60 bytes fit in the two blocks already held, so the rewrite keeps block 8.
  ASSERT_TRUE(r.setValue(2, rt::Value(std::string(60, 'b'))).isOk());  // fits: same blocks
  ASSERT_TRUE(t->write(r).isOk());
  EXPECT_EQ(*r.memoBlock(2), first);
  ASSERT_TRUE(r.setValue(2, rt::Value(std::string(500, 'c'))).isOk());  // grows: new blocks
  ASSERT_TRUE(t->write(r).isOk());
  // 100 bytes took two 64-byte blocks, 8 and 9, so the grown 500-byte memo goes to the free space
  // at 10. It needs 8 blocks, 10 to 17, leaving 18 as the next free block in the FPT header.
  EXPECT_EQ(*r.memoBlock(2), first + 2);
  ASSERT_TRUE(t->unlockAll().isOk());
  auto other = openTable();
  Record back = other->newRecord();
  ASSERT_TRUE(other->read(1, &back).isOk());
  // The record holds only the block number; the Table reads the memo text from the FPT file.
  EXPECT_EQ(other->value(back, 2)->text(), std::string(500, 'c'));
  const std::vector<std::byte> fpt = testing::readWholeFile(fs_, path_.parent_path() / "VENDORS.FPT");
  EXPECT_EQ(getBe32(&fpt[0]), first + 2 + 8);  // next free after 8 blocks of 64 bytes
}

// Exclusive reads out of sequence go through the bounded block cache: whatever the order and
// however small the cache, every read gives what the file holds after each kind of change.
TEST_P(TableTest, OutOfSequenceReadsSeeEveryChange) {
  buildTable(0);
  OpenOptions o = exclusive();
  // 4096 / 27 gives 151 whole records per block (151 * 27 = 4077 bytes).
  o.blockCacheBytes = 2 * 4096;  // two blocks of 151 records: slots are shared and evicted
  auto t = openTable(o);
  for (int i = 1; i <= 700; ++i) appendRow(*t, "name" + std::to_string(i), i);
  ASSERT_TRUE(t->flush().isOk());
  const auto readInOrder = [&](const std::vector<std::uint32_t>& order, const char* what) {
    SCOPED_TRACE(what);
    Record r = t->newRecord();
    for (std::uint32_t recno : order) {
      ASSERT_TRUE(t->read(recno, &r).isOk()) << recno;
      const bool renamed = recno % 50 == 0 && recno <= 700;
      // Expected text padded to 10: for 350 it is "new350" plus four spaces, for 351 "name351"
      // plus three.
      EXPECT_EQ(r.value(0)->text(), (renamed ? "new" : "name") + std::to_string(recno) +
                                        std::string(10 - (renamed ? 3 : 4) -
                                                        std::to_string(recno).size(),
                                                    ' '))
          << recno;
      EXPECT_EQ(r.isDeleted(), recno % 70 == 0 && recno <= 700) << recno;
    }
  };
  std::vector<std::uint32_t> order;
  // 389 and 800 share no factor, so i * 389 % 800 + 1 hits every number 1..800 once in scrambled
  // order (i = 1, 2, 3 give 390, 779, 368); numbers above 700 are then dropped, leaving each
  // record 1..700 once.
  for (std::uint32_t i = 0; i < 800; ++i) order.push_back(i * 389 % 800 + 1);
  std::erase_if(order, [](std::uint32_t r) { return r > 700; });
  Record r = t->newRecord();
  ASSERT_TRUE(t->read(1, &r).isOk());
  // Reading these first puts their blocks in the cache, so the changes below hit cached as well as
  // uncached records.
  ASSERT_TRUE(t->read(351, &r).isOk());  // blocks cached before the changes below
  // Changes to cached and uncached records: rewrites, deletions, then appends.
  for (std::uint32_t recno = 50; recno <= 700; recno += 50) {
    ASSERT_TRUE(t->read(recno, &r).isOk());
    ASSERT_TRUE(r.setValue(0, rt::Value("new" + std::to_string(recno))).isOk());
    ASSERT_TRUE(t->write(r).isOk());
  }
  for (std::uint32_t recno = 70; recno <= 700; recno += 70) {
    ASSERT_TRUE(t->setDeleted(recno, true).isOk());
  }
  readInOrder(order, "after rewrites and deletions");
  for (int i = 701; i <= 760; ++i) appendRow(*t, "name" + std::to_string(i), i);
  ASSERT_TRUE(t->flush().isOk());
  // The appended records are read first, then the scrambled order backwards.
  for (std::uint32_t i = 701; i <= 760; ++i) order.push_back(i);
  std::reverse(order.begin(), order.end());
  readInOrder(order, "after appends");
  ASSERT_TRUE(t->pack().isOk());
  // Records 70, 140, ..., 700 were deleted, ten in all, so 750 remain and record 700 still exists.
  EXPECT_EQ(t->recordCount(), 760u - 10u);
  ASSERT_TRUE(t->read(700, &r).isOk());
  ASSERT_TRUE(t->read(69, &r).isOk());
  EXPECT_EQ(r.value(0)->text(), "name69    ");
  // Of records 1-70 only 70 was deleted, so records below 70 keep their numbers and 71 moves down
  // to 70.
  ASSERT_TRUE(t->read(70, &r).isOk());
  EXPECT_EQ(r.value(0)->text(), "name71    ");  // record 70 was packed away
}

// Exclusive reads without a block cache (on a mapped file the default path): the same record
// read again after a rewrite, after a deletion and after appends made visible by flush.
TEST_P(TableTest, ExclusiveReadsSeeRewritesAndAppends) {
  // Covers the exclusive read path without a block cache: rewrites, deletions, flushed appends and
  // appends still held in memory.
  buildTable(300);
  auto t = openTable(exclusive());
  Record r = t->newRecord();
  ASSERT_TRUE(t->read(200, &r).isOk());
  ASSERT_TRUE(r.setValue(0, rt::Value("changed")).isOk());
  ASSERT_TRUE(t->write(r).isOk());
  ASSERT_TRUE(t->setDeleted(7, true).isOk());
  for (int i = 301; i <= 400; ++i) appendRow(*t, "name" + std::to_string(i), i);
  ASSERT_TRUE(t->flush().isOk());
  for (int i = 401; i <= 410; ++i) appendRow(*t, "name" + std::to_string(i), i);  // buffered
  Record back = t->newRecord();
  ASSERT_TRUE(t->read(200, &back).isOk());
  EXPECT_EQ(back.value(0)->text(), "changed   ");
  ASSERT_TRUE(t->read(7, &back).isOk());
  EXPECT_TRUE(back.isDeleted());
  // 390-410 spans flushed records and the ten still buffered.
  checkRecords(*t, 390, 410);
  checkRecords(*t, 1, 6);
  ASSERT_TRUE(t->close().isOk());
  auto again = openTable(exclusive());
  // Record 200 was renamed, so the full check starts at 201 and shows close wrote out the buffered
  // appends.
  checkRecords(*again, 201, 410);
}

// A file cut short after it was written: the header claims more records than it holds. Opening
// it gives the clear error, whatever the share mode, instead of reading past the end.
TEST_P(TableTest, FileShorterThanItsHeaderIsRefusedAtOpen) {
  buildTable(20);
  {
    Result<std::unique_ptr<File>> f = fs_->open(path_, OpenAccess::kReadWrite, ShareMode::kNone);
    ASSERT_TRUE(f.isOk());
    // Leaves 129 + 12 * 27 + 5 bytes: twelve whole records and five bytes of the thirteenth,
    // against a header count of 20.
    ASSERT_TRUE((*f)->truncate(kHeader + 12 * kRecord + 5).isOk());
  }
  for (const OpenOptions& o : {exclusive(), shared()}) {
    Result<std::unique_ptr<Table>> t = Table::open(fs_, path_, o);
    ASSERT_FALSE(t.isOk());
    EXPECT_EQ(t.status().code(), Status::Code::kCorruption);
    EXPECT_NE(t.status().toString().find("counts 20 records, but the file holds only 12"),
              std::string::npos)
        << t.status().toString();
  }
}

// SetUp runs again for each spelling, and the files are removed at the end of each pass so the
// next pass starts on an empty directory.
TEST_P(TableTest, TheMemoFileIsFoundWhateverTheCaseOfItsName) {
  // Tables copied from Windows: the memo file's name in another case than the table's.
  for (const char* name : {"vendors.fpt", "Vendors.Fpt", "VENDORS.fpt", "vendors.FPT"}) {
    SCOPED_TRACE(name);
    SetUp();
    buildTable(0);
    {
      auto t = openTable();
      appendRow(*t, "name1", 1, "the note");
    }
    const std::filesystem::path memo = path_.parent_path() / name;
    // The table's memo file is renamed to the tested spelling while no Table is open.
    ASSERT_TRUE(fs_->rename(path_.parent_path() / "VENDORS.FPT", memo).isOk());
    auto t = openTable();
    ASSERT_TRUE(t);
    Record r = t->newRecord();
    ASSERT_TRUE(t->read(1, &r).isOk());
    EXPECT_EQ(t->value(r, 2)->text(), "the note");
    // Writes go to that file too, not to a new one of the table's spelling.
    ASSERT_TRUE(t->lockRecord(1).isOk());
    ASSERT_TRUE(r.setValue(2, rt::Value(std::string(200, 'n'))).isOk());
    ASSERT_TRUE(t->write(r).isOk());
    ASSERT_TRUE(t->close().isOk());
    EXPECT_TRUE(fs_->exists(memo));
    EXPECT_FALSE(fs_->exists(path_.parent_path() / "VENDORS.FPT"));
    auto again = openTable();
    ASSERT_TRUE(again);
    ASSERT_TRUE(again->read(1, &r).isOk());
    EXPECT_EQ(again->value(r, 2)->text(), std::string(200, 'n'));
    ASSERT_TRUE(again->close().isOk());
    for (const char* n : {"VENDORS.DBF", name}) (void)fs_->remove(path_.parent_path() / n);
  }
}

// Records 2 and 5 are deleted, so pack leaves four; the later append makes five, and kept maps
// each new number to the row it came from, memos included.
TEST_P(TableTest, PackRemovesDeletedRecordsAndKeepsMemos) {
  buildTable(0);
  {
    auto t = openTable(exclusive());
    for (int i = 1; i <= 6; ++i) appendRow(*t, "name" + std::to_string(i), i, "memo" + std::to_string(i));
    for (std::uint32_t r : {2u, 5u}) ASSERT_TRUE(t->setDeleted(r, true).isOk());
    Status s = t->pack();
    ASSERT_TRUE(s.isOk()) << s.toString();
    EXPECT_EQ(t->recordCount(), 4u);
    appendRow(*t, "name7", 7, "memo7");  // the packed table keeps working
    ASSERT_TRUE(t->close().isOk());
  }
  // No file named after the table with .tmp added may remain after pack and close.
  EXPECT_FALSE(fs_->exists(path_.string() + ".tmp"));
  auto t = openTable();
  EXPECT_EQ(t->recordCount(), 5u);
  Record r = t->newRecord();
  const int kept[] = {1, 3, 4, 6, 7};
  for (std::uint32_t i = 1; i <= 5; ++i) {
    ASSERT_TRUE(t->read(i, &r).isOk());
    EXPECT_EQ(t->value(r, 2)->text(), "memo" + std::to_string(kept[i - 1]));
    EXPECT_FALSE(r.isDeleted());
  }
}

// Zap drops the records and empties the memo file, so the next memo starts again at block 8.
TEST_P(TableTest, ZapEmptiesTableAndMemoFile) {
  buildTable(3);
  auto t = openTable(exclusive());
  appendRow(*t, "name4", 4, "memo");
  ASSERT_TRUE(t->zap().isOk());
  EXPECT_EQ(t->recordCount(), 0u);
  appendRow(*t, "name1", 1, "again");
  ASSERT_TRUE(t->close().isOk());
  auto back = openTable();
  EXPECT_EQ(back->recordCount(), 1u);
  Record r = back->newRecord();
  ASSERT_TRUE(back->read(1, &r).isOk());
  EXPECT_EQ(back->value(r, 2)->text(), "again");
  EXPECT_EQ(*r.memoBlock(2), 8u);
}

// Pack and zap check exclusive use before doing anything; a read-only Table refuses append with
// kReadOnly, and a closed Table answers with kInvalidArgument.
TEST_P(TableTest, PackAndZapNeedExclusiveUse) {
  buildTable(1);
  auto t = openTable();
  EXPECT_EQ(t->pack().detail(), "pack needs the table opened exclusively");
  EXPECT_EQ(t->zap().detail(), "zap needs the table opened exclusively");
  OpenOptions ro = shared();
  ro.readOnly = true;
  auto r = openTable(ro);
  Record rec = r->newRecord();
  EXPECT_EQ(r->append(rec).status().code(), Status::Code::kReadOnly);
  ASSERT_TRUE(r->close().isOk());
  EXPECT_EQ(r->read(1, &rec).code(), Status::Code::kInvalidArgument) << "closed, not a crash";
  EXPECT_EQ(r->lockRecord(1).code(), Status::Code::kInvalidArgument);
}

// Gives each instantiation a readable suffix in the test names.
std::string fsName(const ::testing::TestParamInfo<FsKind>& p) {
  switch (p.param) {
    case FsKind::kMemory:
      return "Memory";
    case FsKind::kPosix:
      return "Posix";
    case FsKind::kPosixPread:
      return "PosixPread";
  }
  return "?";
}
INSTANTIATE_TEST_SUITE_P(FileSystems, TableTest,
                         ::testing::Values(FsKind::kMemory, FsKind::kPosix, FsKind::kPosixPread),
                         fsName);

// Re-locking what a table holds makes no system call; the file lock absorbs record locks.
TEST(TableLockTest, HeldLocksAreNotTakenTwice) {
  auto mem = newMemoryFileSystem();
  // Wraps the memory file system so each lock call made through it is counted.
  FaultFileSystem fs(mem.get());
  {
    Result<std::unique_ptr<Table>> t =
        Table::create(&fs, "T.DBF", {{"A", 'C', 1}}, createOptions(TableFormat::kFoxPro2, true));
    ASSERT_TRUE(t.isOk());
    // Three blank records; the Table created here closes when it goes out of scope at the brace.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE((*t)->appendBlank().isOk());
  }
  Result<std::unique_ptr<Table>> t = Table::open(&fs, "T.DBF", shared());
  ASSERT_TRUE(t.isOk());
  // Taken after open, so only the calls below are counted.
  const std::uint64_t before = fs.count(FaultOp::kLock);
  ASSERT_TRUE((*t)->lockRecord(2).isOk());
  ASSERT_TRUE((*t)->lockRecord(2).isOk());
  EXPECT_EQ(fs.count(FaultOp::kLock), before + 1);
  ASSERT_TRUE((*t)->lockFile().isOk());
  EXPECT_TRUE((*t)->lockedRecords().empty()) << "absorbed by the file lock";
  ASSERT_TRUE((*t)->lockRecord(3).isOk());
  // before + 2 means the file lock made one lock call and record 3, already covered by it, made
  // none.
  EXPECT_EQ(fs.count(FaultOp::kLock), before + 2);
  ASSERT_TRUE((*t)->unlockAll().isOk());
  Result<std::unique_ptr<File>> raw = fs.open("T.DBF", OpenAccess::kReadWrite, ShareMode::kNone);
  const LockRange rec2 = (*t)->lockLayout().record(2);
  // The lock layout's byte for record 2; the raw handle locks that exact byte to test what
  // remains.
  EXPECT_EQ(rec2.offset, 0x7FFFFFFCu);
  // An exclusive lock on that byte succeeds only if neither the record lock nor the file lock
  // still covers it after unlockAll.
  EXPECT_TRUE((*raw)->lockRange(rec2.offset, 1, LockKind::kExclusive).isOk())
      << "nothing of record 2's lock survives";
}

}  // namespace
}  // namespace dbe::dbf
