// Several processes append to one shared table with two tags at once, each holding the lock of
// the record it fills: afterwards every record is there once and both tags agree with the table.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "table_area.h"
#include "work_area.h"

namespace dbe {
namespace {

namespace fs = std::filesystem;

// 4 × 500 = 2000 records expected in the table and in each tag.
constexpr int kProcesses = 4;
constexpr int kPerProcess = 500;

// Every process, parent and each forked child, loads the drivers and builds FOXCDX before opening
// a table.
void loadEngine() {
  dbeLoad("FOXDBE", true);
  dbeLoad("CDXDBE", true);
  dbeBuild("FOXCDX", "FOXDBE", "CDXDBE");
}

// The child's work; returns its exit status.
int appendAsChild(const fs::path& table, int writer) {
  loadEngine();
  OpenOptions o;
  // Exit codes 10 to 15 tell which step failed in the child; the parent only requires 0.
  if (!workspace::use(table, o, 1).isOk()) return 10;
  WorkArea* a = workspace::area();
  for (int i = 0; i < kPerProcess; ++i) {
    // The new record stays locked until unlock, so both fields are written under its lock; writer
    // 2 at i = 7 writes KEY "W2-7" and SEQ 20007.
    if (!a->appendBlank().isOk()) return 11;
    const std::string key = "W" + std::to_string(writer) + "-" + std::to_string(i);
    if (!a->fieldPut(1, rt::Value(key)).isOk()) return 12;
    if (!a->fieldPut(2, rt::Value(static_cast<double>(writer * 10000 + i))).isOk()) return 13;
    if (!a->unlock().isOk()) return 14;
  }
  return workspace::closeAll().isOk() ? 0 : 15;
}

TEST(MultiProcess, ConcurrentSharedAppendsLoseNothing) {
  loadEngine();
  std::string tmpl = (fs::temp_directory_path() / "multiproc-XXXXXX").string();
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  const fs::path dir = tmpl;
  const fs::path table = dir / "SHARED";
  ASSERT_TRUE(workspace::createTable(table, {{"KEY", 'C', 12, 0}, {"SEQ", 'N', 8, 0}}, true).isOk());
  {
    OpenOptions ex;
    ex.shared = false;
    // The tags are built on an exclusive open and closed before any fork, so each child opens the
    // finished table shared.
    ASSERT_TRUE(workspace::use(table, ex, 1).isOk());
    ASSERT_TRUE(workspace::area()->createTag("KEY", "KEY", "", false, false).isOk());
    ASSERT_TRUE(workspace::area()->createTag("SEQ", "SEQ", "", false, true).isOk());
    ASSERT_TRUE(workspace::closeAll().isOk());
  }

  std::vector<pid_t> kids;
  for (int w = 0; w < kProcesses; ++w) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The child leaves through _exit so it never returns into the test runner or runs the parent's
    // exit handlers.
    if (pid == 0) _exit(appendAsChild(table, w));
    kids.push_back(pid);
  }
  for (pid_t pid : kids) {
    int status = 0;
    // A nonzero exit status here is the code of the child's failed step.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }

  OpenOptions o;
  ASSERT_TRUE(workspace::use(table, o, 1).isOk());
  auto* a = dynamic_cast<TableArea*>(workspace::area());
  // 2000 records means no append was lost and none took another's slot.
  auto count = a->lastRec();
  ASSERT_TRUE(count.isOk());
  EXPECT_EQ(count.value(), static_cast<std::uint32_t>(kProcesses * kPerProcess));
  std::vector<std::string> faults;
  // faults lists every disagreement found between the tags and the table; an empty list means both
  // tags match.
  ASSERT_TRUE(a->verifyIndexes(&faults).isOk());
  EXPECT_EQ(faults, std::vector<std::string>{});
  // Every key once, found through the tag.
  ASSERT_TRUE(a->setOrder("KEY").isOk());
  // Walking in KEY order, a key inserted twice would show up as a duplicate.
  std::set<std::string> seen;
  ASSERT_TRUE(a->goTop().isOk());
  while (!a->eof()) {
    auto v = a->fieldGet(1);
    ASSERT_TRUE(v.isOk());
    EXPECT_TRUE(seen.insert(v->text()).second) << "doubled: " << v->text();
    ASSERT_TRUE(a->skip(1).isOk());
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(kProcesses * kPerProcess));
  for (int w = 0; w < kProcesses; ++w) {
    // The last key of each writer, e.g. "W3-499", must be found through the tag.
    ASSERT_TRUE(a->seek(rt::Value("W" + std::to_string(w) + "-" + std::to_string(kPerProcess - 1))).isOk());
    EXPECT_TRUE(a->found()) << w;
  }
  ASSERT_TRUE(workspace::closeAll().isOk());
  fs::remove_all(dir);
}

// Another process's exclusive open shuts out every open here, and its shared open with a record
// lock shuts out an exclusive open and that record's lock, not the others.
TEST(MultiProcess, ExclusiveOpensAndRecordLocksConflictAcrossProcesses) {
  loadEngine();
  std::string tmpl = (fs::temp_directory_path() / "multiproc-XXXXXX").string();
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  const fs::path dir = tmpl;
  const fs::path table = dir / "LOCKS";
  ASSERT_TRUE(workspace::createTable(table, {{"KEY", 'C', 8, 0}}, true).isOk());
  {
    OpenOptions ex;
    ex.shared = false;
    ASSERT_TRUE(workspace::use(table, ex, 1).isOk());
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(workspace::area()->appendBlank().isOk());
    ASSERT_TRUE(workspace::area()->createTag("KEY", "KEY", "", false, false).isOk());
    ASSERT_TRUE(workspace::closeAll().isOk());
  }
  for (const bool childExclusive : {true, false}) {
    SCOPED_TRACE(childExclusive ? "the other process holds the table exclusively"
                                : "the other process holds record 2 of a shared open");
    // up carries the child's 'y' or 'n' once its open (and lock) is in place; down keeps the child
    // holding them until the parent has tried its opens and locks.
    int up[2], down[2];
    ASSERT_EQ(pipe(up), 0);
    ASSERT_EQ(pipe(down), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      loadEngine();
      OpenOptions o;
      o.shared = !childExclusive;
      char ok = workspace::use(table, o, 1).isOk() ? 'y' : 'n';
      if (ok == 'y' && !childExclusive) {
        bool got = false;
        ok = workspace::area()->goTo(2).isOk() && workspace::area()->lockRecord(&got).isOk() && got
                 ? 'y'
                 : 'n';
      }
      char c;
      // Exit 3 when the handshake fails, so the parent's status check reports it.
      if (write(up[1], &ok, 1) != 1 || read(down[0], &c, 1) != 1) _exit(3);
      _exit(workspace::closeAll().isOk() ? 0 : 4);
    }
    char ok = 'n';
    ASSERT_EQ(read(up[0], &ok, 1), 1);
    ASSERT_EQ(ok, 'y');
    OpenOptions ex;
    ex.shared = false;
    // Refused as busy in both rounds: an exclusive open conflicts with any open elsewhere.
    EXPECT_EQ(workspace::use(table, ex, 1).code(), Status::Code::kBusy);
    OpenOptions sh;
    // Refused only when the child holds the table exclusively; a shared open sits beside the
    // child's shared open.
    const Status shared = workspace::use(table, sh, 1);
    if (childExclusive) {
      EXPECT_EQ(shared.code(), Status::Code::kBusy);
    } else {
      ASSERT_TRUE(shared.isOk()) << shared.toString();
      WorkArea* a = workspace::area();
      bool got = true;
      ASSERT_TRUE(a->goTo(2).isOk());
      ASSERT_TRUE(a->lockRecord(&got).isOk());
      EXPECT_FALSE(got);
      // The file lock is refused too while another process holds any record lock.
      ASSERT_TRUE(a->lockFile(&got).isOk());
      EXPECT_FALSE(got);
      // Record 3 is free: record locks conflict only on the same record.
      ASSERT_TRUE(a->goTo(3).isOk());
      ASSERT_TRUE(a->lockRecord(&got).isOk());
      EXPECT_TRUE(got);
      ASSERT_TRUE(workspace::closeAll().isOk());
    }
    // Lets the child close and exit, releasing its open and lock.
    ASSERT_EQ(write(down[1], "g", 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int fd : {up[0], up[1], down[0], down[1]}) close(fd);
    // Once the other process is gone, the table opens exclusively here.
    ASSERT_TRUE(workspace::use(table, ex, 1).isOk());
    // Closed again so the next round's child can open the table.
    ASSERT_TRUE(workspace::closeAll().isOk());
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace dbe
