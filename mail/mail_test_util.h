// Test helpers of the mail module: a scripted-backend fixture with drive C: on a temporary
// directory (the data directory \vadnorel in it), the session-wide variables the mail sender
// reads, and the EMAILINI table made with one record or none.
//
// Test-only. Thread safety: none.
#pragma once

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

#include "dbe/area/work_area.h"
#include "gui/gui_test_util.h"
#include "runtime/keys.h"
#include "runtime/variables.h"
#include "tables/test_drive.h"

namespace mail::test {

struct EmailRecord {
  std::string server = "mail.carrier.test";
  std::string sender = "ap@carrier.test";
  std::string user = "apuser";
  std::string password = "s3cret";
  double port = 0;
  bool secure = false;
  std::string replyTo;
  std::string rec;
};

inline std::vector<dbe::dbf::FieldSpec> emailFields() {
  using namespace dbe::dbf::field_type;
  return {{"EMAILSERV", kCharacter, 50, 0},  {"EMAILSEND", kCharacter, 50, 0},
          {"EMAILUSER", kCharacter, 20, 0},  {"EMAILPASS", kCharacter, 20, 0},
          {"EMAILPORT", kNumeric, 5, 0},     {"EMAILSEC", kLogical, 1, 0},
          {"EMAILREPLY", kCharacter, 50, 0}, {"EMAILREC", kCharacter, 50, 0}};
}

class MailTest : public gui::ScriptedTest {
 protected:
  void SetUp() override {
    gui::ScriptedTest::SetUp();
    drive_.emplace();
    rt::sessionDeclare("qqdetail", rt::Value(""));
    rt::sessionDeclare("QHWYMSTR", rt::Value(""));
    rt::sessionDeclare("ccemail", rt::Value(""));
    rt::sessionDeclare("bcemail", rt::Value(""));
    rt::sessionDeclare("subdef", rt::Value("\\vadnorel"));
  }
  void TearDown() override {
    EXPECT_TRUE(dbe::workspace::closeAll().isOk());
    dbe::workspace::select(1);
    drive_.reset();
    gui::ScriptedTest::TearDown();
  }

  // EMAILINI.DBF (with its structural emailini.CDX) holding `record`, or no record.
  void emailini(const std::optional<EmailRecord>& record) {
    std::vector<std::vector<rt::Value>> rows;
    if (record) {
      rows.push_back({rt::Value(record->server), rt::Value(record->sender), rt::Value(record->user),
                      rt::Value(record->password), rt::Value(record->port),
                      rt::Value(record->secure), rt::Value(record->replyTo),
                      rt::Value(record->rec)});
    }
    drive_->table("EMAILINI.DBF", emailFields(), rows);
  }

  // The winalert texts shown, in order.
  std::vector<std::string> alerts() const {
    std::vector<std::string> texts;
    for (const gui::ShownMessage& m : script_->messages()) {
      std::string t;
      for (const std::string& l : m.lines) t += (t.empty() ? "" : ";") + l;
      texts.push_back(m.kind + ": " + t);
    }
    return texts;
  }

  tables::TestDrive& drive() { return *drive_; }
  const tables::TestDrive& drive() const { return *drive_; }

 private:
  std::optional<tables::TestDrive> drive_;
};

}  // namespace mail::test
