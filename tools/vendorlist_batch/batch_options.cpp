/*
 * Turns the batch tool's argument list into a BatchOptions record. parseArguments walks the
 * arguments once and takes the following value for each option that needs one. Only after the loop
 * does it check which options are required and which exclude each other. parseMoment checks the
 * --now text by fixed positions: the private number helper reads each digit field and rt::Date
 * checks the calendar. On a mistake the caller gets nullopt and a sentence in error, while --help
 * returns at once without the later checks.
 */
#include "batch_options.h"

#include <charconv>

#include "runtime/value.h"

namespace batch {

namespace {

// Reads exactly len digits from position at into out. It refuses a field that runs past the end or
// holds any non-digit, so signs and spaces fail before from_chars runs; four digits always fit in
// an int.
bool number(const std::string& s, size_t at, size_t len, int* out) {
  if (at + len > s.size()) return false;
  for (size_t i = at; i < at + len; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  return std::from_chars(s.data() + at, s.data() + at + len, *out).ec == std::errc();
}

}  // namespace

const char* usageText() {
  return "usage: vendorlist-batch --data DIR [--order name|number] [--all]\n"
         "                        --format txt|pdf|xlsx --out FILE\n"
         "                        [--now \"YYYY-MM-DD HH:MM:SS\"] [--email ADDRESSES [--memo TEXT]]\n"
         "                        [--quiet]\n";
}

// Separators are checked by position before any digit, so "2016-03-09" (10 characters) fails on
// length alone. Position 10 may be a space or 'T'.
std::optional<rt::LocalTime> parseMoment(const std::string& text) {
  // YYYY-MM-DD HH:MM:SS
  if (text.size() != 19 || text[4] != '-' || text[7] != '-' ||
      (text[10] != ' ' && text[10] != 'T') || text[13] != ':' || text[16] != ':') {
    return std::nullopt;
  }
  rt::LocalTime t;
  if (!number(text, 0, 4, &t.year) || !number(text, 5, 2, &t.month) ||
      !number(text, 8, 2, &t.day) || !number(text, 11, 2, &t.hour) ||
      !number(text, 14, 2, &t.minute) || !number(text, 17, 2, &t.second)) {
    return std::nullopt;
  }
  // An impossible day makes fromYmd give an empty date, so "2016-02-30" is refused here although
  // every field holds valid digits.
  if (rt::Date::fromYmd(t.year, t.month, t.day).isEmpty() || t.hour > 23 || t.minute > 59 ||
      t.second > 59) {
    return std::nullopt;
  }
  return t;
}

std::optional<BatchOptions> parseArguments(const std::vector<std::string>& args,
                                           std::string* error) {
  BatchOptions o;
  bool haveFormat = false, haveMemo = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the argument after a by advancing the loop's own index, so the consumed value is not
    // read again as an option. A trailing option with nothing after it yields "<option> needs a
    // value".
    auto value = [&](std::string* out) {
      if (i + 1 >= args.size()) {
        *error = a + " needs a value";
        return false;
      }
      *out = args[++i];
      return true;
    };
    std::string v;
    if (a == "--help" || a == "-h") {
      o.help = true;
      // Returns the record as parsed so far and skips the required-option checks, so "--help"
      // alone is accepted.
      return o;
    } else if (a == "--data") {
      if (!value(&o.dataDir)) return std::nullopt;
    } else if (a == "--order") {
      if (!value(&v)) return std::nullopt;
      if (v == "name") {
        o.numberOrder = false;
      } else if (v == "number") {
        o.numberOrder = true;
      } else {
        *error = "--order is name or number, not \"" + v + "\"";
        return std::nullopt;
      }
    } else if (a == "--all") {
      o.all = true;
    } else if (a == "--format") {
      if (!value(&v)) return std::nullopt;
      if (v == "txt") {
        o.format = Format::kText;
      } else if (v == "pdf") {
        o.format = Format::kPdf;
      } else if (v == "xlsx") {
        o.format = Format::kSpreadsheet;
      } else {
        *error = "--format is txt, pdf or xlsx, not \"" + v + "\"";
        return std::nullopt;
      }
      haveFormat = true;
    } else if (a == "--out") {
      if (!value(&o.out)) return std::nullopt;
    } else if (a == "--now") {
      if (!value(&v)) return std::nullopt;
      // A repeated option overwrites the earlier value, as for every option in this loop.
      o.now = parseMoment(v);
      if (!o.now) {
        *error = "--now wants \"YYYY-MM-DD HH:MM:SS\", not \"" + v + "\"";
        return std::nullopt;
      }
    } else if (a == "--email") {
      if (!value(&o.email)) return std::nullopt;
    } else if (a == "--memo") {
      if (!value(&o.memo)) return std::nullopt;
      haveMemo = true;
    } else if (a == "--quiet") {
      o.quiet = true;
    } else {
      *error = "unknown argument \"" + a + "\"";
      return std::nullopt;
    }
  }
  // Only the first failing rule in this chain is reported. With neither --data nor --format, for
  // example, the message names --data.
  if (o.dataDir.empty()) {
    *error = "--data DIR is required";
  } else if (!haveFormat) {
    *error = "--format txt|pdf|xlsx is required";
  } else if (o.email.empty() && o.out.empty()) {
    *error = "--out FILE is required (or --email ADDRESSES)";
  } else if (!o.email.empty() && !o.out.empty()) {
    *error = "--out and --email exclude each other: an e-mailed report is a temporary file";
  } else if (!o.email.empty() && o.format == Format::kSpreadsheet) {
    *error = "--email sends the report as txt or pdf, not xlsx";
  } else if (haveMemo && o.email.empty()) {
    *error = "--memo goes with --email";
  } else {
    return o;
  }
  return std::nullopt;
}

}  // namespace batch
