/*
 * Tests Uplog against a fresh tavolog in a temporary data directory. Each test starts from a
 * cleared session with user MOXT, the mm/dd/yyyy date format and a clock fixed at 14:05:33 on
 * 2026-12-11; TearDown restores the clock, the date settings and the work areas. The entries
 * helper reads the log back through work area 250, away from the areas Uplog picks. A
 * parameterised suite checks the comment, key field and stamp case by case, and further tests
 * cover blank field names, settlement suffixes, errors, a missing index, concurrent writers and an
 * outside .dbf reader.
 */
#include "change_log.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "dbe/area/table_area.h"
#include "dbe/area/work_area.h"
#include "log_fixture.h"
#include "runtime/clock.h"
#include "runtime/dates.h"
#include "runtime/error.h"
#include "runtime/variables.h"
#include "tables/field_access.h"

namespace audit {
namespace {

using rt::Value;

// Text fields hold the stored values with their trailing spaces removed, so a padded key compares
// equal to the plain one.
struct LogEntry {
  std::string filecode, filekey, filekey2, filetime, fileuser, fileupdate;
  rt::Date filedate;
};

class UplogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::sessionClearForTest();
    rt::sessionDeclare("kovuser", "MOXT");
    savedDates_ = rt::dateSettings();
    rt::setDateFormat("mm/dd/yyyy");
    // With the seconds dropped, this clock gives every entry the filetime "1405".
    rt::setFixedClock({2026, 12, 11, 14, 5, 33});
    makeChangeLog(drive_);
  }
  void TearDown() override {
    (void)dbe::workspace::closeAll();
    dbe::workspace::select(1);
    rt::setClock({});
    rt::dateSettings() = savedDates_;
    rt::sessionClearForTest();
  }

  // Every entry of the log, in record order.
  std::vector<LogEntry> entries() {
    const int was = dbe::workspace::selected();
    // Area 250 is well above the areas Uplog takes, so reading the log does not shift which area
    // is lowest and free.
    EXPECT_TRUE(dbe::workspace::use(drive_.dir() / "TAVOLOG.DBF", {}, 250).isOk());
    std::vector<LogEntry> out;
    dbe::WorkArea* a = dbe::workspace::area(250);
    // If the use failed, the EXPECT above has already recorded it and the caller sees no entries.
    if (a == nullptr) return out;
    EXPECT_TRUE(a->goTop().isOk());
    auto text = [&](const char* f) {
      std::string s = tables::fieldValue(f, 250).text();
      while (!s.empty() && s.back() == ' ') s.pop_back();
      return s;
    };
    while (!a->eof()) {
      out.push_back({text("filecode"), text("filekey"), text("filekey2"), text("filetime"),
                     text("fileuser"), text("fileupdate"),
                     tables::fieldValue("filedate", 250).date()});
      EXPECT_TRUE(a->skip(1).isOk());
    }
    EXPECT_TRUE(dbe::workspace::closeArea(250).isOk());
    // The earlier selection is restored, so checks made after reading still see what Uplog left
    // selected.
    dbe::workspace::select(was);
    return out;
  }

  tables::TestDrive drive_;
  rt::DateSettings savedDates_;
};

struct Case {
  const char* name;
  Value logtype, logid, logfield, logftype, from, to;
  const char* comment;
  bool longKey;  // the key goes into filekey2
};

class UplogCaseTest : public UplogTest, public ::testing::WithParamInterface<Case> {};

TEST_P(UplogCaseTest, OneEntryWithItsCommentKeyAndStamp) {
  const Case& c = GetParam();
  // Starting from area 3 shows that Uplog ignores the selection: with nothing open it uses area 1
  // and leaves it selected.
  dbe::workspace::select(3);
  Uplog(c.logtype, c.logid, c.logfield, c.logftype, c.from, c.to);
  // The log used the lowest free area, and that area is selected and empty now.
  EXPECT_EQ(dbe::workspace::selected(), 1);
  EXPECT_EQ(dbe::workspace::area(), nullptr);
  const auto all = entries();
  ASSERT_EQ(all.size(), 1u);
  const LogEntry& e = all[0];
  EXPECT_EQ(e.fileupdate, c.comment);
  // Only the first character of the log type is stored, so "ACCT" is expected back as "A".
  EXPECT_EQ(e.filecode, c.logtype.text().substr(0, 1));
  EXPECT_EQ(e.filekey, c.longKey ? "" : c.logid.text());
  EXPECT_EQ(e.filekey2, c.longKey ? c.logid.text() : "");
  EXPECT_EQ(e.filedate, rt::Date::fromYmd(2026, 12, 11));
  EXPECT_EQ(e.filetime, "1405");
  EXPECT_EQ(e.fileuser, "MOXT");
}

// "C" is none of D, N or L, so the values are handled as trimmed texts.
const Value kText("C");

// Traces: "ADDRESS" begins with ADD but is a changed field; "add" in lowercase is no ADD; "DELETED
// BY" begins with DELETE; " NAME " and the values are trimmed; an all-space old value drops
// "from"; 0 is no blank; "j" is not a long type, while "ACCT" is.
INSTANTIATE_TEST_SUITE_P(
    Comments, UplogCaseTest,
    ::testing::Values(
        Case{"Add", "A", "K1", "ADD", kText, "", "", "Added Record", true},
        Case{"AddressIsAField", "V", "K1", "ADDRESS", kText, "", "12 MAIN",
             "Changed ADDRESS to 12 MAIN", false},
        Case{"AddInLowerCaseIsAField", "V", "K1", "add", kText, "", "x", "Changed add to x", false},
        Case{"Delete", "V", "K1", "DELETE", kText, "", "", "Deleted Record", false},
        Case{"DeleteAnything", "C", "K1", "DELETED BY", kText, "", "", "Deleted Record", true},
        Case{"TextsTrimmed", "J", "K1", " NAME ", kText, "  OLD  ", " NEW ",
             "Changed NAME from OLD to NEW", true},
        Case{"BlankOldValue", "V", "K1", "NAME", kText, "     ", "SMITH TRUCKING",
             "Changed NAME to SMITH TRUCKING", false},
        Case{"Logical", "C", "K1", "ACTIVE", "L", true, false,
             "Changed ACTIVE from True to False", true},
        Case{"LogicalOfAnotherKind", "V", "K1", "ACTIVE", "L", Value(), "T",
             "Changed ACTIVE from False to False", false},
        Case{"Numbers", "V", "K1", "AMOUNT", "N", 12.5, 100, "Changed AMOUNT from 12.5 to 100",
             false},
        Case{"NumberZeroIsNotBlank", "V", "K1", "AMOUNT", "N", 0, -3.25,
             "Changed AMOUNT from 0 to -3.25", false},
        Case{"Dates", "V", "K1", "PAIDON", "D", rt::Date::fromYmd(2016, 3, 7),
             rt::Date::fromYmd(2016, 12, 31), "Changed PAIDON from 03/07/2016 to 12/31/2016",
             false},
        Case{"LowerCaseTypeIsNotLong", "j", "K1", "ADD", kText, "", "", "Added Record", false},
        Case{"LongKeyType", "ACCT", "K1", "ADD", kText, "", "", "Added Record", true}),
    [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

TEST_F(UplogTest, AChangeWithoutAFieldNameWritesNothing) {
  // Both the empty name and the all-space name return before the table is opened.
  Uplog("V", "K1", "", "C", "a", "b");
  Uplog("V", "K1", "   ", "C", "a", "b");
  EXPECT_TRUE(entries().empty());
}

TEST_F(UplogTest, SettlementEntriesNameTheirSettlement) {
  // Record 2 holds "AB" and "R2", padded to widths 4 and 8, which shows in the expected suffixes.
  drive_.table("STDEDUCT.DBF", {{"sdtrancd", 'C', 4, 0}, {"sdref", 'C', 8, 0}},
               {{Value("PAY1"), Value("REF00001")}, {Value("AB"), Value("R2")}});
  dbe::OpenOptions o;
  o.alias = "stdeduct";
  ASSERT_TRUE(dbe::workspace::use(drive_.dir() / "STDEDUCT.DBF", o, 1).isOk());
  // Uplog reads the settlement from the current record of the stdeduct area, so the entry must
  // name record 2.
  ASSERT_TRUE(dbe::workspace::area(1)->goTo(2).isOk());
  Uplog("E", "K1", "ADD", "C", "", "");
  Uplog("E", "K1", "NAME", "C", "", "X");
  EXPECT_EQ(dbe::workspace::selected(), 2);  // area 1 holds stdeduct
  ASSERT_NE(dbe::workspace::area(1), nullptr);
  const auto all = entries();
  ASSERT_EQ(all.size(), 2u);
  // The settlement fields untrimmed.
  EXPECT_EQ(all[0].fileupdate, "Added Record (AB  /REF->R2      )");
  EXPECT_EQ(all[1].fileupdate, "Changed NAME to X (AB  /REF->R2      )");
  // E is not a long-key type, so its key goes to filekey.
  EXPECT_EQ(all[0].filekey, "K1");
}

TEST_F(UplogTest, ASettlementEntryWithoutItsSettlementIsAnErrorAndWritesNothing) {
  rt::Error got;
  // The handler records the error, and the test then expects Uplog to throw.
  rt::ScopedErrorHandler h([&](const rt::Error& e) { got = e; });
  EXPECT_THROW(Uplog("E", "K1", "ADD", "C", "", ""), rt::ErrorException);
  // The settlement is read before the append, so the missing alias stops the call with no entry in
  // the log.
  EXPECT_NE(got.description.find("STDEDUCT"), std::string::npos) << got.description;
  EXPECT_TRUE(entries().empty());
}

TEST_F(UplogTest, AValueOfAnotherTypeThanSaidIsTheCallersError) {
  rt::ScopedErrorHandler h([](const rt::Error&) {});
  // A text given for "D" and a text given for "N" both fail while the values are formatted, which
  // happens before the log is opened.
  EXPECT_THROW(Uplog("V", "K1", "PAIDON", "D", "03/07/2016", ""), rt::ErrorException);
  EXPECT_THROW(Uplog("V", "K1", "AMOUNT", "N", "12", 3), rt::ErrorException);
  EXPECT_TRUE(entries().empty());
}

TEST_F(UplogTest, WithoutItsIndexFileTheLogIsStillWritten) {
  std::filesystem::remove(drive_.dir() / "TAVOLOG.DBF");
  std::filesystem::remove(drive_.dir() / "TAVOLOG.CDX");
  // The table is rebuilt without tags, so Uplog skips addIndex and appends to the bare table.
  makeChangeLog(drive_, /*withIndex=*/false);
  Uplog("V", "K1", "ADD", "C", "", "");
  ASSERT_EQ(entries().size(), 1u);
}

// Four forked processes each write 40 entries under their own key, P0 to P3, so lost or doubled
// appends show up as a missing or repeated key and comment.
TEST_F(UplogTest, FourProcessesLoggingAtOnceLoseNoEntry) {
  constexpr int kProcesses = 4;
  constexpr int kEach = 40;
  std::vector<pid_t> kids;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int status = 0;
      try {
        for (int i = 0; i < kEach; ++i) {
          // The numbers i and i + 1 format without decimals, so the comment matches the
          // std::to_string text built below.
          Uplog("V", "P" + std::to_string(p), "FIELD" + std::to_string(i), "N", i, i + 1);
        }
      } catch (...) {
        status = 1;
      }
      ::_exit(status);
    }
    kids.push_back(pid);
  }
  for (pid_t pid : kids) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::set<std::string> seen;
  for (const LogEntry& e : entries()) {
    // A key-plus-comment pair seen twice means one append landed twice.
    EXPECT_TRUE(seen.insert(e.filekey + " " + e.fileupdate).second) << "twice: " << e.fileupdate;
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(kProcesses * kEach));
  for (int p = 0; p < kProcesses; ++p) {
    for (int i = 0; i < kEach; ++i) {
      const std::string want = "P" + std::to_string(p) + " Changed FIELD" + std::to_string(i) +
                               " from " + std::to_string(i) + " to " + std::to_string(i + 1);
      EXPECT_EQ(seen.count(want), 1u) << want;
    }
  }
  // The index holds every entry too: the scope of one writer's key finds all of its entries.
  ASSERT_TRUE(dbe::workspace::use(drive_.dir() / "TAVOLOG.DBF", {}, 1).isOk());
  dbe::WorkArea* a = dbe::workspace::area(1);
  ASSERT_TRUE(a->setOrder("tavolog").isOk());
  // Writer P2's 40 entries must all be found through the tavolog tag under scope "VP2".
  ASSERT_TRUE(a->setScope(Value("VP2"), Value("VP2")).isOk());
  ASSERT_TRUE(a->goTop().isOk());
  int inScope = 0;
  while (!a->eof()) {
    ++inScope;
    ASSERT_TRUE(a->skip(1).isOk());
  }
  EXPECT_EQ(inScope, kEach);
  // And the index agrees with the table entry for entry.
  auto* table = dynamic_cast<dbe::TableArea*>(a);
  ASSERT_NE(table, nullptr);
  std::vector<std::string> faults;
  // verifyIndexes collects any disagreement between the table and its tags into faults, which must
  // stay empty.
  ASSERT_TRUE(table->verifyIndexes(&faults).isOk());
  EXPECT_EQ(faults, std::vector<std::string>{});
}

// The written log read back by an independent reader of .dbf files (Debian's python3-dbf).
TEST_F(UplogTest, AnIndependentReaderSeesTheEntriesAsWritten) {
  // The test is skipped rather than failed when the python dbf module cannot be imported.
  if (std::system("/usr/bin/python3 -c 'import dbf' >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "python3-dbf is not installed";
  }
  Uplog("A", "ACCT77", "ADD", "C", "", "");
  Uplog("V", "V100", "ACTIVE", "L", true, false);
  const std::filesystem::path out = drive_.root() / "dump.txt";
  const std::string script =
      "import dbf, sys\n"
      "t = dbf.Table(sys.argv[1]); t.open(dbf.READ_ONLY)\n"
      "with open(sys.argv[2], 'w') as o:\n"
      "  for r in t:\n"
      "    o.write('|'.join([r.filecode.rstrip(), r.filekey.rstrip(), r.filekey2.rstrip(),\n"
      "      r.filedate.isoformat(), r.filetime, r.fileuser.rstrip(), r.fileupdate.rstrip()]) + '\\n')\n";
  const std::filesystem::path py = drive_.root() / "dump.py";
  std::ofstream(py) << script;
  // The paths are quoted in single quotes, so the shell passes them as whole arguments.
  const std::string command = "/usr/bin/python3 '" + py.string() + "' '" +
                              (drive_.dir() / "TAVOLOG.DBF").string() + "' '" + out.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream in(out);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // The A entry's key lands in filekey2 and the V entry's key in filekey; the date comes back in
  // ISO form.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "A||ACCT77|2026-12-11|1405|MOXT|Added Record",
                       "V|V100||2026-12-11|1405|MOXT|Changed ACTIVE from True to False"}));
}

}  // namespace
}  // namespace audit
