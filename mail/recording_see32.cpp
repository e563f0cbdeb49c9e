// A recording stand-in for the mail engine, loaded by the mail tests in place of SEE32.DLL.
// Each export appends its name and arguments to a call log ("seeAttach(1,0)", texts quoted up to
// their NUL) and returns the result the test set for it with fakeSetResult (0 by default;
// seeAttach: its channel count). seeErrorText writes "error <code>" into the caller's buffer.
// Test-only; every function may be called from any thread.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::mutex gMu;
std::string gLog;
std::map<std::string, std::int32_t> gResults;

std::string quoted(const char* s) { return s == nullptr ? "NULL" : "\"" + std::string(s) + "\""; }
std::string num(std::int32_t n) { return std::to_string(n); }

std::int32_t record(const std::string& name, const std::string& args, std::int32_t fallback) {
  std::lock_guard lock(gMu);
  gLog += name + "(" + args + ")\n";
  const auto it = gResults.find(name);
  return it == gResults.end() ? fallback : it->second;
}

}  // namespace

FAKE_EXPORT std::int32_t seeAttach(std::int32_t n, std::int32_t key) {
  return record("seeAttach", num(n) + "," + num(key), n);
}

FAKE_EXPORT std::int32_t seeIntegerParam(std::int32_t chan, std::int32_t index,
                                         std::int32_t value) {
  return record("seeIntegerParam", num(chan) + "," + num(index) + "," + num(value), 0);
}

FAKE_EXPORT std::int32_t seeStringParam(std::int32_t chan, std::int32_t index, char* value) {
  return record("seeStringParam", num(chan) + "," + num(index) + "," + quoted(value), 0);
}

FAKE_EXPORT std::int32_t seeConfigSSL(std::int32_t code, char* config) {
  return record("seeConfigSSL", num(code) + "," + quoted(config), 0);
}

FAKE_EXPORT std::int32_t seeSetProxySSL(std::int32_t code, std::int32_t flags, char* dir,
                                        char* cert, char* exe) {
  return record(
      "seeSetProxySSL",
      num(code) + "," + num(flags) + "," + quoted(dir) + "," + quoted(cert) + "," + quoted(exe), 0);
}

FAKE_EXPORT std::int32_t seeSmtpConnectSSL(std::int32_t chan, std::int32_t proxyPort,
                                           std::int32_t smtpPort, char* server, char* user,
                                           char* pass, char* from, char* reply, char* proxyIp) {
  return record("seeSmtpConnectSSL",
                num(chan) + "," + num(proxyPort) + "," + num(smtpPort) + "," + quoted(server) +
                    "," + quoted(user) + "," + quoted(pass) + "," + quoted(from) + "," +
                    quoted(reply) + "," + quoted(proxyIp),
                0);
}

FAKE_EXPORT std::int32_t seeSmtpConnect(std::int32_t chan, char* server, char* from, char* reply) {
  return record("seeSmtpConnect",
                num(chan) + "," + quoted(server) + "," + quoted(from) + "," + quoted(reply), 0);
}

FAKE_EXPORT std::int32_t seeSendEmail(std::int32_t chan, char* rcpt, char* cc, char* bcc,
                                      char* subj, char* msg, char* attach) {
  return record("seeSendEmail",
                num(chan) + "," + quoted(rcpt) + "," + quoted(cc) + "," + quoted(bcc) + "," +
                    quoted(subj) + "," + quoted(msg) + "," + quoted(attach),
                0);
}

FAKE_EXPORT std::int32_t seeErrorText(std::int32_t chan, std::int32_t code, char* buf,
                                      std::int32_t len) {
  // The buffer's content on entry shows what the caller handed over (128 blanks).
  std::string entry = buf == nullptr ? "NULL" : std::string(buf);
  const bool blanks = entry.find_first_not_of(' ') == std::string::npos;
  const std::int32_t r =
      record("seeErrorText",
             num(chan) + "," + num(code) + "," +
                 (blanks ? num(static_cast<std::int32_t>(entry.size())) + " blanks"
                         : quoted(entry.c_str())) +
                 "," + num(len),
             -1);
  const std::string text = "error " + num(code);
  if (buf == nullptr || len <= 0) return 0;
  const std::size_t n = std::min(text.size(), static_cast<std::size_t>(len) - 1);
  std::memcpy(buf, text.data(), n);
  buf[n] = '\0';
  return r == -1 ? static_cast<std::int32_t>(n) : r;
}

FAKE_EXPORT std::int32_t seeClose(std::int32_t chan) { return record("seeClose", num(chan), 0); }

FAKE_EXPORT std::int32_t seeRelease(void) { return record("seeRelease", "", 0); }

FAKE_EXPORT std::int32_t seeImapConnect(std::int32_t a, char* b) {
  return record("seeImapConnect", num(a) + "," + quoted(b), -1);
}

// The calls so far, copied into `buf` (NUL-terminated); returns the full length.
FAKE_EXPORT std::int32_t fakeCallLog(char* buf, std::int32_t len) {
  std::lock_guard lock(gMu);
  if (buf != nullptr && len > 0) {
    const std::size_t n = std::min(gLog.size(), static_cast<std::size_t>(len) - 1);
    std::memcpy(buf, gLog.data(), n);
    buf[n] = '\0';
  }
  return static_cast<std::int32_t>(gLog.size());
}

// The result the export `name` gives from now on.
FAKE_EXPORT std::int32_t fakeSetResult(char* name, std::int32_t result) {
  std::lock_guard lock(gMu);
  gResults[name] = result;
  return 0;
}

// Forgets the log and every result set.
FAKE_EXPORT std::int32_t fakeReset(void) {
  std::lock_guard lock(gMu);
  gLog.clear();
  gResults.clear();
  return 0;
}
