// dbftool as administrators and other tests run it: every command, the exact dump and seek
// output, and `check` on a table whose tags of every key type went through thousands of
// changes made by the engine.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "dbe/area/table_area.h"
#include "dbe/area/work_area.h"
#include "runtime/dates.h"

namespace {

namespace fs = std::filesystem;

// Standard output and standard error are kept apart here, unlike runProcess in test_support.h,
// which merges them.
struct ToolRun {
  int exitCode = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Reads until end of file or the first failing read and returns what it got.
std::string readAll(int fd) {
  std::string s;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<std::size_t>(n));
  return s;
}

// Runs dbftool with the arguments; standard error goes to a file so that a long standard
// output cannot block it.
ToolRun dbftool(const std::vector<std::string>& args, const fs::path& scratch) {
  ToolRun r;
  // The error file has a fixed name in the fixture's directory and is overwritten by each run.
  const fs::path errFile = scratch / "dbftool.err";
  int out[2];
  if (::pipe(out) != 0) return r;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    // The child exits with 127 when it cannot redirect standard error or start dbftool, a code
    // dbftool itself never returns.
    if (std::freopen(errFile.c_str(), "w", stderr) == nullptr) ::_exit(127);
    std::vector<char*> argv{const_cast<char*>(DBFTOOL)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(DBFTOOL, argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  // Standard output is drained before waiting, so a full pipe cannot stall the child.
  r.out = readAll(out[0]);
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal counts as -1.
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream e(errFile);
  r.err.assign(std::istreambuf_iterator<char>(e), {});
  return r;
}

// Splits at newlines with no empty last line: "a\nb\n" gives {"a","b"}, while "a\n\nb" keeps the
// empty middle line. Empty text gives no lines.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    out.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return out;
}

class DbftoolTest : public ::testing::Test {
 protected:
  // The test process registers the same drivers as dbftool, because some tests open tables
  // directly. Engine settings are reset so a value such as hideDeleted cannot carry over from an
  // earlier test. mkdtemp gives each test a fresh directory.
  void SetUp() override {
    dbe::dbeLoad("FOXDBE", true);
    dbe::dbeLoad("CDXDBE", true);
    dbe::dbeBuild("FOXCDX", "FOXDBE", "CDXDBE");
    dbe::engineSettings() = dbe::EngineSettings{};
    std::string tmpl = (fs::temp_directory_path() / "dbftool-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    // All areas are closed before the directory is removed.
    ASSERT_TRUE(dbe::workspace::closeAll().isOk());
    fs::remove_all(dir_);
  }

  ToolRun tool(std::vector<std::string> args) { return dbftool(args, dir_); }

  void write(const std::string& name, const std::string& text) {
    std::ofstream f(dir_ / name, std::ios::binary);
    f << text;
  }

  fs::path dir_;
};

TEST_F(DbftoolTest, CommandsAndTheirExactOutput) {
  const std::string table = (dir_ / "VENDORS").string();
  // The field list covers every form parseFieldList accepts: width only, width with decimals, and
  // type only.
  ToolRun r = tool({"create", table, "--fields",
                "NUMBER C 5, NAME C 20, DEFACCOUNT N 6 0, RATE F 8 2, VENDINACT L, NOTE M, DUE D"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The CSV exercises a quoted comma and a memo holding a newline, tab, backslash and carriage
  // return. It also has empty values and all three date forms. In row 2 an empty RATE becomes 0,
  // shown as "0.00", and an empty DUE prints as nothing.
  write("in.csv",
        "NUMBER,NAME,DEFACCOUNT,RATE,VENDINACT,NOTE,DUE\n"
        "00003,\"charlie, inc.\",12,1.5,T,\"two\nlines\tand \\ one\r\",2024-03-15\n"
        "00001,Alpha,0,,F,,\n"
        "00002,bravo,-7,-2.25,,\"\",12/31/1999\n");
  r = tool({"import", table, (dir_ / "in.csv").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;

  // Natural order; C without trailing blanks, N and F trimmed, L as T/F/empty, M escaped,
  // D as YYYYMMDD or empty, the deleted flag a blank.
  const std::vector<std::string> all = {
      "1\t \t00003\tcharlie, inc.\t12\t1.50\tT\ttwo\\nlines\\tand \\\\ one\\r\t20240315",
      "2\t \t00001\tAlpha\t0\t0.00\tF\t\t",
      "3\t \t00002\tbravo\t-7\t-2.25\tF\t\t19991231",
  };
  r = tool({"dump", table});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(lines(r.out), all);

  // Record 2 deleted by the engine: hidden by dump and seek unless --all.
  {
    // The engine, not dbftool, deletes record 2: it opens shared, locks the record and closes, so
    // the next dbftool run sees the deletion.
    dbe::OpenOptions o;
    ASSERT_TRUE(dbe::workspace::use(table, o, 1).isOk());
    dbe::WorkArea* a = dbe::workspace::area();
    ASSERT_TRUE(a->goTo(2).isOk());
    bool got = false;
    ASSERT_TRUE(a->lockRecord(&got).isOk());
    ASSERT_TRUE(got);
    ASSERT_TRUE(a->deleteRecord().isOk());
    ASSERT_TRUE(dbe::workspace::closeAll().isOk());
  }
  r = tool({"dump", table});
  EXPECT_EQ(lines(r.out), (std::vector<std::string>{all[0], all[2]}));
  r = tool({"dump", table, "--all"});
  // substr(3) drops "2\t " from the expected line, and "2\t*" puts the deleted flag in its place.
  EXPECT_EQ(lines(r.out), (std::vector<std::string>{all[0], "2\t*" + all[1].substr(3), all[2]}));

  // Tags, then info, dump in tag order, seeks.
  ASSERT_EQ(tool({"index", table, "--tag", "name", "--on", "UPPER(NAME)"}).exitCode, 0);
  ASSERT_EQ(tool({"index", table, "--tag", "ACCT", "--on", "DEFACCOUNT", "--descending"}).exitCode, 0);
  // The filter leaves out record 1 (VENDINACT true). --unique is checked through `info`.
  r = tool({"index", table, "--tag", "ACTIVE", "--on", "NUMBER", "--for", "!VENDINACT", "--unique"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  r = tool({"info", table});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::string> info = lines(r.out);
  // Each wanted line is looked up anywhere in the output; the order is not checked. Tag "name"
  // comes back as NAME. Its key is Character 20, and the 6-wide DEFACCOUNT has an 8-byte numeric
  // key.
  for (const std::string& want :
       {std::string("version\t0xF5"), std::string("records\t3"),
        std::string("field\tNUMBER\tC\t5\t0"), std::string("field\tDEFACCOUNT\tN\t6\t0"),
        std::string("field\tNOTE\tM\t10\t0"), std::string("field\tDUE\tD\t8\t0"),
        std::string("tag\tNAME\tUPPER(NAME)\tfor=\tCharacter 20"),
        std::string("tag\tACCT\tDEFACCOUNT\tfor=\tNumeric 8\tdescending"),
        std::string("tag\tACTIVE\tNUMBER\tfor=!VENDINACT\tCharacter 5\tunique")}) {
    EXPECT_NE(std::find(info.begin(), info.end(), want), info.end()) << want << "\n" << r.out;
  }
  // The tag name matches in any case. The order ALPHA, BRAVO, CHARLIE is records 2, 3 and 1.
  r = tool({"dump", table, "--tag", "Name", "--all"});
  EXPECT_EQ(lines(r.out), (std::vector<std::string>{"2\t*" + all[1].substr(3), all[2], all[0]}));
  // Descending on DEFACCOUNT: 12 (record 1) before -7 (record 3). Deleted record 2 is hidden.
  r = tool({"dump", table, "--tag", "ACCT"});
  EXPECT_EQ(lines(r.out), (std::vector<std::string>{all[0], all[2]}));
  // Only records 2 and 3 pass the filter.
  r = tool({"dump", table, "--tag", "ACTIVE", "--all"});
  EXPECT_EQ(lines(r.out), (std::vector<std::string>{"2\t*" + all[1].substr(3), all[2]}));

  struct SeekCase {
    const char* key;
    bool all;
    const char* says;
  };
  // "BR" finds by prefix. ALPHA is deleted, so without --all the soft seek lands on record 3; with
  // --all it finds record 2. "BZ" falls before CHARLIE (record 1) and "ZZ" goes past the end. The
  // empty key matches the first visible record.
  const SeekCase seeks[] = {
      {"BRAVO", false, "found 3"},    {"BR", false, "found 3"},
      {"ALPHA", false, "notfound 3"}, {"ALPHA", true, "found 2"},
      {"BZ", false, "notfound 1"},    {"ZZ", false, "notfound eof"},
      {"", false, "found 3"},
  };
  for (const auto& c : seeks) {
    std::vector<std::string> args{"seek", table, "--tag", "NAME", c.key};
    if (c.all) args.push_back("--all");
    r = tool(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, std::string(c.says) + "\n") << c.key << (c.all ? " --all" : "");
  }

  // Names resolve without case, with or without the extension.
  r = tool({"check", (dir_ / "vendors.DBF").string()});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "ok\n");

  // Pack drops the deleted record and rebuilds the tags.
  r = tool({"pack", (dir_ / "vendors").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  r = tool({"dump", table, "--tag", "NAME", "--all"});
  EXPECT_EQ(lines(r.out), (std::vector<std::string>{"2" + all[2].substr(1), "1" + all[0].substr(1)}));
  EXPECT_EQ(tool({"check", table}).out, "ok\n");
  // Reindexing a sound table leaves `check` clean.
  EXPECT_EQ(tool({"reindex", table}).exitCode, 0);
  EXPECT_EQ(tool({"check", table}).out, "ok\n");
}

TEST_F(DbftoolTest, BadRequestsAreRefusedWithAReason) {
  const std::string table = (dir_ / "T").string();
  ASSERT_EQ(tool({"create", table, "--fields", "NAME C 10, N N 5 0"}).exitCode, 0);
  write("bad.csv", "NAME,N\nok,1\nnot,a number\n");
  write("nofield.csv", "NAME,MISSING\nx,1\n");
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* says;  // part of standard error
  };
  // Each case must exit with 2 and put the given text in standard error.
  const Case cases[] = {
      {{"frobnicate", table}, 2, "usage"},
      {{"create", (dir_ / "U").string(), "--fields", "NAME Q 5"}, 2, "NAME"},
      {{"create", (dir_ / "U").string(), "--fields", "NAME C x"}, 2, "bad width"},
      {{"dump", (dir_ / "missing").string()}, 2, "missing"},
      {{"dump", table, "--tag", "NOSUCH"}, 2, "NOSUCH"},
      {{"seek", table, "--tag"}, 2, "usage"},
      {{"import", table, (dir_ / "bad.csv").string()}, 2, "line 3, field N: 'a number' is not a number"},
      {{"import", table, (dir_ / "nofield.csv").string()}, 2, "no field MISSING"},
      {{"index", table, "--tag", "X", "--on", "NOSUCHFN(NAME)"}, 2, "NOSUCHFN"},
  };
  for (const auto& c : cases) {
    const ToolRun r = tool(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args[0] << " " << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args[0] << ": " << r.err;
  }
  // The bad row appended nothing; the good row before it is there.
  EXPECT_EQ(lines(tool({"dump", table}).out), std::vector<std::string>{"1\t \tok\t1"});
}

// Tags of every key type over a few thousand records with duplicates and deleted records: order
// and seeks agree with a sort of the records kept in memory, before and after a round of key
// changes, deletions, recalls and appends; `dbftool check` then finds every tag sound.
class KeyModel {
 public:
  // One record of the table. Its record number is its index plus 1. `deleted` is kept because
  // FORACT filters on DELETED().
  struct Row {
    std::string name;
    double amount = 0;
    rt::Date due;
    bool active = false;
    bool deleted = false;
  };
  struct TagDef {
    const char* name;
    const char* key;
    const char* forExpr;
    bool unique;
    bool descending;
    // sortKey must sort bytewise exactly as the tag orders keys. qualifies mirrors the FOR filter.
    // seekValue is what is passed to seek.
    std::function<std::string(const Row&)> sortKey;  // byte order is the tag's key order
    std::function<bool(const Row&)> qualifies;
    std::function<rt::Value(const Row&)> seekValue;
  };

  // Cuts and pads to 12, the NAME width, and upper-cases, mirroring UPPER(NAME).
  static std::string upperPadded(const std::string& s, std::size_t n) {
    std::string u = s.substr(0, n);
    for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    u.resize(n, ' ');
    return u;
  }
  static std::string amountKey(double v) {
    char b[32];
    // Adding 1e6 makes every generated amount (-500 to 500) positive, so zero-padded fixed-width
    // text sorts as numbers do. -2.5 gives "000000999997.50" and 500 gives "000001000500.00".
    std::snprintf(b, sizeof b, "%015.2f", v + 1e6);
    return b;
  }

  static std::vector<TagDef> tags() {
    auto always = [](const Row&) { return true; };
    auto nameKey = [](const Row& r) { return upperPadded(r.name, 12); };
    auto nameSeek = [](const Row& r) { return rt::Value(upperPadded(r.name, 12)); };
    // LOG keys are "F" and "T", so false sorts first. UNQ's key is the text of DTOS(DUE), so its
    // seek passes text as well.
    return {
        {"CHR", "UPPER(NAME)", "", false, false, nameKey, always, nameSeek},
        {"NUM", "AMOUNT", "", false, false, [](const Row& r) { return amountKey(r.amount); },
         always, [](const Row& r) { return rt::Value(r.amount); }},
        {"DAT", "DUE", "", false, false, [](const Row& r) { return rt::dtos(r.due); }, always,
         [](const Row& r) { return rt::Value(r.due); }},
        {"LOG", "ACTIVE", "", false, false,
         [](const Row& r) { return std::string(r.active ? "T" : "F"); }, always,
         [](const Row& r) { return rt::Value(r.active); }},
        {"DSC", "UPPER(NAME)", "", false, true, nameKey, always, nameSeek},
        {"FORACT", "UPPER(NAME)", "ACTIVE .AND. !DELETED()", false, false, nameKey,
         [](const Row& r) { return r.active && !r.deleted; }, nameSeek},
        {"UNQ", "DTOS(DUE)", "", true, false, [](const Row& r) { return rt::dtos(r.due); },
         always, [](const Row& r) { return rt::Value(rt::dtos(r.due)); }},
    };
  }

  // Record numbers in the order the tag holds them.
  std::vector<std::uint32_t> order(const TagDef& t) const {
    // Pairs sort by key, then by record number, which sets the expected order among equal keys.
    std::vector<std::pair<std::string, std::uint32_t>> v;
    for (std::uint32_t i = 0; i < rows.size(); ++i) {
      if (t.qualifies(rows[i])) v.push_back({t.sortKey(rows[i]), i + 1});
    }
    std::sort(v.begin(), v.end());
    // After the sort, std::unique keeps the lowest record number for each key.
    if (t.unique) {
      v.erase(std::unique(v.begin(), v.end(),
                          [](const auto& a, const auto& b) { return a.first == b.first; }),
              v.end());
    }
    // The whole list is reversed, so equal keys also appear with falling record numbers.
    if (t.descending) std::reverse(v.begin(), v.end());
    std::vector<std::uint32_t> out;
    for (const auto& e : v) out.push_back(e.second);
    return out;
  }

  std::vector<Row> rows;
};

void putRow(dbe::WorkArea* a, const KeyModel::Row& r) {
  // Positions 1 to 4 follow the field order given to createTable. The current record must already
  // be appended or locked.
  ASSERT_TRUE(a->fieldPut(1, rt::Value(r.name)).isOk());
  ASSERT_TRUE(a->fieldPut(2, rt::Value(r.amount)).isOk());
  ASSERT_TRUE(a->fieldPut(3, rt::Value(r.due)).isOk());
  ASSERT_TRUE(a->fieldPut(4, rt::Value(r.active)).isOk());
}

KeyModel::Row randomRow(std::mt19937& rng) {
  KeyModel::Row r;
  // With 150 names in two capitalisations, UPPER keys collide often.
  r.name = (rng() % 2 ? "vendor " : "Vendor ") + std::to_string(rng() % 150);
  // (0..4000 - 2000) / 4 gives quarter steps from -500.00 to 500.00.
  r.amount = static_cast<double>(static_cast<int>(rng() % 4001) - 2000) / 4.0;
  // Days are capped at 28, so every year and month gives a valid date.
  r.due = rt::Date::fromYmd(2020 + static_cast<int>(rng() % 3), 1 + static_cast<int>(rng() % 12),
                            1 + static_cast<int>(rng() % 28));
  r.active = rng() % 3 != 0;
  return r;
}

// Walks each tag from the top and compares the record numbers with the model, deleted records
// included. The walk stops once it holds more records than the model, so a cycle ends as a failed
// comparison. Then every 37th position's key is sought exactly and must land on the first record
// with that key in tag order.
void expectTagsMatch(dbe::WorkArea* a, const KeyModel& model, bool includeUnique) {
  for (const auto& t : KeyModel::tags()) {
    if (t.unique && !includeUnique) continue;
    SCOPED_TRACE(t.name);
    ASSERT_TRUE(a->setOrder(t.name).isOk());
    std::vector<std::uint32_t> seen;
    ASSERT_TRUE(a->goTop().isOk());
    while (!a->eof() && seen.size() <= model.rows.size()) {
      seen.push_back(a->recNo());
      ASSERT_TRUE(a->skip(1).isOk());
    }
    const std::vector<std::uint32_t> want = model.order(t);
    ASSERT_EQ(seen, want);
    // Seeks of every 37th record's key land on the first record of that key in tag order.
    for (std::size_t i = 0; i < want.size(); i += 37) {
      const KeyModel::Row& row = model.rows[want[i] - 1];
      const std::string k = t.sortKey(row);
      std::uint32_t first = 0;
      for (std::uint32_t r : want) {
        if (t.sortKey(model.rows[r - 1]) == k) {
          first = r;
          break;
        }
      }
      ASSERT_TRUE(a->seek(t.seekValue(row), false).isOk());
      EXPECT_TRUE(a->found()) << i;
      EXPECT_EQ(a->recNo(), first) << i;
    }
  }
  // Back to natural order for the caller.
  ASSERT_TRUE(a->setOrder("").isOk());
}

TEST_F(DbftoolTest, EveryKeyTypeStaysRightThroughChangesAndCheckFindsItSound) {
  const fs::path table = dir_ / "KEYS";
  ASSERT_TRUE(dbe::workspace::createTable(
                  table,
                  {{"NAME", 'C', 12, 0}, {"AMOUNT", 'N', 9, 2}, {"DUE", 'D', 8, 0},
                   {"ACTIVE", 'L', 1, 0}},
                  true)
                  .isOk());
  // A fixed seed makes the records and the changes the same on every run.
  std::mt19937 rng(20240315);
  KeyModel model;
  dbe::OpenOptions ex;
  // Exclusive use covers the bulk appends and the tag creation.
  ex.shared = false;
  ASSERT_TRUE(dbe::workspace::use(table, ex, 1).isOk());
  dbe::WorkArea* a = dbe::workspace::area();
  for (int i = 0; i < 3000; ++i) {
    KeyModel::Row r = randomRow(rng);
    ASSERT_TRUE(a->appendBlank().isOk());
    putRow(a, r);
    // About one record in ten is deleted after its fields are put.
    if (rng() % 10 == 0) {
      ASSERT_TRUE(a->deleteRecord().isOk());
      r.deleted = true;
    }
    model.rows.push_back(r);
  }
  // The tags are built after the data is in. The shared changes below then exercise upkeep one key
  // at a time.
  for (const auto& t : KeyModel::tags()) {
    ASSERT_TRUE(a->createTag(t.name, t.key, t.forExpr, t.unique, t.descending).isOk()) << t.name;
  }
  expectTagsMatch(a, model, true);
  ASSERT_TRUE(dbe::workspace::closeAll().isOk());

  // Changes in shared mode, each record under its own lock.
  dbe::OpenOptions sh;
  ASSERT_TRUE(dbe::workspace::use(table, sh, 1).isOk());
  a = dbe::workspace::area();
  // A draw of 0 to 3 changes one field, 4 deletes, 5 recalls and 6 appends, about one in seven.
  // The record number is drawn first, and an append ignores it.
  for (int i = 0; i < 1500; ++i) {
    const auto recno = static_cast<std::uint32_t>(1 + rng() % model.rows.size());
    KeyModel::Row& row = model.rows[recno - 1];
    const KeyModel::Row fresh = randomRow(rng);
    bool got = false;
    const int what = static_cast<int>(rng() % 7);
    if (what == 6) {
      ASSERT_TRUE(a->appendBlank().isOk());
      putRow(a, fresh);
      model.rows.push_back(fresh);
    } else {
      ASSERT_TRUE(a->goTo(recno).isOk());
      ASSERT_TRUE(a->lockRecord(&got).isOk());
      ASSERT_TRUE(got);
      switch (what) {
        case 0: ASSERT_TRUE(a->fieldPut(1, rt::Value(fresh.name)).isOk()); row.name = fresh.name; break;
        case 1: ASSERT_TRUE(a->fieldPut(2, rt::Value(fresh.amount)).isOk()); row.amount = fresh.amount; break;
        case 2: ASSERT_TRUE(a->fieldPut(3, rt::Value(fresh.due)).isOk()); row.due = fresh.due; break;
        case 3: ASSERT_TRUE(a->fieldPut(4, rt::Value(fresh.active)).isOk()); row.active = fresh.active; break;
        case 4: ASSERT_TRUE(a->deleteRecord().isOk()); row.deleted = true; break;
        case 5: ASSERT_TRUE(a->recall().isOk()); row.deleted = false; break;
      }
    }
    ASSERT_TRUE(a->unlock().isOk());
  }
  // Which record a unique tag shows for a key depends on the history of the changes (the one
  // that had the key first); `check` below confirms that every key is there with a record that
  // has it, and the order is compared with the sort after the rebuild.
  expectTagsMatch(a, model, false);
  ASSERT_TRUE(dbe::workspace::closeAll().isOk());

  // `check` must pass on the changed tags. After `reindex` the table is reopened and compared
  // again, including UNQ, whose rebuild keeps the lowest record number per key, as the model does.
  ToolRun r = tool({"check", table.string()});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "ok\n");
  ASSERT_EQ(tool({"reindex", table.string()}).exitCode, 0);
  r = tool({"check", table.string()});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "ok\n");
  ASSERT_TRUE(dbe::workspace::use(table, sh, 1).isOk());
  expectTagsMatch(dbe::workspace::area(), model, true);
}

}  // namespace
