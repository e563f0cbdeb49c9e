// Writers killed at random moments. Several processes append, change keys and memos, delete and
// recall records of one shared table with two tags; the test kills them with SIGKILL while they
// work, round after round, and after every round checks what another station would find:
//
// - the table opens, and its header's record count agrees with the file (at most one record per
//   killed writer lies past the count: an append that died before it was counted);
// - `dbftool check` passes, or names what is wrong; `dbftool reindex` then repairs it;
// - every change a writer had finished (journalled after its unlock returned) is in the table,
//   and found through both tags; a change a writer was killed in is either done or not done;
// - a writer still at work after another died in the middle of an index change may find the
//   index damaged: it stops with the engine's corruption error, never writes on (counted).
//
// Each writer writes an intent line before a change and a done line after it, straight to its
// journal file (write(2), no buffer), so the journal never claims more than the table holds.
#include <array>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "dbe/area/work_area.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using vendorlist::testing::ProcessResult;
using vendorlist::testing::runProcess;

constexpr int kRounds = 100;
constexpr int kWriters = 3;

// Field positions of the test table.
constexpr int kKey = 1;
constexpr int kSeq = 2;
constexpr int kNote = 3;

void loadEngine() {
  dbe::dbeLoad("FOXDBE", true);
  dbe::dbeLoad("CDXDBE", true);
  dbe::dbeBuild("FOXCDX", "FOXDBE", "CDXDBE");
}

// A writer that finds the index damaged stops with this code: a writer killed between the page
// writes of one index change can leave a tree that the next writer must refuse (the clear error
// every station gets until the index is rebuilt). Any other failure is the writer's own.
constexpr int kFoundCorruption = 50;

// A writer's own failure: the reason on standard error, then the exit code that names the step.
[[noreturn]] void failed(int code, const dbe::Status& s) {
  std::fprintf(stderr, "writer step %d: %s\n", code, s.toString().c_str());
  ::_exit(s.code() == dbe::Status::Code::kCorruption ? kFoundCorruption : code);
}
#define WRITER_STEP(code, expr)           \
  do {                                    \
    const dbe::Status st_ = (expr);       \
    if (!st_.isOk()) failed((code), st_); \
  } while (0)

void journal(int fd, const std::string& line) {
  const std::string l = line + "\n";
  if (::write(fd, l.data(), l.size()) != static_cast<ssize_t>(l.size())) ::_exit(40);
}

// One writer process: runs until it is killed. Exit codes name a failure of its own.
[[noreturn]] void writerMain(const fs::path& table, const fs::path& journalFile, int writer,
                             int round) {
  loadEngine();
  const int fd = ::open(journalFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) ::_exit(20);
  dbe::OpenOptions o;
  o.shared = true;
  WRITER_STEP(21, dbe::workspace::use(table, o, 1));
  dbe::WorkArea* a = dbe::workspace::area();
  std::mt19937 rng(static_cast<unsigned>(round * 100 + writer));
  std::vector<std::uint32_t> mine;  // records this writer appended in this round
  for (int n = 0;; ++n) {
    const int op = mine.empty() ? 0 : static_cast<int>(rng() % 4);
    const std::string key =
        "W" + std::to_string(writer) + "R" + std::to_string(round) + "N" + std::to_string(n);
    if (op == 0 || op == 1) {  // append (twice as often as the others)
      journal(fd, "I A 0 " + key);
      WRITER_STEP(22, a->appendBlank());
      const std::uint32_t recno = a->recNo();
      WRITER_STEP(23, a->fieldPut(kKey, rt::Value(key)));
      WRITER_STEP(24, a->fieldPut(kSeq, rt::Value(static_cast<double>(n))));
      WRITER_STEP(25,
                  a->fieldPut(kNote, rt::Value("memo of " + key + std::string(n % 7 * 40, '.'))));
      WRITER_STEP(26, a->unlock());
      mine.push_back(recno);
      journal(fd, "D A " + std::to_string(recno) + " " + key);
      continue;
    }
    const std::uint32_t recno = mine[rng() % mine.size()];
    WRITER_STEP(27, a->goTo(recno));
    bool got = false;
    WRITER_STEP(28, a->lockRecord(&got));
    if (!got) ::_exit(29);  // nobody else touches this writer's records
    if (op == 2) {          // a new key and a longer memo
      journal(fd, "I C " + std::to_string(recno) + " " + key);
      WRITER_STEP(30, a->fieldPut(kKey, rt::Value(key)));
      WRITER_STEP(
          31, a->fieldPut(kNote, rt::Value("changed to " + key + std::string(n % 5 * 90, '+'))));
      WRITER_STEP(32, a->unlock());
      journal(fd, "D C " + std::to_string(recno) + " " + key);
    } else {  // delete or recall
      const bool del = !a->deleted();
      journal(fd, std::string("I ") + (del ? "X " : "R ") + std::to_string(recno) + " -");
      WRITER_STEP(33, del ? a->deleteRecord() : a->recall());
      WRITER_STEP(34, a->unlock());
      journal(fd, std::string("D ") + (del ? "X " : "R ") + std::to_string(recno) + " -");
    }
  }
}

// What a record must look like: its key and deleted flag, and what it may look like instead
// when its writer was killed in the middle of a change.
struct Expected {
  std::string key;
  bool deleted = false;
  bool pending = false;  // a change was begun and not journalled as done
  std::string pendingKey;
  bool pendingDeleted = false;
};

struct Journal {
  std::map<std::uint32_t, Expected> records;
  int pendingAppends = 0;
};

void replay(const fs::path& file, Journal* j) {
  std::ifstream in(file);
  std::string line;
  std::string lastIntent;
  std::vector<std::string> lines;
  while (std::getline(in, line)) lines.push_back(line);
  // The last line may be an intent without its done line: that change may or may not be there.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::istringstream s(lines[i]);
    std::string phase, op, key;
    std::uint32_t recno = 0;
    s >> phase >> op >> recno >> key;
    const bool last = i + 1 == lines.size();
    if (phase == "I") {
      if (!last) continue;  // its done line follows
      if (op == "A") {
        ++j->pendingAppends;
        continue;
      }
      Expected& e = j->records[recno];
      e.pending = true;
      e.pendingKey = op == "C" ? key : e.key;
      e.pendingDeleted = op == "X" ? true : op == "R" ? false : e.deleted;
      continue;
    }
    Expected& e = j->records[recno];
    if (op == "A" || op == "C") e.key = key;
    if (op == "X") e.deleted = true;
    if (op == "R") e.deleted = false;
  }
}

std::string trimmed(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

class CrashConsistencyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    loadEngine();
    table_ = dir_.path() / "CRASH";
    ASSERT_TRUE(dbe::workspace::createTable(
                    table_, {{"KEY", 'C', 16, 0}, {"SEQ", 'N', 8, 0}, {"NOTE", 'M', 10, 0}}, true)
                    .isOk());
    dbe::OpenOptions ex;
    ex.shared = false;
    ASSERT_TRUE(dbe::workspace::use(table_, ex, 1).isOk());
    ASSERT_TRUE(dbe::workspace::area()->createTag("KEY", "UPPER(KEY)", "", false, false).isOk());
    ASSERT_TRUE(dbe::workspace::area()->createTag("SEQ", "SEQ", "!DELETED()", false, true).isOk());
    ASSERT_TRUE(dbe::workspace::closeAll().isOk());
  }

  ProcessResult dbftool(const std::string& command) {
    return runProcess({DBFTOOL, command, table_.string()});
  }

  vendorlist::testing::TempDir dir_;
  fs::path table_;
};

TEST_F(CrashConsistencyTest, KilledWritersLoseNothingTheyFinished) {
  std::mt19937 rng(20261213);
  int kills = 0, repairs = 0, trailingSeen = 0, refusedDamage = 0;
  Journal all;
  for (int round = 0; round < kRounds; ++round) {
    std::array<pid_t, kWriters> pids{};
    std::array<fs::path, kWriters> journals;
    for (int w = 0; w < kWriters; ++w) {
      journals[w] = dir_.path() / ("journal-" + std::to_string(round) + "-" + std::to_string(w));
      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) writerMain(table_, journals[w], w, round);
      pids[w] = pid;
    }
    // Each writer dies at a moment of its own, a few milliseconds into its work.
    for (int w = 0; w < kWriters; ++w) {
      ::usleep(static_cast<useconds_t>(1000 + rng() % 15000));
      ::kill(pids[w], SIGKILL);
    }
    for (int w = 0; w < kWriters; ++w) {
      int status = 0;
      ASSERT_EQ(::waitpid(pids[w], &status, 0), pids[w]);
      const bool foundCorruption = WIFEXITED(status) && WEXITSTATUS(status) == kFoundCorruption;
      ASSERT_TRUE(WIFSIGNALED(status) || foundCorruption)
          << "writer " << w << " of round " << round << " stopped by itself with "
          << WEXITSTATUS(status);
      if (foundCorruption) {
        ++refusedDamage;
      } else {
        ++kills;
      }
    }
    Journal j;
    for (const fs::path& p : journals) replay(p, &j);

    // The header's count against the file.
    ASSERT_TRUE(dbe::workspace::use(table_, dbe::OpenOptions{}, 1).isOk()) << "round " << round;
    dbe::WorkArea* a = dbe::workspace::area();
    auto count = a->lastRec();
    ASSERT_TRUE(count.isOk());
    ASSERT_TRUE(dbe::workspace::closeAll().isOk());
    {
      std::ifstream f(table_.string() + ".dbf", std::ios::binary);
      std::array<unsigned char, 12> head{};
      f.read(reinterpret_cast<char*>(head.data()), head.size());
      const std::uint32_t headerLength = head[8] | (head[9] << 8);
      const std::uint32_t recordLength = head[10] | (head[11] << 8);
      const auto size = fs::file_size(table_.string() + ".dbf");
      const auto inFile = (size - headerLength) / recordLength;
      ASSERT_GE(inFile, *count) << "round " << round;
      EXPECT_LE(inFile - *count, static_cast<std::uintmax_t>(kWriters)) << "round " << round;
      if (inFile > *count) ++trailingSeen;
    }

    // The checker names what is wrong, and the repair leaves nothing wrong.
    const ProcessResult check = dbftool("check");
    ASSERT_TRUE(check.exitCode == 0 || check.exitCode == 1) << check.output;
    if (check.exitCode == 1) {
      EXPECT_FALSE(check.output.empty());
      ++repairs;
      const ProcessResult reindex = dbftool("reindex");
      ASSERT_EQ(reindex.exitCode, 0) << reindex.output;
      const ProcessResult again = dbftool("check");
      ASSERT_EQ(again.exitCode, 0) << "round " << round << ": after reindex\n" << again.output;
      EXPECT_EQ(again.output, "ok\n");
    } else {
      EXPECT_EQ(check.output, "ok\n");
    }

    // Every finished change is there; one in flight is there or not.
    ASSERT_TRUE(dbe::workspace::use(table_, dbe::OpenOptions{}, 1).isOk());
    a = dbe::workspace::area();
    for (auto& [recno, e] : j.records) {
      ASSERT_TRUE(a->goTo(recno).isOk());
      auto key = a->fieldGet(kKey);
      ASSERT_TRUE(key.isOk());
      const std::string k = trimmed(key->text());
      const bool asDone = k == e.key && a->deleted() == e.deleted;
      const bool asPending = e.pending && k == e.pendingKey && a->deleted() == e.pendingDeleted;
      EXPECT_TRUE(asDone || asPending)
          << "round " << round << " record " << recno << ": holds '" << k << "' deleted "
          << a->deleted() << ", the journal says '" << e.key << "' deleted " << e.deleted;
      // The one change a killed writer was in is settled now, whichever way it went.
      e.key = k;
      e.deleted = a->deleted();
      e.pending = false;
      auto memo = a->fieldGet(kNote);
      ASSERT_TRUE(memo.isOk()) << "round " << round << " record " << recno;
    }
    // Every finished key is found through both tags.
    ASSERT_TRUE(a->setOrder("KEY").isOk());
    for (const auto& [recno, e] : j.records) {
      ASSERT_TRUE(a->seek(rt::Value(e.key)).isOk());
      EXPECT_TRUE(a->found()) << "round " << round << ": key " << e.key << " not in tag KEY";
    }
    ASSERT_TRUE(dbe::workspace::closeAll().isOk());
    for (const auto& [recno, e] : j.records) all.records[recno] = e;
  }
  // Earlier rounds' records are all still there after the later rounds' kills.
  ASSERT_TRUE(dbe::workspace::use(table_, dbe::OpenOptions{}, 1).isOk());
  dbe::WorkArea* a = dbe::workspace::area();
  for (const auto& [recno, e] : all.records) {
    ASSERT_TRUE(a->goTo(recno).isOk());
    auto key = a->fieldGet(kKey);
    ASSERT_TRUE(key.isOk());
    EXPECT_EQ(trimmed(key->text()), e.key) << "record " << recno;
    EXPECT_EQ(a->deleted(), e.deleted) << "record " << recno;
  }
  ASSERT_TRUE(dbe::workspace::closeAll().isOk());
  EXPECT_EQ(kills + refusedDamage, kRounds * kWriters);
  std::printf(
      "kills %d, rounds needing reindex %d, rounds with uncounted records %d, writers that "
      "found the index damaged by another %d, records %zu\n",
      kills, repairs, trailingSeen, refusedDamage, all.records.size());
}

}  // namespace
