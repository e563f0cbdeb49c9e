/*
 * Tests Specpass and passwordAccepted by queueing in advance what the scripted user does in each
 * box or message, then calling the prompt and checking its result, its argument and the alerts
 * shown. Each TEST_F starts from a declared QQTWO, and a test that calls secure() gets a security
 * table in area 5 while area 1 stays selected. TearDown closes every area and selects area 1
 * again, so no test sees another's tables. The parameterised suite covers the accept rule case by
 * case, and the other tests cover the box's layout, retries, the call by name and the missing
 * table.
 */
#include "password_prompt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbe/area/work_area.h"
#include "gui/gui_test_util.h"
#include "runtime/error.h"
#include "runtime/routines.h"
#include "runtime/variables.h"
#include "tables/test_drive.h"

namespace audit {
namespace {

using rt::Value;

class SpecpassTest : public gui::ScriptedTest {
 protected:
  void SetUp() override {
    gui::ScriptedTest::SetUp();
    // Specpass needs QQTWO for its window colours; without this declaration every test would end
    // in the caller's runtime error.
    rt::sessionDeclare("QQTWO", "{1,7}");
  }
  void TearDown() override {
    (void)dbe::workspace::closeAll();
    dbe::workspace::select(1);
    gui::ScriptedTest::TearDown();
  }
  // The caller's security table, open under the alias `security` on the record with `stored`.
  void secure(const std::string& stored) {
    // The first record holds a different password, so a prompt that read the first record instead
    // of the current one would fail the cases that should be accepted.
    drive_.table("SECURE.DBF", {{"USERID", 'C', 8, 0}, {"password", 'C', 12, 0}},
                 {{Value("OTHER"), Value("other")}, {Value("MOXT"), Value(stored)}});
    dbe::OpenOptions o;
    o.alias = "security";
    ASSERT_TRUE(dbe::workspace::use(drive_.dir() / "SECURE.DBF", o, 5).isOk());
    // Record 2 is the MOXT row, whose password is the one under test.
    ASSERT_TRUE(dbe::workspace::area(5)->goTo(2).isOk());
    // Leaving area 1 current means the prompt can reach the table only through its alias.
    dbe::workspace::select(1);
  }
  // Counts only the rejection message with its exact text and title, so other messages shown by
  // the box do not count.
  size_t alerts() const {
    size_t n = 0;
    for (const gui::ShownMessage& m : script_->messages()) {
      if (m.lines == std::vector<std::string>{"Not a Valid Password"} &&
          m.title == "Error Warning") {
        ++n;
      }
    }
    return n;
  }

  tables::TestDrive drive_;
};

struct Entry {
  const char* stored;
  const char* typed;
  bool accepted;
};

class SpecpassEntryTest : public SpecpassTest, public ::testing::WithParamInterface<Entry> {};

TEST_P(SpecpassEntryTest, OnlyTheExactStoredPasswordOpens) {
  const Entry& e = GetParam();
  secure(e.stored);
  script().set("VDSECCD", e.typed).confirm();
  // For a rejected entry, answer(1) dismisses the alert before the cancel.
  if (!e.accepted) script().answer(1).cancel();  // the box stays: the user gives up
  // The text "unused" shows whether Specpass touched its argument: a cancel must leave it as it
  // is, an accepted entry must make it true.
  Value pwok("unused");
  EXPECT_EQ(Specpass(pwok), e.accepted);
  EXPECT_EQ(alerts(), e.accepted ? 0u : 1u);
  if (e.accepted) {
    EXPECT_TRUE(pwok.isTrue());
  } else {
    EXPECT_EQ(pwok.text(), "unused");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Entries, SpecpassEntryTest,
    ::testing::Values(Entry{"secret", "secret", true},
                      Entry{"secret", "  secret  ", true},
                      Entry{"  secret", "secret", true},
                      Entry{"secret", "SECRET", false},    // case-sensitive
                      Entry{"secret", "sec", false},       // only its first characters
                      Entry{"secret", "secretXYZ", false},  // more than the password
                      Entry{"secret", "", false},
                      Entry{"", "", true},                  // blanks protect nothing
                      Entry{"", "anything", true}));

TEST_F(SpecpassTest, TheBoxAsksForThePasswordHidden) {
  secure("secret");
  script()
      .inspect([](const gui::ShownDialog& d) {
        EXPECT_EQ(d.title, "");
        EXPECT_FALSE(d.childWindow);
        EXPECT_EQ(d.buttons, (std::vector<std::string>{"OK", "Cancel"}));
        ASSERT_EQ(d.controls.size(), 2u);
        EXPECT_EQ(d.controls[0].caption, "Password ");
        EXPECT_EQ(d.controls[0].row, 2);
        EXPECT_EQ(d.controls[0].col, 1);
        const gui::ShownControl* entry = d.control("VDSECCD");
        ASSERT_NE(entry, nullptr);
        EXPECT_TRUE(entry->password);
        EXPECT_EQ(entry->row, 2);
        EXPECT_EQ(entry->state.maxLength, 20);
      })
      .cancel();
  Value pwok;
  EXPECT_FALSE(Specpass(pwok));
  EXPECT_TRUE(script().messages().empty());
  // The entry variable must be released once the box is gone.
  EXPECT_FALSE(rt::varExists("VDSECCD"));  // the prompt's own private
}

TEST_F(SpecpassTest, TheUserMayTryAgainAfterAWrongPassword) {
  secure("secret");
  // Each wrong entry is followed by a dismissal of its alert; two wrong entries give exactly two
  // alerts before the third entry is accepted.
  script().set("VDSECCD", "secretXYZ").confirm().answer(1);
  script().set("VDSECCD", "Secret").confirm().answer(1);
  script().set("VDSECCD", "secret").confirm();
  Value pwok;
  EXPECT_TRUE(Specpass(pwok));
  EXPECT_EQ(alerts(), 2u);
}

TEST_F(SpecpassTest, CalledByNameItSetsItsArgument) {
  registerPasswordRoutines();
  secure("pw");
  script().set("VDSECCD", "pw").confirm();
  // The argument starts false, so args[0] being true afterwards shows that the call by name wrote
  // back to it.
  rt::Args args{Value(false)};
  EXPECT_TRUE(rt::call("Specpass", args).isTrue());
  EXPECT_TRUE(args[0].isTrue());
}

TEST_F(SpecpassTest, WithoutTheSecurityTableItIsTheCallersRuntimeError) {
  rt::Error got;
  rt::ScopedErrorHandler h([&](const rt::Error& e) { got = e; });
  Value pwok;
  // With no secure() call there is no security alias; the handler records the error before the
  // exception leaves Specpass.
  EXPECT_THROW(Specpass(pwok), rt::ErrorException);
  EXPECT_NE(got.description.find("SECURITY"), std::string::npos) << got.description;
  // The failure comes before any box is shown.
  EXPECT_TRUE(script().dialogs().empty());
}

TEST(PasswordAccepted, TrimmedExactAndCaseSensitive) {
  EXPECT_TRUE(passwordAccepted(" abc ", "abc   "));
  EXPECT_FALSE(passwordAccepted("abcd", "abc"));
  EXPECT_FALSE(passwordAccepted("ab", "abc"));
  EXPECT_FALSE(passwordAccepted("ABC", "abc"));
  // Only blanks at the ends are ignored, so a blank inside the entry still makes it differ.
  EXPECT_FALSE(passwordAccepted("a bc", "abc"));
  EXPECT_TRUE(passwordAccepted("", "    "));
}

}  // namespace
}  // namespace audit
