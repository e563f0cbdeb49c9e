// libFuzzer target for the INI reader and writer (EMAIL.INI and the like).
//
// The input is the text of a settings file. It is loaded under five keys of one section (as
// the e-mail set-up dialog does), the values are saved into a copy of the file, and the copy is
// loaded again. Checks: loading never fails on readable content (a settings file is text, any
// bytes), every value loaded is a text, and what was saved reads back as saved: the same five
// values (blanks at the ends and one pair of quotes around a value are not part of it).
// A crash, a sanitizer report or a failed check is a finding.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "gui/ini_file.h"

namespace {

// A failed check names itself on standard error, then stops the run.
void checkAt(bool ok, const char* what, int line) {
  if (ok) return;
  std::fprintf(stderr, "check failed at line %d: %s\n", line, what);
  std::abort();
}
#define check(cond) checkAt((cond), #cond, __LINE__)

const std::filesystem::path& workDir() {
  static const std::filesystem::path dir = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "fuzz_ini_XXXXXX").string();
    check(::mkdtemp(tmpl.data()) != nullptr);
    return std::filesystem::path(tmpl);
  }();
  return dir;
}

rt::Array keyList() {
  rt::Array keys;
  for (const char* k : {"Server", "SendTo", "Sender", "Password", "Subject"}) {
    keys.push_back(rt::Value(k));
  }
  return keys;
}

rt::Array blankValues() {
  rt::Array values;
  for (int i = 0; i < 5; ++i) values.push_back(rt::Value(std::string(20, ' ')));
  return values;
}

std::string trimmed(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path file = workDir() / "EMAIL.INI";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const rt::Array keys = keyList();
  rt::Array values = blankValues();
  gui::IniResult loaded = gui::iniLoad(file, "SENDMAIL", values, keys);
  check(loaded.ok);
  check(values.size() >= 5);
  for (const rt::Value& v : values) check(v.isText());

  // What the dialog would save: the loaded values, with line breaks as blanks.
  rt::Array saved;
  for (std::size_t i = 0; i < 5; ++i) {
    std::string s = values[i].text();
    for (char& c : s) {
      if (c == '\r' || c == '\n') c = ' ';
    }
    // White space and quotes at the ends are not kept by the format; leave them out.
    auto edge = [](char c) { return std::isspace(static_cast<unsigned char>(c)) || c == '"'; };
    while (!s.empty() && edge(s.front())) s.erase(s.begin());
    while (!s.empty() && edge(s.back())) s.pop_back();
    saved.push_back(rt::Value(s));
  }
  gui::IniResult written = gui::iniSave(file, "SENDMAIL", saved, keys);
  check(written.ok);
  rt::Array again = blankValues();
  check(gui::iniLoad(file, "SENDMAIL", again, keys).ok);
  for (std::size_t i = 0; i < 5; ++i) {
    check(trimmed(again[i].text()) == trimmed(saved[i].text()));
  }
  return 0;
}
