// dbftool: create, import, index, inspect, check and repair the program's tables from the
// command line. See the README for the commands. Tables are opened shared unless a command
// needs them exclusively (index, reindex, pack), with the same locks as the program, so several
// dbftool processes and the program can work on one table at once.
#include <cctype>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "csv.h"
#include "dbe/area/table_area.h"
#include "dbe/area/work_area.h"
#include "dbe/dbf/table.h"
#include "runtime/dates.h"

namespace {

// Exit codes: 0 for success, 2 for usage and for any failure of another command. `check` returns 1
// when it finds faults or cannot open the table. The repair test expects 1 from `check` before
// `reindex` and 0 after.
constexpr int kExitOk = 0;
constexpr int kExitFaults = 1;
constexpr int kExitError = 2;

// `command` is argv[1] and `table` is argv[2`]. Options may come in any order after them. Words
// that are not options go to `positional` in the order given: the CSV file of `import`, the key of
// `seek`. Every command accepts every option and ignores the ones it does not read.
struct Args {
  std::string command;
  std::string table;
  std::vector<std::string> positional;
  std::optional<std::string> fields, tag, on, forExpr;
  bool unique = false, descending = false, all = false;
};

// Writes the synopsis to standard error and returns 2, so a command can end with `return
// usage();`. The tests look for "usage" in standard error.
int usage() {
  std::fputs(
      "usage:\n"
      "  dbftool create TABLE --fields \"NAME C 40, AMOUNT N 10 2, DUE D, PAID L, NOTE M\"\n"
      "  dbftool import TABLE FILE.csv\n"
      "  dbftool index TABLE --tag NAME --on EXPR [--for EXPR] [--unique] [--descending]\n"
      "  dbftool info TABLE\n"
      "  dbftool dump TABLE [--tag NAME] [--all]\n"
      "  dbftool seek TABLE --tag NAME KEY [--all]\n"
      "  dbftool check TABLE\n"
      "  dbftool reindex TABLE\n"
      "  dbftool pack TABLE\n",
      stderr);
  return kExitError;
}

// Every engine failure outside `check` ends here, as one "dbftool: WHAT: STATUS" line on standard
// error and exit code 2.
int fail(const std::string& what, const dbe::Status& s) {
  std::fprintf(stderr, "dbftool: %s: %s\n", what.c_str(), s.toString().c_str());
  return kExitError;
}

// Returns false when fewer than two words follow the program name, when an option that needs a
// value is the last word, or on an unknown word beginning with "--". `main` then prints usage; for
// example `seek T --tag` fails this way. A repeated option keeps its last value. A word with a
// single dash is taken as positional.
bool parseArgs(int argc, char** argv, Args* a) {
  if (argc < 3) return false;
  a->command = argv[1];
  a->table = argv[2];
  for (int i = 3; i < argc; ++i) {
    const std::string s = argv[i];
    // Consumes the next word by advancing the loop's own index, so a value such as "--x" after
    // --on is taken as the value and not read as an option.
    auto value = [&](std::optional<std::string>* out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    if (s == "--fields") {
      if (!value(&a->fields)) return false;
    } else if (s == "--tag") {
      if (!value(&a->tag)) return false;
    } else if (s == "--on") {
      if (!value(&a->on)) return false;
    } else if (s == "--for") {
      if (!value(&a->forExpr)) return false;
    } else if (s == "--unique") {
      a->unique = true;
    } else if (s == "--descending") {
      a->descending = true;
    } else if (s == "--all") {
      a->all = true;
    } else if (s.rfind("--", 0) == 0) {
      std::fprintf(stderr, "dbftool: unknown option %s\n", s.c_str());
      return false;
    } else {
      a->positional.push_back(s);
    }
  }
  return true;
}

// Strips any whitespace at both ends. Numeric, float and date fields go through here, as do CSV
// header names and values.
std::string trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

// Strips only trailing blanks, the padding of character fields. Leading blanks and tabs are data
// and stay.
std::string rtrim(std::string_view s) {
  size_t e = s.size();
  while (e > 0 && s[e - 1] == ' ') --e;
  return std::string(s.substr(0, e));
}

// Splits the list at commas and each item at whitespace into NAME TYPE [WIDTH [DECIMALS]]. The
// type must be one letter and is upper-cased. Width and decimals must be whole decimal numbers
// with nothing after them; an omitted one keeps the FieldSpec default, as in "DUE D". Judging the
// type and the sizes is left to createTable. Example: "NAME C 20, QTY N 5 0" gives {NAME, 'C', 20}
// and {QTY, 'N', 5, 0}.
bool parseFieldList(const std::string& text, std::vector<dbe::dbf::FieldSpec>* out,
                    std::string* error) {
  size_t start = 0;
  // The `<=` lets the item after the last comma be read. For "A C," the second pass finds an empty
  // item at the end and stops; for "A C" the loop ends because `start` becomes 4.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    const std::string item = trim(std::string_view(text).substr(start, comma - start));
    start = comma + 1;
    if (item.empty()) {
      // An empty item, as from ",," or a leading comma, is skipped. Only an empty item at the end
      // stops the loop.
      if (comma >= text.size()) break;
      continue;
    }
    std::vector<std::string> parts;
    size_t p = 0;
    while (p < item.size()) {
      while (p < item.size() && std::isspace(static_cast<unsigned char>(item[p]))) ++p;
      size_t q = p;
      while (q < item.size() && !std::isspace(static_cast<unsigned char>(item[q]))) ++q;
      if (q > p) parts.push_back(item.substr(p, q - p));
      p = q;
    }
    // A type of more than one letter, such as "CHAR", fails here, as does a lone name or a fifth
    // word.
    if (parts.size() < 2 || parts.size() > 4 || parts[1].size() != 1) {
      *error = "bad field '" + item + "': expected NAME TYPE [WIDTH [DECIMALS]]";
      return false;
    }
    dbe::dbf::FieldSpec f;
    f.name = parts[0];
    f.type = static_cast<char>(std::toupper(static_cast<unsigned char>(parts[1][0])));
    auto num = [&](const std::string& s, int* v) {
      // Accepts only a complete decimal integer, so "x" or "20a" gives the "bad width" message the
      // tests check.
      auto r = std::from_chars(s.data(), s.data() + s.size(), *v);
      return r.ec == std::errc() && r.ptr == s.data() + s.size();
    };
    if (parts.size() >= 3 && !num(parts[2], &f.length)) {
      *error = "bad width in field '" + item + "'";
      return false;
    }
    if (parts.size() == 4 && !num(parts[3], &f.decimals)) {
      *error = "bad decimals in field '" + item + "'";
      return false;
    }
    out->push_back(f);
  }
  if (out->empty()) {
    *error = "no fields given";
    return false;
  }
  return true;
}

// `index`, `reindex` and `pack` ask for exclusive use; every other command opens the table shared.
dbe::Status openTable(const Args& a, bool exclusive) {
  dbe::OpenOptions opt;
  opt.shared = !exclusive;
  return dbe::workspace::use(a.table, opt, 1);
}

// The cast reaches TableArea calls such as record(), table(), verifyIndexes() and reindex(), which
// the commands need beyond the WorkArea interface.
dbe::TableArea* current() {
  return dynamic_cast<dbe::TableArea*>(dbe::workspace::area());
}

// ---- dump ----

std::string escapeMemo(const std::string& s) {
  // The backslash is doubled so the escapes stay unambiguous. Tab and newline are escaped because
  // dump puts tabs between fields and newlines between records. Example: a memo of two, newline,
  // lines becomes `two\nlines`.
  std::string out;
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      default: out += c;
    }
  }
  return out;
}

// Character, numeric, float and date fields are printed from their raw bytes without decoding.
// Character fields lose trailing blanks; the others are trimmed, so a date shows as YYYYMMDD or
// nothing. A logical field shows T, F or nothing from its first byte. Every other type is decoded
// to a value, and a failure is returned so `check` can list it.
dbe::Status formatField(dbe::TableArea* area, std::size_t i, std::string* out) {
  const auto& rec = area->record();
  const auto& f = rec.schema().field(i);
  auto raw = rec.fieldBytes(i);
  const std::string_view bytes(reinterpret_cast<const char*>(raw.data()), raw.size());
  namespace ft = dbe::dbf::field_type;
  switch (f.type) {
    case ft::kCharacter: *out = rtrim(bytes); return dbe::Status::ok();
    case ft::kNumeric:
    case ft::kFloat:
    case ft::kDate: *out = trim(bytes); return dbe::Status::ok();
    case ft::kLogical: {
      // An empty logical field is treated as a blank, and a blank prints as nothing.
      const char c = bytes.empty() ? ' ' : bytes[0];
      *out = (c == 'T' || c == 't' || c == 'Y' || c == 'y')   ? "T"
             : (c == 'F' || c == 'f' || c == 'N' || c == 'n') ? "F"
                                                              : "";
      return dbe::Status::ok();
    }
    default: break;
  }
  // Memo values are read through the table rather than the record buffer, so a memo pointer that
  // leads nowhere fails here. Other fields are decoded from the record.
  auto v = f.isMemo() ? area->table()->value(rec, i) : rec.value(i);
  if (!v.isOk()) return v.status();
  if (f.isMemo()) {
    *out = v->isText() ? escapeMemo(v->text()) : "";
  } else if (v->isNumber() && f.type == ft::kInteger) {
    *out = std::to_string(static_cast<long long>(v->number()));
  } else if (v->isNil()) {
    out->clear();
  } else {
    *out = v->debugString();
  }
  return dbe::Status::ok();
}

// Prints one line per record: the record number, a tab, '*' for a deleted record or a blank, then
// a tab before each non-system field. The order is natural, or the tag's order when --tag is
// given. Output goes to standard output only.
int cmdDump(const Args& a) {
  // Set before the table opens, so deleted records are skipped unless --all is given.
  dbe::engineSettings().hideDeleted = !a.all;
  if (auto s = openTable(a, false); !s.isOk()) return fail("open " + a.table, s);
  dbe::TableArea* area = current();
  if (a.tag) {
    if (auto s = area->setOrder(*a.tag); !s.isOk()) return fail("tag " + *a.tag, s);
  }
  if (auto s = area->goTop(); !s.isOk()) return fail("read", s);
  std::string line, value;
  const std::size_t n = area->record().schema().fieldCount();
  while (!area->eof()) {
    line = std::to_string(area->recNo());
    line += '\t';
    line += area->record().isDeleted() ? '*' : ' ';
    for (std::size_t i = 0; i < n; ++i) {
      // Fields marked as system are skipped, so the columns match the field list the user created.
      if (area->record().schema().field(i).isSystem()) continue;
      if (auto s = formatField(area, i, &value); !s.isOk()) return fail("read", s);
      line += '\t';
      line += value;
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
    if (auto s = area->skip(1); !s.isOk()) return fail("read", s);
  }
  return kExitOk;
}

// ---- seek ----

int cmdSeek(const Args& a) {
  // `seek` needs --tag and exactly one key word.
  if (!a.tag || a.positional.size() != 1) return usage();
  dbe::engineSettings().hideDeleted = !a.all;
  if (auto s = openTable(a, false); !s.isOk()) return fail("open " + a.table, s);
  dbe::TableArea* area = current();
  if (auto s = area->setOrder(*a.tag); !s.isOk()) return fail("tag " + *a.tag, s);
  // The key is always passed as text, and the seek is soft: a miss leaves the area on the next
  // record in tag order, or at end of file. On the NAME tag of the test table, "BR" finds bravo
  // (record 3), "BZ" stops on charlie (record 1) and "ZZ" gives eof.
  if (auto s = area->seek(rt::Value(a.positional[0]), /*soft=*/true); !s.isOk()) {
    return fail("seek", s);
  }
  if (area->found()) {
    std::printf("found %u\n", area->recNo());
  } else if (area->eof()) {
    std::printf("notfound eof\n");
  } else {
    std::printf("notfound %u\n", area->recNo());
  }
  return kExitOk;
}

// ---- create, import, index ----

int cmdCreate(const Args& a) {
  if (!a.fields) return usage();
  std::vector<dbe::dbf::FieldSpec> fields;
  std::string error;
  if (!parseFieldList(*a.fields, &fields, &error)) {
    std::fprintf(stderr, "dbftool: %s\n", error.c_str());
    return kExitError;
  }
  // Passes true for structuralIndex, so later `index` commands have a compound index to add tags
  // to.
  if (auto s = dbe::workspace::createTable(a.table, fields, /*structuralIndex=*/true); !s.isOk()) {
    return fail("create " + a.table, s);
  }
  return kExitOk;
}

// Numeric types are parsed as a double, and the whole trimmed text must be used; a blank becomes
// 0. A blank date becomes an empty date. A logical is true only when its first letter is T, Y or
// 1. Any other type keeps the untrimmed text, so leading blanks in character and memo fields
// survive.
bool textToValue(const dbe::FieldInfo& f, const std::string& text, rt::Value* out,
                 std::string* error) {
  const std::string t = trim(text);
  switch (f.type) {
    case 'N':
    case 'F':
    case 'I':
    case 'B':
    case 'Y': {
      if (t.empty()) {
        *out = rt::Value(0);
        return true;
      }
      double d = 0;
      auto r = std::from_chars(t.data(), t.data() + t.size(), d);
      if (r.ec != std::errc() || r.ptr != t.data() + t.size()) {
        *error = "'" + text + "' is not a number";
        return false;
      }
      *out = rt::Value(d);
      return true;
    }
    case 'D': {
      if (t.empty()) {
        *out = rt::Value(rt::Date{});
        return true;
      }
      std::string digits;
      for (char c : t) {
        if (std::isdigit(static_cast<unsigned char>(c))) digits += c;
      }
      rt::Date d;
      // "2024-03-15" gives the digits 20240315 and contains '-', and "20240315" is exactly 8
      // characters; both go to stod. "12/31/1999" also yields 8 digits, but it has no '-' and 10
      // characters, so it goes to the MM/DD/YYYY parse.
      if (digits.size() == 8 && (t.find('-') != std::string::npos || t.size() == 8)) {
        d = rt::stod(digits);
      } else {
        // The date format is process-wide, so it is saved and put back, leaving later conversions
        // unaffected.
        rt::DateSettings saved = rt::dateSettings();
        rt::setDateFormat("mm/dd/yyyy");
        d = rt::textToDate(t);
        rt::dateSettings() = saved;
      }
      if (d.isEmpty()) {
        *error = "'" + text + "' is not a date (YYYYMMDD, YYYY-MM-DD or MM/DD/YYYY)";
        return false;
      }
      *out = rt::Value(d);
      return true;
    }
    case 'L': {
      const char c = t.empty() ? ' ' : static_cast<char>(std::toupper(static_cast<unsigned char>(t[0])));
      *out = rt::Value(c == 'T' || c == 'Y' || c == '1');
      return true;
    }
    default:
      *out = rt::Value(text);
      return true;
  }
}

// The header row names the fields, trimmed and looked up by position. Each later row is converted
// in full, then appended and filled field by field. The first bad row stops the import with exit
// 2, and rows already imported stay; the refusal test expects the good row before the bad one.
int cmdImport(const Args& a) {
  if (a.positional.size() != 1) return usage();
  std::ifstream in(a.positional[0], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "dbftool: cannot read %s\n", a.positional[0].c_str());
    return kExitError;
  }
  if (auto s = openTable(a, false); !s.isOk()) return fail("open " + a.table, s);
  dbe::TableArea* area = current();
  dbftool::CsvReader csv(in);
  std::vector<std::string> header, row;
  std::string error;
  if (!csv.next(&header, &error)) {
    std::fprintf(stderr, "dbftool: %s: %s\n", a.positional[0].c_str(),
                 error.empty() ? "no header row" : error.c_str());
    return kExitError;
  }
  std::vector<int> pos;
  for (const auto& h : header) {
    const int p = area->fieldPos(trim(h));
    // A position of 0 is taken to mean the table has no such field.
    if (p == 0) {
      std::fprintf(stderr, "dbftool: %s: no field %s in %s\n", a.positional[0].c_str(),
                   trim(h).c_str(), a.table.c_str());
      return kExitError;
    }
    pos.push_back(p);
  }
  long imported = 0;
  while (csv.next(&row, &error)) {
    // A blank line reads as a single empty value. It is skipped rather than reported as a count
    // mismatch.
    if (row.size() == 1 && trim(row[0]).empty()) continue;  // a blank line
    if (row.size() != header.size()) {
      std::fprintf(stderr, "dbftool: %s line %ld: %zu values for %zu fields\n",
                   a.positional[0].c_str(), csv.line(), row.size(), header.size());
      return kExitError;
    }
    // Convert the whole row before appending, so that a bad value appends nothing.
    std::vector<rt::Value> values(row.size());
    for (size_t i = 0; i < row.size(); ++i) {
      if (!textToValue(area->fieldInfo(pos[i]), row[i], &values[i], &error)) {
        std::fprintf(stderr, "dbftool: %s line %ld, field %s: %s\n", a.positional[0].c_str(),
                     csv.line(), trim(header[i]).c_str(), error.c_str());
        return kExitError;
      }
    }
    // Each record is unlocked as soon as its fields are put, before the next CSV row is read.
    if (auto s = area->appendBlank(); !s.isOk()) return fail("append", s);
    for (size_t i = 0; i < row.size(); ++i) {
      if (auto s = area->fieldPut(pos[i], values[i]); !s.isOk()) {
        return fail("line " + std::to_string(csv.line()) + ", field " + trim(header[i]), s);
      }
    }
    if (auto s = area->unlock(); !s.isOk()) return fail("write", s);
    ++imported;
  }
  // `next` also returns false on a CSV parse error. A non-empty `error` tells that apart from the
  // end of the file.
  if (!error.empty()) {
    std::fprintf(stderr, "dbftool: %s: %s\n", a.positional[0].c_str(), error.c_str());
    return kExitError;
  }
  // Closing here means the count is printed only after the writes have closed without error.
  if (auto s = dbe::workspace::closeAll(); !s.isOk()) return fail("close", s);
  std::fprintf(stderr, "dbftool: %ld records imported\n", imported);
  return kExitOk;
}

int cmdIndex(const Args& a) {
  if (!a.tag || !a.on) return usage();
  if (auto s = openTable(a, true); !s.isOk()) return fail("open " + a.table, s);
  // A missing --for becomes an empty filter expression.
  if (auto s = current()->createTag(*a.tag, *a.on, a.forExpr.value_or(""), a.unique,
                                    a.descending);
      !s.isOk()) {
    return fail("index " + *a.tag, s);
  }
  if (auto s = dbe::workspace::closeAll(); !s.isOk()) return fail("close", s);
  return kExitOk;
}

// ---- info, check, reindex, pack ----

int cmdInfo(const Args& a) {
  // Prints tab-separated lines: name, version, code page, record count, each non-system field,
  // then one line per tag. A tag line holds the key expression, "for=" plus the filter (empty when
  // there is none), the key type and length, and any flags. For example: tag, ACCT, DEFACCOUNT,
  // for=, "Numeric 8", descending. A tag that cannot be used prints its problem instead.
  if (auto s = openTable(a, false); !s.isOk()) return fail("open " + a.table, s);
  dbe::TableArea* area = current();
  const auto& schema = area->table()->schema();
  auto count = area->lastRec();
  if (!count.isOk()) return fail("read", count.status());
  std::printf("table\t%s\n", area->table()->name().c_str());
  std::printf("version\t0x%02X\n", schema.version());
  std::printf("codepage\t0x%02X (%d)\n", schema.codePageMark(),
              area->table()->textConverter().codePage());
  std::printf("records\t%u\n", count.value());
  for (const auto& f : schema.fields()) {
    if (f.isSystem()) continue;
    std::printf("field\t%s\t%c\t%u\t%u\n", f.name.c_str(), f.type, f.length, f.decimals);
  }
  for (const dbe::AreaTag& t : area->indexes().tags()) {
    std::string line = "tag\t" + t.name;
    if (t.tag != nullptr) {
      const auto& info = t.tag->info();
      line += "\t" + info.keyExpression;
      line += "\tfor=" + info.forExpression;
      line += std::string("\t") + dbe::cdx::keyTypeName(t.keyType) + " " +
              std::to_string(t.keyLength);
      if (info.unique) line += "\tunique";
      if (info.descending) line += "\tdescending";
    } else {
      line += "\t(cannot be used: " + t.problem + ")";
    }
    std::printf("%s\n", line.c_str());
  }
  return kExitOk;
}

// Reads every record, deleted ones too, field by field, memos included, in the table's own
// order: a damaged record or a memo pointer that leads nowhere is named here rather than first
// met by a reader. Stops after 20 faults.
void checkRecords(dbe::TableArea* area, std::vector<std::string>* faults) {
  // Deleted records are read as well, so their damage is found too.
  dbe::engineSettings().hideDeleted = false;
  const std::size_t n = area->record().schema().fieldCount();
  std::string value;
  int found = 0;
  dbe::Status s = area->goTop();
  while (s.isOk() && !area->eof()) {
    for (std::size_t i = 0; i < n; ++i) {
      if (area->record().schema().field(i).isSystem()) continue;
      if (auto f = formatField(area, i, &value); !f.isOk()) {
        faults->push_back(f.toString());
        // Only field faults are counted. The 20th returns at once, and the walk's own status is
        // not added then.
        if (++found == 20) return;
      }
    }
    s = area->skip(1);
  }
  // A failed goTop or skip ends the walk and becomes one more fault.
  if (!s.isOk()) faults->push_back(s.toString());
}

// Collects faults in a fixed order: records past the header's count, then index faults, then
// record faults. Everything, including a failure to open, goes to standard output. Clean output is
// exactly "ok" with exit 0; anything else exits with 1.
int cmdCheck(const Args& a) {
  if (auto s = openTable(a, false); !s.isOk()) {
    std::printf("%s\n", s.toString().c_str());
    return kExitFaults;
  }
  dbe::TableArea* area = current();
  std::vector<std::string> faults;
  // Counts whole records stored after the last one the header counts, as a break during an append
  // leaves them.
  if (area->table()->trailingRecords() > 0) {
    faults.push_back(area->table()->name() + ": the file holds " +
                     std::to_string(area->table()->trailingRecords()) +
                     " record(s) after the last one the header counts");
  }
  if (auto s = area->verifyIndexes(&faults); !s.isOk()) faults.push_back(s.toString());
  checkRecords(area, &faults);
  if (faults.empty()) {
    std::printf("ok\n");
    return kExitOk;
  }
  for (const auto& f : faults) std::printf("%s\n", f.c_str());
  return kExitFaults;
}

int cmdReindex(const Args& a) {
  // Exclusive use is needed because the file is cut and every tag is rebuilt.
  if (auto s = openTable(a, true); !s.isOk()) return fail("open " + a.table, s);
  // Records past the header's count are appends that never finished: nobody counts them, and
  // the tags are rebuilt from the counted records only.
  auto cut = current()->table()->cutTrailingRecords();
  if (!cut.isOk()) return fail("cut the records past the count", cut.status());
  // The message appears only when something was cut. The repair test looks for "cut 1 record(s)".
  if (*cut > 0) {
    std::printf("%s: cut %u record(s) after the last one the header counts\n",
                current()->table()->name().c_str(), *cut);
  }
  if (auto s = current()->reindex(); !s.isOk()) return fail("reindex", s);
  if (auto s = dbe::workspace::closeAll(); !s.isOk()) return fail("close", s);
  return kExitOk;
}

// The work area is closed first, so the table can be opened again directly with exclusive use for
// the pack. cmdReindex then reopens it through the workspace.
int cmdPack(const Args& a) {
  if (auto s = openTable(a, true); !s.isOk()) return fail("open " + a.table, s);
  const std::filesystem::path path = current()->path();
  if (auto s = dbe::workspace::closeAll(); !s.isOk()) return fail("close", s);
  {
    dbe::dbf::OpenOptions opt;
    opt.exclusive = true;
    auto t = dbe::dbf::Table::open(dbe::workspace::fileSystem(), path, opt);
    if (!t.isOk()) return fail("open " + a.table, t.status());
    if (auto s = t.value()->pack(); !s.isOk()) return fail("pack", s);
    if (auto s = t.value()->close(); !s.isOk()) return fail("close", s);
  }
  // Record numbers changed: every tag is rebuilt.
  return cmdReindex(a);
}

}  // namespace

// Parses the arguments, registers the drivers, builds FOXCDX from them (as the tests' SetUp also
// does) and runs one command.
int main(int argc, char** argv) {
  Args a;
  if (!parseArgs(argc, argv, &a)) return usage();
  dbe::dbeLoad("FOXDBE", true);
  dbe::dbeLoad("CDXDBE", true);
  dbe::dbeBuild("FOXCDX", "FOXDBE", "CDXDBE");
  int rc = kExitError;
  if (a.command == "create") {
    rc = cmdCreate(a);
  } else if (a.command == "import") {
    rc = cmdImport(a);
  } else if (a.command == "index") {
    rc = cmdIndex(a);
  } else if (a.command == "info") {
    rc = cmdInfo(a);
  } else if (a.command == "dump") {
    rc = cmdDump(a);
  } else if (a.command == "seek") {
    rc = cmdSeek(a);
  } else if (a.command == "check") {
    rc = cmdCheck(a);
  } else if (a.command == "reindex") {
    rc = cmdReindex(a);
  } else if (a.command == "pack") {
    rc = cmdPack(a);
  } else {
    return usage();
  }
  // A final close catches failures the command left open. It changes the exit code only when the
  // command itself succeeded, so the first error's code and message win.
  if (auto s = dbe::workspace::closeAll(); !s.isOk() && rc == kExitOk) {
    return fail("close", s);
  }
  return rc;
}
