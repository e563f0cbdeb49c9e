/*
 * Tests parseArguments against a table of command lines, where each row pairs an argument vector
 * with the exact error sentence expected. An empty sentence means the line must be accepted. A
 * second test checks that accepted values land in the matching BatchOptions fields. It also checks
 * the defaults: name order, active vendors only and no fixed clock.
 */
#include "batch_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace batch {
namespace {

struct ArgCase {
  std::vector<std::string> args;
  const char* error;  // empty: accepted
};

// Rows cover four accepted forms and each missing required option. They also cover bad values for
// --format, --order and --now (an impossible date and a date without a time), both e-mail
// conflicts, a --memo without --email, a trailing option with no value and an unknown argument.
const ArgCase kCases[] = {
    {{"--data", "d", "--format", "txt", "--out", "o.txt"}, ""},
    {{"--data", "d", "--order", "number", "--all", "--format", "pdf", "--out", "o.pdf"}, ""},
    {{"--data", "d", "--format", "xlsx", "--out", "o.xlsx", "--now", "2016-03-09 14:05:33"}, ""},
    {{"--data", "d", "--format", "pdf", "--email", "a@b.example;c@d.example", "--memo", "Hi"}, ""},
    {{"--format", "txt", "--out", "o.txt"}, "--data DIR is required"},
    {{"--data", "d", "--out", "o.txt"}, "--format txt|pdf|xlsx is required"},
    {{"--data", "d", "--format", "txt"}, "--out FILE is required (or --email ADDRESSES)"},
    {{"--data", "d", "--format", "doc", "--out", "o"}, "--format is txt, pdf or xlsx, not \"doc\""},
    {{"--data", "d", "--order", "zip", "--format", "txt", "--out", "o"},
     "--order is name or number, not \"zip\""},
    {{"--data", "d", "--format", "txt", "--out", "o", "--now", "2016-02-30 10:00:00"},
     "--now wants \"YYYY-MM-DD HH:MM:SS\", not \"2016-02-30 10:00:00\""},
    {{"--data", "d", "--format", "txt", "--out", "o", "--now", "2016-03-09"},
     "--now wants \"YYYY-MM-DD HH:MM:SS\", not \"2016-03-09\""},
    {{"--data", "d", "--format", "xlsx", "--email", "a@b.example"},
     "--email sends the report as txt or pdf, not xlsx"},
    {{"--data", "d", "--format", "txt", "--out", "o", "--email", "a@b.example"},
     "--out and --email exclude each other: an e-mailed report is a temporary file"},
    {{"--data", "d", "--format", "txt", "--out", "o", "--memo", "x"}, "--memo goes with --email"},
    {{"--data"}, "--data needs a value"},
    {{"--data", "d", "--format", "txt", "--out", "o", "--colour"},
     "unknown argument \"--colour\""},
};

TEST(BatchOptions, AcceptsTheCommandLineOrSaysWhatIsWrong) {
  for (const ArgCase& c : kCases) {
    // A fresh string for each row, because parseArguments writes error only on failure and never
    // clears it.
    std::string error;
    const auto o = parseArguments(c.args, &error);
    // For accepted rows error is also compared with the empty string, so an accepted line must
    // leave error untouched. The first argument and the error text mark the failing row.
    EXPECT_EQ(o.has_value(), std::string(c.error).empty()) << c.args.front() << " " << error;
    EXPECT_EQ(error, c.error);
  }
}

TEST(BatchOptions, ValuesReachTheOptions) {
  std::string error;
  const auto o = parseArguments({"--data", "dir", "--order", "number", "--all", "--format", "pdf",
                                 "--email", "x@y.example", "--memo", "note", "--now",
                                 "2016-03-09 14:05:33", "--quiet"},
                                &error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->dataDir, "dir");
  EXPECT_TRUE(o->numberOrder);
  EXPECT_TRUE(o->all);
  EXPECT_EQ(o->format, Format::kPdf);
  EXPECT_EQ(o->email, "x@y.example");
  EXPECT_EQ(o->memo, "note");
  EXPECT_TRUE(o->quiet);
  ASSERT_TRUE(o->now);
  EXPECT_EQ(o->now->year, 2016);
  // Minute 5 shows that the leading zero in "05" is read as part of a two-digit field.
  EXPECT_EQ(o->now->minute, 5);
  EXPECT_EQ(o->now->second, 33);
  // Defaults as the dialog's: name order, active vendors only.
  const auto d = parseArguments({"--data", "d", "--format", "txt", "--out", "o"}, &error);
  // error is reused here; the previous call succeeded and so left it empty.
  ASSERT_TRUE(d);
  EXPECT_FALSE(d->numberOrder);
  EXPECT_FALSE(d->all);
  // Without --now the option stays nullopt, so the runner sets no fixed clock.
  EXPECT_FALSE(d->now);
}

}  // namespace
}  // namespace batch
