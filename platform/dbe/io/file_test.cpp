// Tests of the POSIX and in-memory file systems: the same cases run on both, because the table
// and index code is tested on memory files and must behave the same on disk.
#include "file.h"
#include "posix_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace dbe {
namespace {

using namespace std::chrono_literals;

// Copies the string's bytes unchanged into a std::byte vector, the form File::write takes; an
// empty string gives an empty vector.
std::vector<std::byte> bytes(std::string_view s) {
  std::vector<std::byte> v(s.size());
  std::memcpy(v.data(), s.data(), s.size());
  return v;
}

// The reverse of bytes(): views the bytes as chars, so that EXPECT_EQ can compare file contents
// with string literals and print them on failure.
std::string text(std::span<const std::byte> b) {
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

// A fresh directory per fixture for the on-disk cases, removed with all its files when the fixture
// ends, so that no test sees another's files.
class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the trailing XXXXXX in place, so the template must be a writable buffer;
    // tmpl.data() is that buffer, and path_ takes the finished name. Without a directory no POSIX
    // case can run, hence the abort.
    std::string tmpl = (std::filesystem::temp_directory_path() / "dbe_io_XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload of remove_all does not throw, so a directory that cannot be removed
    // never raises an exception from a destructor.
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

enum class Kind { kPosix, kMemory };

// Runs every TEST_P once per Kind. The memory file system is created and owned by the fixture; the
// POSIX one is process-wide and only borrowed. tmp_ is made in both cases but only used for
// kPosix.
class FileSystemTest : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    if (GetParam() == Kind::kMemory) {
      owned_ = newMemoryFileSystem();
      fs_ = owned_.get();
      // Memory files are named under /mem; nothing is made on disk for them.
      dir_ = "/mem";
    } else {
      fs_ = defaultFileSystem();
      dir_ = tmp_.path();
    }
  }
  std::filesystem::path path(const char* name) const { return dir_ / name; }

  // Creates or empties the file (overwrite is true) with no open-mode lock, so later opens of any
  // ShareMode never conflict with it. Callers that drop the returned File close it at once.
  std::unique_ptr<File> mustCreate(const char* name, std::string_view content = {}) {
    Result<std::unique_ptr<File>> f = fs_->create(path(name), ShareMode::kNone, true);
    EXPECT_TRUE(f.isOk()) << f.status().toString();
    if (!content.empty()) {
      EXPECT_TRUE((*f)->write(0, bytes(content)).isOk());
    }
    return std::move(*f);
  }
  // Returns nullptr after recording the failure, so a test that goes on fails at its own check
  // instead of on a moved-from Result.
  std::unique_ptr<File> mustOpen(const char* name, ShareMode share = ShareMode::kNone) {
    Result<std::unique_ptr<File>> f = fs_->open(path(name), OpenAccess::kReadWrite, share);
    EXPECT_TRUE(f.isOk()) << f.status().toString();
    return f.isOk() ? std::move(*f) : nullptr;
  }

  TempDir tmp_;
  std::unique_ptr<FileSystem> owned_;
  FileSystem* fs_ = nullptr;
  std::filesystem::path dir_;
};

// Worked sizes: "hello world" is 11 bytes, and "tail" at 20 ends the file at 24. A 30-byte read at
// 6 gets 24 - 6 = 18 bytes; buf[10] is offset 16, inside the zero gap 11..19. A read wholly past
// the end succeeds with 0 bytes.
TEST_P(FileSystemTest, ReadWriteSizeTruncate) {
  auto f = mustCreate("a.dbf", "hello world");
  EXPECT_TRUE(f->write(20, bytes("tail")).isOk());  // past the end: the gap reads as zeros
  ASSERT_EQ(*f->size(), 24u);
  std::vector<std::byte> buf(30);
  std::size_t got = 0;
  ASSERT_TRUE(f->read(6, buf, &got).isOk());
  EXPECT_EQ(got, 18u);
  EXPECT_EQ(text(std::span(buf).first(5)), "world");
  EXPECT_EQ(buf[10], std::byte{0});
  ASSERT_TRUE(f->read(100, buf, &got).isOk());
  EXPECT_EQ(got, 0u);
  ASSERT_TRUE(f->truncate(5).isOk());
  EXPECT_EQ(*f->size(), 5u);
  EXPECT_TRUE(f->sync().isOk());
}

// The file holds 10 bytes. An 8-byte read at 2 covers 2..9 and fits, but at 6 it would need 6..13,
// so readExact reports Corruption naming the file, the caller's `what`, the end (10), the length
// (8) and the offset (6).
TEST_P(FileSystemTest, ReadExactNamesWhatIsMissing) {
  auto f = mustCreate("short.dbf", "0123456789");
  std::vector<std::byte> buf(8);
  EXPECT_TRUE(f->readExact(2, buf, "header").isOk());
  Status s = f->readExact(6, buf, "record 3");
  EXPECT_EQ(s.code(), Status::Code::kCorruption);
  EXPECT_NE(s.toString().find("short.dbf"), std::string::npos) << s.toString();
  EXPECT_NE(s.toString().find("record 3: file ends at 10, expected 8 bytes at offset 6"),
            std::string::npos)
      << s.toString();
}

// The failure carries the path in file(), so a message can name the missing table.
TEST_P(FileSystemTest, OpenMissingIsNotFound) {
  Result<std::unique_ptr<File>> f =
      fs_->open(path("nope.dbf"), OpenAccess::kReadOnly, ShareMode::kShared);
  ASSERT_FALSE(f.isOk());
  EXPECT_EQ(f.status().code(), Status::Code::kNotFound);
  EXPECT_NE(f.status().file().find("nope.dbf"), std::string::npos);
}

// Without overwrite an existing file is refused with kInvalidArgument; with overwrite it is
// emptied, so the old three bytes are gone.
TEST_P(FileSystemTest, CreateExistingNeedsOverwrite) {
  mustCreate("x.dbf", "old");
  Result<std::unique_ptr<File>> again = fs_->create(path("x.dbf"), ShareMode::kNone, false);
  EXPECT_EQ(again.status().code(), Status::Code::kInvalidArgument);
  auto f = mustCreate("x.dbf");
  EXPECT_EQ(*f->size(), 0u);
}

// Rename replaces an existing target, as an atomic swap of a rewritten table needs.
TEST_P(FileSystemTest, RenameReplacesAndRemoveDeletes) {
  mustCreate("new.tmp", "fresh");
  mustCreate("t.dbf", "stale");
  ASSERT_TRUE(fs_->rename(path("new.tmp"), path("t.dbf")).isOk());
  EXPECT_FALSE(fs_->exists(path("new.tmp")));
  auto f = mustOpen("t.dbf");
  std::vector<std::byte> buf(5);
  ASSERT_TRUE(f->readExact(0, buf, "content").isOk());
  EXPECT_EQ(text(buf), "fresh");
  ASSERT_TRUE(fs_->remove(path("t.dbf")).isOk());
  EXPECT_FALSE(fs_->exists(path("t.dbf")));
  // A second remove of the same path is kNotFound, not success.
  EXPECT_EQ(fs_->remove(path("t.dbf")).code(), Status::Code::kNotFound);
  // A File open on a removed path keeps working, as on POSIX.
  EXPECT_TRUE(f->readExact(0, buf, "content").isOk());
}

// Lock offsets of the table engine, including ones beyond 2^31 and 2^32.
constexpr std::uint64_t kLockOffsets[] = {0, 0x40000000, 0x7FFFFFFE, 0x80000001, 0x100000000};

// Per offset: b's exclusive and shared attempts on a's byte are kBusy, but off + 1 is free. After
// a unlocks, b takes off as well, so b holds two separately locked bytes; the final unlock of
// length 2 covers both and leaves the next offset clean.
TEST_P(FileSystemTest, TwoFilesOfOnePathConflict) {
  mustCreate("t.dbf", "data");
  auto a = mustOpen("t.dbf");
  auto b = mustOpen("t.dbf");
  for (std::uint64_t off : kLockOffsets) {
    SCOPED_TRACE(off);
    ASSERT_TRUE(a->lockRange(off, 1, LockKind::kExclusive).isOk());
    EXPECT_EQ(b->lockRange(off, 1, LockKind::kExclusive).code(), Status::Code::kBusy);
    EXPECT_EQ(b->lockRange(off, 1, LockKind::kShared).code(), Status::Code::kBusy);
    EXPECT_TRUE(b->lockRange(off + 1, 1, LockKind::kExclusive).isOk());  // the next byte is free
    // Re-locking what a File holds is no conflict with itself.
    EXPECT_TRUE(a->lockRange(off, 1, LockKind::kExclusive).isOk());
    ASSERT_TRUE(a->unlockRange(off, 1).isOk());
    EXPECT_TRUE(b->lockRange(off, 1, LockKind::kExclusive).isOk());
    ASSERT_TRUE(b->unlockRange(off, 2).isOk());
  }
}

// Two shared holders coexist, and an exclusive request stays kBusy until the last one releases,
// not just the first.
TEST_P(FileSystemTest, SharedLocksCoexistAndBlockExclusive) {
  mustCreate("t.cdx", "x");
  auto a = mustOpen("t.cdx");
  auto b = mustOpen("t.cdx");
  auto c = mustOpen("t.cdx");
  ASSERT_TRUE(a->lockRange(0x7FFFFFFE, 1, LockKind::kShared).isOk());
  ASSERT_TRUE(b->lockRange(0x7FFFFFFE, 1, LockKind::kShared).isOk());
  EXPECT_EQ(c->lockRange(0x7FFFFFFE, 1, LockKind::kExclusive).code(), Status::Code::kBusy);
  ASSERT_TRUE(a->unlockRange(0x7FFFFFFE, 1).isOk());
  EXPECT_EQ(c->lockRange(0x7FFFFFFE, 1, LockKind::kExclusive).code(), Status::Code::kBusy);
  ASSERT_TRUE(b->unlockRange(0x7FFFFFFE, 1).isOk());
  EXPECT_TRUE(c->lockRange(0x7FFFFFFE, 1, LockKind::kExclusive).isOk());
}

// Worked range: 0x77FFFFFF + 0x07FFFFFF = 0x7FFFFFFE, so a's lock covers up to 0x7FFFFFFD. That
// byte is kBusy for b, while 0x7FFFFFFE just past it is free.
TEST_P(FileSystemTest, RangeLocksOverlapAndCloseReleases) {
  mustCreate("t.dbf", "x");
  auto a = mustOpen("t.dbf");
  auto b = mustOpen("t.dbf");
  // A file lock range, then a record byte inside it from the other File.
  ASSERT_TRUE(a->lockRange(0x77FFFFFF, 0x07FFFFFF, LockKind::kExclusive).isOk());
  EXPECT_EQ(b->lockRange(0x7FFFFFFD, 1, LockKind::kExclusive).code(), Status::Code::kBusy);
  EXPECT_TRUE(b->lockRange(0x7FFFFFFE, 1, LockKind::kExclusive).isOk());  // header byte: outside
  a.reset();  // closing drops every lock of that File only
  EXPECT_TRUE(b->lockRange(0x7FFFFFFD, 1, LockKind::kExclusive).isOk());
  auto c = mustOpen("t.dbf");
  // Busy because b still holds 0x7FFFFFFE exclusively, taken above.
  EXPECT_EQ(c->lockRange(0x7FFFFFFE, 1, LockKind::kShared).code(), Status::Code::kBusy);
  // A lock to the end (length 0) covers every byte after its start.
  ASSERT_TRUE(c->lockRange(0x90000000, 0, LockKind::kExclusive).isOk());
  // 0xFFFFFFFF0 lies far past 0x90000000 and beyond 2^32, yet the length-0 lock still reaches it.
  EXPECT_EQ(b->lockRange(0xFFFFFFFF0, 1, LockKind::kShared).code(), Status::Code::kBusy);
}

// Opens with kShared coexist whatever their OpenAccess, and an exclusive open among them is kBusy.
TEST_P(FileSystemTest, ShareModes) {
  mustCreate("t.dbf", "x");
  Result<std::unique_ptr<File>> s1 =
      fs_->open(path("t.dbf"), OpenAccess::kReadOnly, ShareMode::kShared);
  Result<std::unique_ptr<File>> s2 =
      fs_->open(path("t.dbf"), OpenAccess::kReadWrite, ShareMode::kShared);
  ASSERT_TRUE(s1.isOk() && s2.isOk());
  Result<std::unique_ptr<File>> ex =
      fs_->open(path("t.dbf"), OpenAccess::kReadWrite, ShareMode::kExclusive);
  ASSERT_EQ(ex.status().code(), Status::Code::kBusy);
  EXPECT_EQ(ex.status().detail(), "in use by another user");
  // kNone looks without taking part in the open modes.
  EXPECT_TRUE(fs_->open(path("t.dbf"), OpenAccess::kReadOnly, ShareMode::kNone).isOk());
  // Replacing each Result with a plain ok status drops the File it held, and with it that shared
  // open mode; the exclusive open below succeeds only once both are gone.
  s1 = Status::ok();
  s2 = Status::ok();
  ex = fs_->open(path("t.dbf"), OpenAccess::kReadWrite, ShareMode::kExclusive);
  ASSERT_TRUE(ex.isOk()) << ex.status().toString();
  Result<std::unique_ptr<File>> sh =
      fs_->open(path("t.dbf"), OpenAccess::kReadOnly, ShareMode::kShared);
  ASSERT_EQ(sh.status().code(), Status::Code::kBusy);
  EXPECT_EQ(sh.status().detail(), "in use exclusively by another user");
  // Overwriting create against an exclusive holder is kBusy, and the read below shows it did not
  // empty the file before failing.
  Result<std::unique_ptr<File>> cr = fs_->create(path("t.dbf"), ShareMode::kExclusive, true);
  EXPECT_EQ(cr.status().code(), Status::Code::kBusy);
  std::vector<std::byte> buf(1);
  EXPECT_TRUE((*ex)->readExact(0, buf, "content").isOk());  // the failed create cut nothing
}

// A read-only File may take shared byte locks, but an exclusive one is refused with kReadOnly
// rather than kBusy, and writes fail.
TEST_P(FileSystemTest, ExclusiveLockNeedsWritableFile) {
  mustCreate("t.dbf", "x");
  Result<std::unique_ptr<File>> ro =
      fs_->open(path("t.dbf"), OpenAccess::kReadOnly, ShareMode::kShared);
  ASSERT_TRUE(ro.isOk());
  EXPECT_TRUE((*ro)->lockRange(10, 1, LockKind::kShared).isOk());
  EXPECT_EQ((*ro)->lockRange(11, 1, LockKind::kExclusive).code(), Status::Code::kReadOnly);
  EXPECT_FALSE((*ro)->write(0, bytes("y")).isOk());
}

// The 30 ms wait must time out, since a never releases meanwhile. The second wait succeeds once
// the thread unlocks after about 20 ms; 5000 ms leaves room on a slow machine. join() keeps the
// lambda's reference to a valid until the thread ends.
TEST_P(FileSystemTest, LockRangeWaitGetsALockReleasedSoonAndTimesOut) {
  mustCreate("t.dbf", "x");
  auto a = mustOpen("t.dbf");
  auto b = mustOpen("t.dbf");
  ASSERT_TRUE(a->lockRange(0x7FFFFFFE, 1, LockKind::kExclusive).isOk());
  EXPECT_EQ(b->lockRangeWait(0x7FFFFFFE, 1, LockKind::kExclusive, 30ms).code(),
            Status::Code::kBusy);
  std::thread releaser([&] {
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(a->unlockRange(0x7FFFFFFE, 1).isOk());
  });
  EXPECT_TRUE(b->lockRangeWait(0x7FFFFFFE, 1, LockKind::kExclusive, 5000ms).isOk());
  releaser.join();
}

// Gives the instances readable names, so each case is reported once for Posix and once for Memory.
std::string kindName(const ::testing::TestParamInfo<Kind>& p) {
  return p.param == Kind::kPosix ? "Posix" : "Memory";
}
INSTANTIATE_TEST_SUITE_P(AllKinds, FileSystemTest, ::testing::Values(Kind::kPosix, Kind::kMemory),
                         kindName);

// ---- POSIX only: other processes, disk full ----

class PosixFileTest : public ::testing::Test {
 protected:
  std::filesystem::path path(const char* name) const { return tmp_.path() / name; }
  std::unique_ptr<File> open(const char* name, ShareMode share = ShareMode::kNone) {
    Result<std::unique_ptr<File>> f =
        defaultFileSystem()->open(path(name), OpenAccess::kReadWrite, share);
    EXPECT_TRUE(f.isOk()) << f.status().toString();
    return f.isOk() ? std::move(*f) : nullptr;
  }
  void create(const char* name) {
    ASSERT_TRUE(defaultFileSystem()->create(path(name), ShareMode::kNone, true).isOk());
  }
  TempDir tmp_;
};

// A child process that holds a lock (or an open mode) until told to go: it reports "locked" on
// one pipe and waits for a byte on the other.
class LockHolder {
 public:
  // `up` carries the child's one-byte report and `down` the parent's release signal. Each side
  // closes the ends it does not use, so a read sees end of file if the other side dies. The parent
  // blocks on the report, so locked() is settled before the test goes on; a child that dies before
  // reporting reads as 'n'.
  LockHolder(const std::filesystem::path& p, std::uint64_t offset, ShareMode share) {
    int up[2], down[2];
    if (::pipe(up) != 0 || ::pipe(down) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(up[0]);
      ::close(down[1]);
      Result<std::unique_ptr<File>> f =
          defaultFileSystem()->open(p, OpenAccess::kReadWrite, share);
      // With ShareMode::kExclusive the open itself takes the open mode, and the byte lock at
      // `offset` comes on top of it.
      char ok = f.isOk() && (*f)->lockRange(offset, 1, LockKind::kExclusive).isOk() ? 'y' : 'n';
      if (::write(up[1], &ok, 1) != 1) ::_exit(2);
      char go;
      // The child holds its File, and so its locks, until a byte arrives or the pipe closes. _exit
      // skips destructors and atexit handlers of the state copied from the test process.
      if (::read(down[0], &go, 1) != 1) ::_exit(3);
      ::_exit(0);
    }
    ::close(up[1]);
    ::close(down[0]);
    up_ = up[0];
    down_ = down[1];
    char ok = 'n';
    if (::read(up_, &ok, 1) != 1) ok = 'n';
    locked_ = ok == 'y';
  }
  ~LockHolder() { release(); }
  bool locked() const { return locked_; }
  // Signals the child to go, or kills it if the pipe write fails, then waits for it to exit, so
  // its locks are gone when release returns. pid_ = -1 makes a second call, as from the
  // destructor, do nothing.
  void release() {
    if (pid_ <= 0) return;
    char go = 'g';
    if (::write(down_, &go, 1) != 1) ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    ::close(up_);
    ::close(down_);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int up_ = -1;
  int down_ = -1;
  bool locked_ = false;
};

TEST_F(PosixFileTest, LockHeldByAnotherProcess) {
  create("t.dbf");
  LockHolder holder(path("t.dbf"), 0x7FFFFFFE - 5, ShareMode::kShared);
  ASSERT_TRUE(holder.locked());
  auto f = open("t.dbf", ShareMode::kShared);
  ASSERT_NE(f, nullptr);
  // The child's lock blocks this byte even though this process holds no conflicting File itself.
  EXPECT_EQ(f->lockRange(0x7FFFFFFE - 5, 1, LockKind::kExclusive).code(), Status::Code::kBusy);
  EXPECT_TRUE(f->lockRange(0x7FFFFFFE - 6, 1, LockKind::kExclusive).isOk());
  holder.release();  // the process ends: its locks go with it
  EXPECT_TRUE(f->lockRange(0x7FFFFFFE - 5, 1, LockKind::kExclusive).isOk());
}

TEST_F(PosixFileTest, ExclusiveOpenByAnotherProcess) {
  create("t.dbf");
  LockHolder holder(path("t.dbf"), 0, ShareMode::kExclusive);
  ASSERT_TRUE(holder.locked());
  Result<std::unique_ptr<File>> f =
      defaultFileSystem()->open(path("t.dbf"), OpenAccess::kReadWrite, ShareMode::kShared);
  ASSERT_EQ(f.status().code(), Status::Code::kBusy);
  EXPECT_EQ(f.status().toString(),
            "Busy: " + path("t.dbf").string() + ": in use exclusively by another user");
}

// The child replaces itself with sleep after the fork. If the descriptor were inherited across
// exec, sleep would keep the lock's open description alive after a.reset(), and b's lock would be
// kBusy. The 50 ms pause lets the exec happen before a is closed.
TEST_F(PosixFileTest, ProgramsStartedByUsDoNotInheritLocks) {
  create("t.dbf");
  auto a = open("t.dbf");
  ASSERT_TRUE(a->lockRange(100, 1, LockKind::kExclusive).isOk());
  const pid_t child = ::fork();
  if (child == 0) {
    ::execl("/bin/sleep", "sleep", "10", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::this_thread::sleep_for(50ms);  // let the exec happen
  a.reset();
  auto b = open("t.dbf");
  EXPECT_TRUE(b->lockRange(100, 1, LockKind::kExclusive).isOk())
      << "the descriptor leaked into the started program";
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

// Limits files to 4096 bytes. The write at 0 ends at 1000 and succeeds; the write at 4000 would
// end at 5000, so the kernel refuses it with EFBIG, which must come back as kFull. Exit codes 2 to
// 4 tell which step went wrong.
TEST_F(PosixFileTest, FileSizeLimitIsDiskFull) {
  create("big.dbf");
  // In a child, so that the lowered limit cannot disturb other tests.
  const pid_t child = ::fork();
  if (child == 0) {
    auto f = defaultFileSystem()->open(path("big.dbf"), OpenAccess::kReadWrite, ShareMode::kNone);
    struct rlimit rl = {4096, 4096};
    if (!f.isOk() || ::setrlimit(RLIMIT_FSIZE, &rl) != 0) ::_exit(2);
    std::vector<std::byte> block(1000, std::byte{'x'});
    if (!(*f)->write(0, block).isOk()) ::_exit(3);
    Status s = (*f)->write(4000, block);  // crosses the limit
    ::_exit(s.code() == Status::Code::kFull && s.osError() == EFBIG ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Exceeding RLIMIT_FSIZE also sends SIGXFSZ, whose default action ends the process; a normal
  // exit shows that it did not.
  ASSERT_TRUE(WIFEXITED(status)) << "the write killed the process";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Opening a directory must fail rather than yield a File.
TEST_F(PosixFileTest, DirectoryIsNotATable) {
  Result<std::unique_ptr<File>> f =
      defaultFileSystem()->open(tmp_.path(), OpenAccess::kReadOnly, ShareMode::kNone);
  EXPECT_FALSE(f.isOk());
}

// ---- POSIX exclusive files read through a mapping, and the pread fallback ----

enum class Reads { kMapped, kPread };

// Builds its own POSIX file system with mapped reads on or off, so that every case checks the
// mapping and the pread path alike.
class MappedReadTest : public ::testing::TestWithParam<Reads> {
 protected:
  void SetUp() override {
    fs_ = newPosixFileSystem(PosixFileOptions{.mapExclusiveReads = GetParam() == Reads::kMapped});
  }
  std::unique_ptr<File> create(std::string_view content, ShareMode share) {
    Result<std::unique_ptr<File>> f = fs_->create(tmp_.path() / "t.dbf", share, true);
    EXPECT_TRUE(f.isOk()) << f.status().toString();
    if (!content.empty()) {
      EXPECT_TRUE((*f)->write(0, bytes(content)).isOk());
    }
    return f.isOk() ? std::move(*f) : nullptr;
  }
  std::unique_ptr<File> reopen(ShareMode share, OpenAccess access = OpenAccess::kReadWrite) {
    Result<std::unique_ptr<File>> f = fs_->open(tmp_.path() / "t.dbf", access, share);
    EXPECT_TRUE(f.isOk()) << f.status().toString();
    return f.isOk() ? std::move(*f) : nullptr;
  }
  std::string readAt(File& f, std::uint64_t offset, std::size_t n) {
    std::vector<std::byte> buf(n);
    std::size_t got = 0;
    EXPECT_TRUE(f.read(offset, buf, &got).isOk());
    buf.resize(got);
    return text(buf);
  }
  TempDir tmp_;
  std::unique_ptr<FileSystem> fs_;
};

// Each reopen() result is a temporary closed at the end of its statement, so the exclusive opens
// do not conflict with one another. Without mapExclusiveReads nothing is mapped.
TEST_P(MappedReadTest, OnlyExclusiveFilesAreMapped) {
  const bool mapped = GetParam() == Reads::kMapped;
  create("abc", ShareMode::kNone).reset();
  EXPECT_FALSE(reopen(ShareMode::kNone)->readsFromMemory());
  EXPECT_FALSE(reopen(ShareMode::kShared)->readsFromMemory());
  EXPECT_EQ(reopen(ShareMode::kExclusive)->readsFromMemory(), mapped);
  EXPECT_EQ(reopen(ShareMode::kExclusive, OpenAccess::kReadOnly)->readsFromMemory(), mapped);
  auto ro = reopen(ShareMode::kExclusive, OpenAccess::kReadOnly);
  EXPECT_EQ(readAt(*ro, 0, 3), "abc");
}

// Our own writes are seen at once: inside the mapped bytes, past them (the file grows), after
// the file is cut and grown again, and from a file that started empty.
TEST_P(MappedReadTest, ReadsSeeOurOwnWritesGrowthAndTruncation) {
  // Worked contents: "hello world", then "WORLD" at 6 gives "hello WORLD". 5000 p's at 11 end the
  // file at 5011, so 10 bytes at 5008 yield 3. After truncating to 4 only "hell" is left. "far"
  // written at 8192 of an empty file leaves zeros before it, two of them at 8190..8191.
  auto f = create("", ShareMode::kExclusive);
  EXPECT_EQ(readAt(*f, 0, 4), "");
  ASSERT_TRUE(f->write(0, bytes("hello world")).isOk());
  EXPECT_EQ(readAt(*f, 0, 5), "hello");
  ASSERT_TRUE(f->write(6, bytes("WORLD")).isOk());
  EXPECT_EQ(readAt(*f, 0, 64), "hello WORLD");
  const std::string page(5000, 'p');
  ASSERT_TRUE(f->write(11, bytes(page)).isOk());  // grows past the mapped page
  EXPECT_EQ(readAt(*f, 11, 5000), page);
  EXPECT_EQ(readAt(*f, 5008, 10), "ppp");
  ASSERT_TRUE(f->truncate(4).isOk());
  EXPECT_EQ(readAt(*f, 0, 5000), "hell");
  EXPECT_EQ(readAt(*f, 4096, 10), "");
  ASSERT_TRUE(f->truncate(0).isOk());
  EXPECT_EQ(readAt(*f, 0, 1), "");
  ASSERT_TRUE(f->write(8192, bytes("far")).isOk());
  EXPECT_EQ(readAt(*f, 8190, 10), std::string(2, '\0') + "far");
}

// Reads at and past the end, including offsets whose sum with the length would wrap, are short
// or refused, never a fault; readExact names what is missing as on every other file.
TEST_P(MappedReadTest, ReadsPastTheEndAreShort) {
  // "0123456789": 10 bytes at 8 give "89", and reads at 10 or 2^30 give nothing. An offset of 2^64
  // - 2 plus 4 bytes would wrap, so it is kInvalidArgument; got starts at 7 to show that the read
  // sets it to 0. readExact at 8 needs 8..11, past the end at 10.
  auto f = create("0123456789", ShareMode::kExclusive);
  EXPECT_EQ(readAt(*f, 8, 10), "89");
  EXPECT_EQ(readAt(*f, 10, 1), "");
  EXPECT_EQ(readAt(*f, 1u << 30, 16), "");
  std::vector<std::byte> buf(4);
  std::size_t got = 7;
  EXPECT_EQ(f->read(std::numeric_limits<std::uint64_t>::max() - 1, buf, &got).code(),
            Status::Code::kInvalidArgument);
  EXPECT_EQ(got, 0u);
  const Status s = f->readExact(8, buf, "record 3");
  EXPECT_EQ(s.code(), Status::Code::kCorruption);
  EXPECT_NE(s.toString().find("record 3"), std::string::npos) << s.toString();
}

// The lambda gives each instance a readable suffix, as kindName does above.
INSTANTIATE_TEST_SUITE_P(Both, MappedReadTest, ::testing::Values(Reads::kMapped, Reads::kPread),
                         [](const ::testing::TestParamInfo<Reads>& p) {
                           return p.param == Reads::kMapped ? "Mapped" : "Pread";
                         });

// A refused mmap (here: no address space left, in a child process) falls back to pread for
// good; the read still succeeds. Not under AddressSanitizer, whose own mappings would fail too.
#if !defined(__SANITIZE_ADDRESS__)
TEST(MappedReadFallbackTest, RefusedMappingFallsBackToPread) {
  // The write at 64 << 20 (67108864) leaves a sparse file of 67108867 bytes, and the exclusive
  // read-only open reports mapped reads before any read happens.
  TempDir tmp;
  const std::filesystem::path p = tmp.path() / "t.dbf";
  {
    Result<std::unique_ptr<File>> f = defaultFileSystem()->create(p, ShareMode::kNone, true);
    ASSERT_TRUE(f.isOk());
    ASSERT_TRUE((*f)->write(0, bytes("mapped?")).isOk());
    ASSERT_TRUE((*f)->write(std::uint64_t{64} << 20, bytes("end")).isOk());  // sparse, 64 MB
  }
  Result<std::unique_ptr<File>> f =
      defaultFileSystem()->open(p, OpenAccess::kReadOnly, ShareMode::kExclusive);
  ASSERT_TRUE(f.isOk());
  ASSERT_TRUE((*f)->readsFromMemory());
  // In the child, RLIMIT_AS of 0 lets no new mapping succeed. The read of "end" must still return
  // its 3 bytes, and readsFromMemory must then be false, since the fallback stays. Exit codes 2 to
  // 5 name the failed step.
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::byte buf[3] = {};
    std::size_t got = 0;
    const struct rlimit none = {0, 0};
    if (::setrlimit(RLIMIT_AS, &none) != 0) ::_exit(2);
    if (!(*f)->read(std::uint64_t{64} << 20, buf, &got).isOk() || got != 3) ::_exit(3);
    if (buf[0] != std::byte{'e'} || buf[2] != std::byte{'d'}) ::_exit(4);
    ::_exit((*f)->readsFromMemory() ? 5 : 0);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

}  // namespace
}  // namespace dbe
