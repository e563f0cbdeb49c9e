/*
 * Shows a five-field dialog for the mail defaults kept in EMAIL.INI and writes them back on OK.
 * Each field is a private variable declared for this call. Its value starts as spaces of its
 * buffer width and is filled from the file's section by key. It is then copied into the variable,
 * edited in the dialog through an anchor on that variable, and read back for saving. kSetupFields
 * fixes one order for keys, values, variables and dialog rows, and loading and saving both pair
 * values with keys by that order. A path that cannot be resolved is reported, and the dialog still
 * opens but nothing is saved.
 */
#include "email_setup.h"

#include <string>

#include "files/file_system.h"
#include "gui/control.h"
#include "gui/dialog_run.h"
#include "gui/ini_file.h"
#include "gui/messages.h"
#include "runtime/variables.h"

namespace mail {

namespace {

// One dialog field: its settings key, the private variable behind it, and how it is shown.
struct SetupField {
  const char* key;
  const char* variable;
  size_t width;       // the value's buffer
  double shownWidth;  // the field's visible width
  const char* label;
  const char* toolTip;
  bool password;
};

// The labels share one width (the dialog library's common label width), so that the five
// fields start in one column; 15 columns hold the longest label, "Recipient Email".
constexpr double kLabelWidth = 15;

constexpr SetupField kSetupFields[] = {
    {"SMTPServer", "cSMTPServer", 100, 60, "Server Name",
     "Server fully qualified name or IP address", false},
    {"Recipient", "cSMTPRecipient", 100, 60, "Recipient Email",
     "Email Address of DEFAULT recipient", false},
    {"Sender", "cSMTPSender", 100, 60, "Sender Email", "Email Address of DEFAULT sender", false},
    {"UserName", "cSMTPUserName", 30, 30, "User Name",
     "User Name or ID for SMTP Login Authentication", false},
    {"Password", "cSMTPPassword", 30, 30, "Password", "Password for SMTP Login Authentication",
     true},
};

rt::Array keyList() {
  rt::Array keys;
  for (const SetupField& f : kSetupFields) keys.emplace_back(f.key);
  return keys;
}

// A value that is not text counts as empty; shorter text is padded with spaces, so "abc" at width
// 5 becomes "abc  ", and longer text is kept whole.
std::string padded(const rt::Value& v, size_t width) {
  std::string s = v.isText() ? v.text() : std::string();
  if (s.size() < width) s.resize(width, ' ');
  return s;
}

void reportFileProblem(const std::string& message) {
  gui::guiAlert(message, {}, rt::Value(), "E-Mail Setup");
}

}  // namespace

void EmailSetup() {
  rt::PrivateFrame frame;
  for (const SetupField& f : kSetupFields) frame.declare(f.variable, rt::Value(std::string()));

  const files::Result<std::filesystem::path> file = files::FileSystem::process().hostPath(
      kEmailIniFile, files::Need::kMayNotExist, files::RelativeTo::kCurrentDirectory);
  // The failure is only reported here; the checks on file below skip loading and saving.
  if (!file) reportFileProblem(file.status().toString());

  const rt::Array keys = keyList();
  rt::Array values;
  for (const SetupField& f : kSetupFields)
    values.emplace_back(padded(rt::var(f.variable), f.width));
  if (file) {
    const gui::IniResult loaded = gui::iniLoad(*file, kEmailIniSection, values, keys);
    if (!loaded) reportFileProblem(loaded.message);
  }
  for (size_t i = 0; i < std::size(kSetupFields); ++i) {
    // Copies the loaded or padded values into the variables that the fields are anchored to.
    rt::varSet(kSetupFields[i].variable, values.at(i));
  }

  gui::GetList list;
  for (size_t i = 0; i < std::size(kSetupFields); ++i) {
    const SetupField& f = kSetupFields[i];
    // The label goes at row i + 1, column 2, and its field takes the position after it.
    list.addText({static_cast<double>(i + 1), 2}, f.label, {kLabelWidth, 0}).withToolTip(f.toolTip);
    list.addGet(gui::Position::after(), gui::getAnchorCB(f.variable), f.shownWidth)
        .withId(f.variable)
        .withToolTip(f.toolTip)
        .asPassword(f.password);
  }
  gui::ReadGuiOptions options;
  options.title = "E-Mail Setup";
  options.buttons = gui::kButtonsOkCancel;
  const bool confirmed = gui::readGui(list, options);
  list.clear();
  // Cancel writes nothing, and neither does a file path that never resolved.
  if (!confirmed || !file) return;

  rt::Array edited;
  for (const SetupField& f : kSetupFields) edited.push_back(rt::var(f.variable));
  const gui::IniResult saved = gui::iniSave(*file, kEmailIniSection, edited, keys);
  if (!saved) reportFileProblem(saved.message);
}

}  // namespace mail
