// Several workstations at once on one table. Processes, each with several threads (each thread
// with its own work areas), open the vendor table through kov_OpenDBF, append records, lock
// records through KOVRCLCK to add one to a counter, log each change with Uplog and release with
// KOVUNLCK, for a fixed number of rounds; another process keeps opening the same table
// exclusively through kov_OpenDBF and appending while it holds it. At the end every committed
// append is there once, every committed increment is counted once (no lost update), the change
// log holds one entry per increment, both tables' indexes agree with their records, and no
// process hung.
//
// A refused open or lock is not a failure here: with nobody answering, kov_OpenDBF's and
// KOVRCLCK's alerts close as with Quit and the routines return false; such rounds are counted
// and left out.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "audit/change_log.h"
#include "audit/log_fixture.h"
#include "dbe/area/table_area.h"
#include "gui/backend.h"
#include "gui/scripted_backend.h"
#include "runtime/variables.h"
#include "tables/field_access.h"
#include "tables/kov_open.h"
#include "tables/record_lock.h"
#include "tables/test_drive.h"

namespace {

namespace fs = std::filesystem;
using rt::Value;

constexpr int kProcesses = 3;
constexpr int kThreads = 3;
constexpr int kRounds = 120;
constexpr int kSeedRecords = 30;
constexpr int kExclusiveVisits = 5;

// Field positions of VENDORS.
constexpr int kNumber = 1;
constexpr int kName = 2;
constexpr int kHits = 3;

std::string trimmed(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// What one process did, written to its journal file when it ends: "A key" for an append, "H n"
// for an increment of seed record n, "R" for a refused open or lock, "F text" for a failure.
class Journal {
 public:
  void add(const std::string& line) {
    std::lock_guard<std::mutex> lock(mu_);
    lines_.push_back(line);
  }
  bool save(const fs::path& file) {
    std::ofstream out(file);
    for (const std::string& l : lines_) out << l << "\n";
    return static_cast<bool>(out);
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
};

void workerThread(int process, int thread, Journal* journal) {
  std::mt19937 rng(static_cast<unsigned>(process * 100 + thread));
  for (int round = 0; round < kRounds; ++round) {
    try {
      if (!tables::kov_OpenDBF(Value("VENDORS"))) {
        journal->add("R open");
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        continue;
      }
      dbe::WorkArea* a = dbe::workspace::area();
      const int area = dbe::workspace::selected();
      if (round % 2 == 0) {  // an append, logged
        const std::string key = "P" + std::to_string(process) + "T" + std::to_string(thread) + "R" +
                                std::to_string(round);
        if (!a->appendBlank().isOk()) throw std::runtime_error("append blank");
        if (!a->fieldPut(kNumber, Value(key)).isOk() ||
            !a->fieldPut(kName, Value("vendor " + key)).isOk() ||
            !a->fieldPut(kHits, Value(0.0)).isOk()) {
          throw std::runtime_error("fill the new record");
        }
        tables::KOVUNLCK();
        journal->add("A " + key);
        audit::Uplog(Value("V"), Value(key), Value("ADD"), Value("C"), Value(""), Value(""));
      } else {  // one more hit on a seed record, under its lock, logged
        const std::uint32_t recno = 1 + rng() % kSeedRecords;
        if (!a->goTo(recno).isOk()) throw std::runtime_error("goto");
        if (!tables::KOVRCLCK()) {
          journal->add("R lock");
        } else {
          auto hits = a->fieldGet(kHits);
          if (!hits.isOk()) throw std::runtime_error("read hits");
          const double before = hits->number();
          if (!a->fieldPut(kHits, Value(before + 1)).isOk()) throw std::runtime_error("hits");
          tables::KOVUNLCK();
          journal->add("H " + std::to_string(recno));
          audit::Uplog(Value("V"), Value("S" + std::to_string(recno)), Value("HITS"), Value("N"),
                       Value(before), Value(before + 1));
        }
      }
      dbe::workspace::select(area);
      if (!dbe::workspace::closeAll().isOk()) throw std::runtime_error("close");
    } catch (const std::exception& e) {
      journal->add(std::string("F ") + e.what());
      (void)dbe::workspace::closeAll();
    } catch (...) {
      journal->add("F error");
      (void)dbe::workspace::closeAll();
    }
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 2000));
  }
}

[[noreturn]] void workerProcess(int process, const fs::path& journalFile) {
  gui::setBackend(std::make_shared<gui::ScriptedBackend>());
  Journal journal;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      tables::TestDrive::loadEngine();
      workerThread(process, t, &journal);
    });
  }
  for (std::thread& t : threads) t.join();
  ::_exit(journal.save(journalFile) ? 0 : 1);
}

// Opens the table exclusively again and again (each refusal is one alert closed with Quit),
// appends one record each time it gets in, and closes it.
[[noreturn]] void exclusiveProcess(const fs::path& journalFile) {
  gui::setBackend(std::make_shared<gui::ScriptedBackend>());
  tables::TEST_setOpenAttemptHook(
      [](int) { std::this_thread::sleep_for(std::chrono::milliseconds(2)); });
  Journal journal;
  for (int visit = 0; visit < kExclusiveVisits; ++visit) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    int refused = 0;
    while (!tables::kov_OpenDBF(Value("VENDORS"), Value(true))) {
      ++refused;
      if (std::chrono::steady_clock::now() > deadline) {
        journal.add("F never got the table exclusively");
        ::_exit(journal.save(journalFile) ? 2 : 1);
      }
    }
    journal.add("E " + std::to_string(refused));
    dbe::WorkArea* a = dbe::workspace::area();
    const std::string key = "X" + std::to_string(visit);
    if (!a->appendBlank().isOk() || !a->fieldPut(kNumber, Value(key)).isOk() ||
        !a->fieldPut(kHits, Value(0.0)).isOk() || !a->commit().isOk()) {
      journal.add("F exclusive append");
    } else {
      journal.add("A " + key);
    }
    if (!dbe::workspace::closeAll().isOk()) journal.add("F exclusive close");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::_exit(journal.save(journalFile) ? 0 : 1);
}

// Waits for a child for at most `limit`; a child still running then is killed (a hang).
bool waitFor(pid_t pid, std::chrono::seconds limit, int* status) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    const pid_t r = ::waitpid(pid, status, WNOHANG);
    if (r == pid) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, status, 0);
  return false;
}

TEST(ContentionTest, StationsAppendLockChangeAndLogWithoutLosingAnything) {
  tables::TestDrive drive;
  rt::sessionClearForTest();
  rt::sessionDeclare("kovuser", "LOAD");
  std::vector<std::vector<Value>> seed;
  for (int i = 1; i <= kSeedRecords; ++i) {
    seed.push_back(
        {Value("S" + std::to_string(i)), Value("seed " + std::to_string(i)), Value(0.0)});
  }
  drive.table("VENDORS.DBF", {{"NUMBER", 'C', 10, 0}, {"NAME", 'C', 30, 0}, {"HITS", 'N', 6, 0}},
              seed, {{"NUMBER", "NUMBER"}, {"NAME", "UPPER(NAME)"}});
  audit::makeChangeLog(drive);

  std::vector<pid_t> pids;
  std::vector<fs::path> journals;
  for (int p = 0; p <= kProcesses; ++p) {
    journals.push_back(drive.root() / ("journal-" + std::to_string(p)));
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (p == kProcesses) exclusiveProcess(journals.back());
      workerProcess(p, journals.back());
    }
    pids.push_back(pid);
  }
  for (std::size_t i = 0; i < pids.size(); ++i) {
    int status = 0;
    ASSERT_TRUE(waitFor(pids[i], std::chrono::seconds(300), &status)) << "process " << i << " hung";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "process " << i;
  }

  std::set<std::string> appended;
  std::map<int, int> hits;
  int refused = 0, increments = 0, exclusiveWaits = 0;
  for (const fs::path& j : journals) {
    std::ifstream in(j);
    for (std::string line; std::getline(in, line);) {
      const std::string rest = line.size() > 2 ? line.substr(2) : "";
      switch (line[0]) {
        case 'A':
          EXPECT_TRUE(appended.insert(rest).second) << rest;
          break;
        case 'H':
          ++hits[std::stoi(rest)];
          ++increments;
          break;
        case 'R':
          ++refused;
          break;
        case 'E':
          exclusiveWaits += std::stoi(rest);
          break;
        default:
          ADD_FAILURE() << j.filename() << ": " << line;
      }
    }
  }
  EXPECT_GT(appended.size(), static_cast<std::size_t>(kExclusiveVisits));

  // The vendor table: each committed append once, each increment counted.
  ASSERT_TRUE(dbe::workspace::use(drive.dir() / "VENDORS.DBF", {}, 1).isOk());
  auto* a = dynamic_cast<dbe::TableArea*>(dbe::workspace::area(1));
  ASSERT_NE(a, nullptr);
  std::vector<std::string> faults;
  ASSERT_TRUE(a->verifyIndexes(&faults).isOk());
  EXPECT_EQ(faults, std::vector<std::string>{});
  ASSERT_TRUE(a->setOrder("NUMBER").isOk());
  std::map<std::string, int> inTable;
  ASSERT_TRUE(a->goTop().isOk());
  while (!a->eof()) {
    const std::string number = trimmed(a->fieldGet(kNumber)->text());
    ++inTable[number];
    if (number[0] == 'S') {
      EXPECT_EQ(a->fieldGet(kHits)->number(), hits[std::stoi(number.substr(1))]) << number;
    }
    ASSERT_TRUE(a->skip(1).isOk());
  }
  for (const std::string& key : appended) EXPECT_EQ(inTable[key], 1) << key;
  EXPECT_EQ(inTable.size(), appended.size() + kSeedRecords);
  ASSERT_TRUE(dbe::workspace::closeAll().isOk());

  // The change log: one entry per committed append and increment, its indexes sound.
  ASSERT_TRUE(dbe::workspace::use(drive.dir() / "TAVOLOG.DBF", {}, 1).isOk());
  a = dynamic_cast<dbe::TableArea*>(dbe::workspace::area(1));
  faults.clear();
  ASSERT_TRUE(a->verifyIndexes(&faults).isOk());
  EXPECT_EQ(faults, std::vector<std::string>{});
  auto entries = a->lastRec();
  ASSERT_TRUE(entries.isOk());
  EXPECT_EQ(static_cast<int>(*entries),
            increments + static_cast<int>(appended.size()) - kExclusiveVisits);
  ASSERT_TRUE(dbe::workspace::closeAll().isOk());
  std::printf("appends %zu, increments %d, refused opens or locks %d, exclusive refusals %d\n",
              appended.size(), increments, refused, exclusiveWaits);
}

}  // namespace
