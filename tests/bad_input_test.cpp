// Bad input across the program, as one table of cases. Each row damages one thing (a table, an
// index or memo file, the data directory, the disk, the mail settings, the mail server, a
// report title), meets it where a user would (the batch runner, dbftool, kov_OpenDBF,
// EmailSetup, PrintOn/PrintOff, the mail engine's wrappers) and expects a clear error that
// names what is wrong. Afterwards every file of the case's drive is byte for byte what it was
// before the run (no table changed, no partial output left behind), or, where a write was cut
// short on purpose, the table is sound and holds what it held. No text shown or written carries
// a password of the mail settings.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <signal.h>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dbe/area/work_area.h"
#include "files/file_system.h"
#include "gui/backend.h"
#include "gui/scripted_backend.h"
#include "mail/email_setup.h"
#include "mail/see_wrappers.h"
#include "mail/send_mail.h"
#include "platform/see32/test_smtp_server.h"
#include "print/print_options.h"
#include "print/print_routines.h"
#include "print/print_session.h"
#include "print/print_test_util.h"
#include "runtime/clock.h"
#include "runtime/keys.h"
#include "runtime/routines.h"
#include "runtime/variables.h"
#include "see32/dyncall.h"
#include "tables/kov_open.h"
#include "test_support.h"

namespace vendorlist::testing {
namespace {

namespace fs = std::filesystem;
using rt::Value;

// The password of every mail setting the cases make, and its base64 form (an AUTH line).
constexpr const char* kPassword = "Pw9b-Kestrel-77";
constexpr const char* kPasswordBase64 = "UHc5Yi1LZXN0cmVsLTc3";

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void writeAll(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Every file and directory under `root` with a digest of its bytes (FNV-1a), by relative path.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    const std::string rel = fs::relative(it->path(), root).string();
    if (it->is_directory()) {
      files[rel + "/"] = "dir";
      continue;
    }
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : readAll(it->path())) h = (h ^ c) * 1099511628211ull;
    files[rel] = std::to_string(fs::file_size(it->path())) + " bytes, " + std::to_string(h);
  }
  return files;
}

// ---- the drive of one case ----

struct Outcome {
  int status = -1;   // a program's exit status; in-process: 0 done, 1 failed or refused
  std::string text;  // everything shown or written for the user
};

// A tmpfs volume mounted over a directory (root only); unmounted when it goes.
class Volume {
 public:
  Volume(const fs::path& at, const std::string& size) : at_(at) {
    fs::create_directories(at);
    mounted_ = runProcess({"/bin/mount", "-t", "tmpfs", "-o", "size=" + size, "tmpfs",
                           at.string()})
                   .exitCode == 0;
  }
  ~Volume() {
    if (mounted_) (void)runProcess({"/bin/umount", "-l", at_.string()});
  }
  Volume(const Volume&) = delete;
  Volume& operator=(const Volume&) = delete;
  bool mounted() const { return mounted_; }
  bool remountReadOnly() {
    return runProcess({"/bin/mount", "-o", "remount,ro", at_.string()}).exitCode == 0;
  }

 private:
  fs::path at_;
  bool mounted_ = false;
};

// A helper process in the background (a slow relay), stopped when it goes.
class Background {
 public:
  explicit Background(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
  }
  ~Background() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

 private:
  pid_t pid_ = -1;
};

// The drive of a case: root/vadnorel is the data directory, a copy of the demo drive; root/out
// takes output files. Servers and volumes live as long as the case.
struct Env {
  TempDir tmp;
  fs::path root = tmp.path() / "drive";
  fs::path data = root / "vadnorel";
  fs::path out = root / "out";
  fs::path scratch = tmp.path() / "scratch";  // servers, certificates: outside the snapshot
  std::unique_ptr<Volume> volume;
  std::unique_ptr<see32::test::TestSmtpServer> server;
  std::unique_ptr<Background> relay;
  std::string skip;  // why the case cannot run here

  Env() {
    fs::create_directories(root);
    fs::copy(DEMO_DRIVE, data, fs::copy_options::recursive);
    fs::create_directories(out);
    fs::create_directories(scratch);
  }
  ~Env() {
    relay.reset();
    server.reset();
    volume.reset();
    // A case may leave directories without write permission.
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(tmp.path(), ec); !ec && it != fs::end(it);
         it.increment(ec)) {
      if (it->is_directory()) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
  }

  // Moves the data directory onto a fresh tmpfs of `size`; false (with skip set) when this
  // machine does not allow the mount.
  bool dataOnVolume(const std::string& size) {
    const fs::path saved = tmp.path() / "saved";
    fs::rename(data, saved);
    volume = std::make_unique<Volume>(data, size);
    if (!volume->mounted()) {
      volume.reset();
      fs::remove_all(data);
      fs::rename(saved, data);
      skip = "mounting a tmpfs needs root";
      return false;
    }
    for (const auto& e : fs::directory_iterator(saved)) fs::copy(e.path(), data / e.path().filename());
    fs::remove_all(saved);
    return true;
  }
};

// ---- entry points ----

Outcome program(const std::vector<std::string>& args) {
  const ProcessResult r = runProcess(args);
  return {r.exitCode, r.output};
}

Outcome batch(Env& env, std::vector<std::string> args) {
  args.insert(args.begin(), {VENDORLIST_BATCH, "--data", env.data.string(), "--quiet", "--now",
                             "2016-03-09 14:05:33"});
  return program(args);
}

Outcome batchToFile(Env& env, const std::string& format, const fs::path& file) {
  return batch(env, {"--format", format, "--out", file.string()});
}

Outcome batchByMail(Env& env, const std::string& format,
                    const std::string& to = "dispatch@carrier.example") {
  return batch(env, {"--format", format, "--email", to});
}

Outcome dbftool(const std::vector<std::string>& args) {
  std::vector<std::string> all = {DBFTOOL};
  all.insert(all.end(), args.begin(), args.end());
  return program(all);
}

// A program run with its files limited to `kib` KiB (RLIMIT_FSIZE); the signal that the limit
// raises is ignored, so writes past it fail with EFBIG as on a full disk.
Outcome limited(int kib, const std::vector<std::string>& args) {
  std::vector<std::string> all = {"/bin/bash", "-c",
                                  "trap '' XFSZ; ulimit -f " + std::to_string(kib) +
                                      " && exec \"$0\" \"$@\""};
  all.insert(all.end(), args.begin(), args.end());
  return program(all);
}

Outcome limitedBatch(Env& env, const std::string& format, const fs::path& file) {
  return limited(8, {VENDORLIST_BATCH, "--data", env.data.string(), "--quiet", "--format", format,
                     "--out", file.string()});
}

// ---- the mail settings ----

struct MailSettings {
  std::string server = "127.0.0.1";
  int port = 25;
  bool secure = false;
  std::string user = "apuser";
  std::string password = kPassword;
};

// EMAILINI.DBF made anew through dbftool, with the record or without any.
void emailini(Env& env, const std::optional<MailSettings>& s) {
  for (const auto& f : fs::directory_iterator(env.data)) {
    std::string name = f.path().filename().string();
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name == "EMAILINI.DBF" || name == "EMAILINI.CDX") fs::remove(f.path());
  }
  const std::string table = (env.data / "EMAILINI").string();
  ASSERT_EQ(dbftool({"create", table, "--fields",
                     "EMAILSERV C 50, EMAILSEND C 50, EMAILUSER C 20, EMAILPASS C 20, "
                     "EMAILPORT N 5 0, EMAILSEC L, EMAILREPLY C 50, EMAILREC C 50"})
                .status,
            0);
  if (!s) return;
  const fs::path csv = env.scratch / "mail.csv";
  writeAll(csv, "EMAILSERV,EMAILSEND,EMAILUSER,EMAILPASS,EMAILPORT,EMAILSEC\n" + s->server +
                    ",reports@carrier.example," + s->user + "," + s->password + "," +
                    std::to_string(s->port) + "," + (s->secure ? "T" : "F") + "\n");
  ASSERT_EQ(dbftool({"import", table, csv.string()}).status, 0);
}

void startServer(Env& env, see32::test::ServerOptions o = {}) {
  if (auto why = see32::test::serverUnavailable()) {
    env.skip = *why;
    return;
  }
  if (o.tls && o.certDir.empty()) {
    ASSERT_TRUE(see32::test::makeCertificate(env.scratch / "certs"));
    o.certDir = env.scratch / "certs";
  }
  fs::create_directories(env.scratch / "smtp");
  env.server = std::make_unique<see32::test::TestSmtpServer>(env.scratch / "smtp");
  ASSERT_EQ(env.server->start(o), "");
}

// A relay in front of the server that keeps each new connection waiting `seconds` before the
// server is reached: the greeting comes that much later.
constexpr const char* kSlowRelay = R"(import socket, sys, threading, time
upstream, delay, port_file = int(sys.argv[1]), float(sys.argv[2]), sys.argv[3]
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(8)
with open(port_file + ".tmp", "w") as f:
    f.write(str(listener.getsockname()[1]))
import os
os.rename(port_file + ".tmp", port_file)
def pump(a, b):
    try:
        while True:
            data = a.recv(65536)
            if not data:
                break
            b.sendall(data)
    except OSError:
        pass
    for s in (a, b):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
def serve(client):
    time.sleep(delay)
    server = socket.create_connection(("127.0.0.1", upstream))
    threading.Thread(target=pump, args=(server, client), daemon=True).start()
    pump(client, server)
while True:
    conn, _ = listener.accept()
    threading.Thread(target=serve, args=(conn,), daemon=True).start()
)";

int startSlowRelay(Env& env, double seconds) {
  const fs::path script = env.scratch / "slow_relay.py";
  const fs::path portFile = env.scratch / "relay.port";
  writeAll(script, kSlowRelay);
  env.relay = std::make_unique<Background>(std::vector<std::string>{
      see32::test::kPython, script.string(), std::to_string(env.server->port()),
      std::to_string(seconds), portFile.string()});
  for (int i = 0; i < 200 && !fs::exists(portFile); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return fs::exists(portFile) ? std::stoi(readAll(portFile)) : 0;
}

// The server started with `o`, and EMAILINI pointed at it (through a relay that holds each
// connection `slowSeconds` first, when that is not 0).
void mailServer(Env& env, const see32::test::ServerOptions& o, bool secure = false,
                int slowSeconds = 0) {
  startServer(env, o);
  if (!env.server) return;
  MailSettings s;
  s.port = slowSeconds > 0 ? startSlowRelay(env, slowSeconds) : env.server->port();
  ASSERT_NE(s.port, 0);
  s.secure = secure;
  emailini(env, s);
}

see32::test::ServerOptions withTls() {
  see32::test::ServerOptions o;
  o.tls = true;
  return o;
}

// ---- damage ----

void truncateTo(const fs::path& p, std::uintmax_t size) { fs::resize_file(p, size); }

void garble(const fs::path& p, std::size_t bytes) {
  std::string g(bytes, '\0');
  std::uint32_t x = 2463534242u;
  for (char& c : g) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x & 0xFF);
  }
  writeAll(p, g);
}

// Changes the type letter of the first field of a table.
void unknownFieldType(const fs::path& dbf) {
  std::string bytes = readAll(dbf);
  bytes[32 + 11] = 'Z';
  writeAll(dbf, bytes);
}

// A small table T with a memo field, its memo file and a tag, in `dir`.
void memoTable(Env& env, const fs::path& dir) {
  const std::string table = (dir / "T").string();
  ASSERT_EQ(dbftool({"create", table, "--fields", "NAME C 10, NOTE M"}).status, 0);
  const fs::path csv = env.scratch / "t.csv";
  writeAll(csv, "NAME,NOTE\nann,first note\nbob,second note\n");
  ASSERT_EQ(dbftool({"import", table, csv.string()}).status, 0);
  ASSERT_EQ(dbftool({"index", table, "--tag", "NAME", "--on", "NAME"}).status, 0);
}

// T in `dir`, and 3000 more records for it in scratch/big.csv.
void manyRecordsFor(Env& env, const fs::path& dir) {
  memoTable(env, dir);
  std::string csv = "NAME,NOTE\n";
  for (int i = 0; i < 3000; ++i) csv += "n" + std::to_string(i) + "," + std::string(60, 'x') + "\n";
  writeAll(env.scratch / "big.csv", csv);
}

// After an import cut short: T is sound and starts with the two records it held.
void expectSoundWithItsRecords(const fs::path& table) {
  EXPECT_EQ(dbftool({"check", table.string()}).text, "ok\n");
  const std::string dump = dbftool({"dump", table.string()}).text;
  EXPECT_EQ(dump.rfind("1\t \tann\tfirst note\n2\t \tbob\tsecond note\n", 0), 0u) << dump;
}

// The output directory on a tmpfs of 8 KiB, too small for any list.
void smallOutputVolume(Env& env) {
  env.volume = std::make_unique<Volume>(env.out, "8k");
  if (!env.volume->mounted()) env.skip = "mounting a tmpfs needs root";
}

// Points the memo of record 1 of T at block 9999, far past the end of T.fpt.
void memoPastTheEnd(Env& env) {
  memoTable(env, env.data);
  const fs::path dbf = env.data / "T.dbf";
  std::string bytes = readAll(dbf);
  const std::size_t header = static_cast<unsigned char>(bytes[8]) |
                             static_cast<std::size_t>(static_cast<unsigned char>(bytes[9])) << 8;
  bytes.replace(header + 1 + 10, 10, "      9999");
  writeAll(dbf, bytes);
}

// The data directory read-only: a read-only mount where that can be had, else its mode (which
// does not stop the superuser).
void readOnlyData(Env& env) {
  if (::geteuid() == 0) {
    if (env.dataOnVolume("4m") && !env.volume->remountReadOnly()) env.skip = "remount failed";
    return;
  }
  for (const auto& e : fs::directory_iterator(env.data)) {
    fs::permissions(e.path(), fs::perms::owner_write | fs::perms::group_write |
                                  fs::perms::others_write, fs::perm_options::remove);
  }
  fs::permissions(env.data, fs::perms::owner_write | fs::perms::group_write |
                                fs::perms::others_write, fs::perm_options::remove);
}

// ---- in-process entry points ----

// The process's path settings on the case's drive (C: is env.root, \vadnorel the default
// directory), a scripted user, the table engine, and what the print session and the mail
// sender read from the session; everything comes back when it goes.
class InProcess {
 public:
  explicit InProcess(Env& env) {
    files::FileSystem& fs = files::FileSystem::process();
    savedMounts_ = fs.mounts();
    savedDrive_ = fs.currentDrive();
    savedDefault_ = fs.defaultDirectory();
    savedPath_ = fs.searchPath();
    fs.setMounts(files::MountTable());
    EXPECT_TRUE(fs.mapDrive('C', env.root).isOk());
    EXPECT_TRUE(fs.setCurrentDrive('C').isOk());
    EXPECT_TRUE(fs.setDefaultDirectory("\\vadnorel").isOk());
    EXPECT_TRUE(fs.setSearchPath("").isOk());
    (void)dbe::dbeLoad("CDXDBE", true);
    (void)dbe::dbeLoad("FOXDBE", true);
    (void)dbe::dbeBuild("FOXCDX", "FOXDBE", "CDXDBE");
    script_ = std::make_shared<gui::ScriptedBackend>();
    previousBackend_ = gui::setBackend(script_);
    rt::keyboardClear();
    rt::sessionClearForTest();
    rt::sessionDeclare("subdef", Value("\\vadnorel"));
    rt::sessionDeclare("vdrive", Value("C:"));
    rt::sessionDeclare("abuttons", Value(false));
  }
  ~InProcess() {
    (void)dbe::workspace::closeAll();
    dbe::workspace::select(1);
    gui::setBackend(previousBackend_);
    files::FileSystem& fs = files::FileSystem::process();
    fs.setMounts(savedMounts_);
    (void)fs.setCurrentDrive(savedDrive_);
    (void)fs.setDefaultDirectory(savedDefault_);
    (void)fs.setSearchPath(savedPath_);
  }
  InProcess(const InProcess&) = delete;
  InProcess& operator=(const InProcess&) = delete;

  gui::ScriptedBackend& user() { return *script_; }

  // Every message shown, one line each ("kind: line;line"), then `extra`.
  Outcome outcome(bool done, const std::string& extra = "") const {
    Outcome o{done ? 0 : 1, ""};
    for (const gui::ShownMessage& m : script_->messages()) {
      std::string t;
      for (const std::string& l : m.lines) t += (t.empty() ? "" : ";") + l;
      o.text += m.kind + ": " + t + "\n";
    }
    return {o.status, o.text + extra};
  }

 private:
  std::shared_ptr<gui::ScriptedBackend> script_;
  std::shared_ptr<gui::Backend> previousBackend_;
  files::MountTable savedMounts_;
  char savedDrive_ = 'C';
  std::string savedDefault_;
  std::string savedPath_;
};

// kov_OpenDBF as the suite's programs call it; the user answers Quit to any Retry/Quit box.
Outcome kovOpen(Env& env, const std::string& name, bool readOnly = false) {
  InProcess p(env);
  p.user().answer(2).answer(2);
  const bool opened = tables::kov_OpenDBF(Value(name), Value(false), Value(false), Value(),
                                          Value(), Value(readOnly));
  std::string extra;
  if (opened) {
    dbe::WorkArea* a = dbe::workspace::area();
    extra = "open as " + a->alias() + " with " + std::to_string(a->tagNames().size()) + " tags\n";
  }
  return p.outcome(opened, extra);
}

// EmailSetup on EMAIL.INI of the data directory: the user reads the fields and presses `button`.
Outcome emailSetup(Env& env, bool ok) {
  InProcess p(env);
  EXPECT_TRUE(files::FileSystem::process().changeDirectory("C:\\vadnorel").isOk());
  std::string fields;
  p.user().inspect([&](const gui::ShownDialog& d) {
    for (const char* id : {"cSMTPServer", "cSMTPUserName", "cSMTPPassword"}) {
      if (const gui::ShownControl* c = d.control(id)) {
        fields += std::string(id) + "=[" + print::allTrim(c->state.text) + "]\n";
      }
    }
  });
  if (ok) {
    p.user().confirm();
  } else {
    p.user().cancel();
  }
  mail::EmailSetup();
  // The password field shows what it holds only to the dialog; the texts of the case are the
  // messages shown.
  Outcome o = p.outcome(true);
  const bool passwordRead = fields.find(std::string("cSMTPPassword=[") + kPassword) != std::string::npos;
  std::string shown;
  std::istringstream in(fields);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("cSMTPPassword", 0) != 0) shown += line + "\n";
  }
  o.text += shown + (passwordRead ? "password read\n" : "");
  return o;
}

// PrintOn and PrintOff in e-mail mode for a report titled `title`, on print services that draw
// nothing, and a stand-in for SendMail that records the attachment it is given and whether that
// file exists then.
std::string gAttached;  // what the stand-in for SendMail was given

Outcome mailReportTitled(Env& env, const std::string& title, bool text, const std::string& to) {
  InProcess p(env);
  print::registerRoutines();
  gAttached.clear();
  rt::registerRoutine("SendMail", [](rt::Args& a) {
    std::string& attached = gAttached;
    attached = rt::arg(a, 5).text();
    auto host = files::FileSystem::process().hostPath(attached, files::Need::kExisting,
                                                      files::RelativeTo::kCurrentDirectory);
    attached += host ? " (there)" : " (missing)";
    return Value(true);
  });
  auto services = std::make_shared<print::FakePrintServices>();
  auto previous = printer::setPrintServices(services);
  rt::setFixedClock(print::kFixedNow);
  print::saPrintOptions().TEST_reset();
  print::chooserLeft(print::kModeEmail, text);
  print::saPrintOptions().set(print::kSlotRecipients, Value(print::padRight(to, print::kRecipientsWidth)));
  Value printerObject;
  const bool on = print::PrintOn(Value(title), printerObject, Value(), Value(), Value());
  const std::string slot7 = print::saPrintOptions().text(print::kSlotOutputFile);
  if (on) print::PrintOff(printerObject, Value(title));
  printer::setPrintServices(previous);
  rt::setClock({});
  return p.outcome(on, "file " + slot7 + "\nattached " + gAttached + "\n");
}

// PrintOn and PrintOff for "Send to File" with the file the user typed, on print services
// that draw nothing.
Outcome printToFile(Env& env, const std::string& file, bool text) {
  InProcess p(env);
  print::registerRoutines();
  auto previous = printer::setPrintServices(std::make_shared<print::FakePrintServices>());
  print::saPrintOptions().TEST_reset();
  print::chooserLeft(print::kModeFile, text, file);
  Value printerObject;
  const bool on = print::PrintOn(Value("vendorpo"), printerObject, Value(), Value(), Value());
  if (on) print::PrintOff(printerObject, Value());
  printer::setPrintServices(previous);
  return p.outcome(on);
}

// SendMail as the print session end calls it, with the report file C:\vadnorel\VENDORPO.TXT
// (made by the case), through the real engine; the wait of the secure path is cut short.
Outcome sendMail(Env& env) {
  InProcess p(env);
  for (const char* name : {"qqdetail", "QHWYMSTR", "ccemail", "bcemail"}) {
    rt::sessionDeclare(name, Value(""));
  }
  const std::string drives = "C=" + env.root.string();
  EXPECT_TRUE(dyncall::callExport(mail::kSeeLibrary, "seeSetDriveMap", drives.c_str(), ""));
  rt::keyboardPush('x');
  std::string err;
  const bool sent = mail::SendMail("", "", "to@carrier.example", "Vendor List", "",
                                   "C:\\vadnorel\\VENDORPO.TXT", "Attached.", err, "PRCHOICE");
  (void)dyncall::callExport(mail::kSeeLibrary, "seeSetDriveMap", "", "");
  return p.outcome(sent, "error text " + err + "\n");
}

// The mail engine spoken to as SendMail speaks to it, with the transfer time-out at `seconds`,
// against a server that takes the connection and never says a word.
Outcome silentServer(Env&, int seconds) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(fd, 4) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    return {-1, "no listening socket"};
  }
  Outcome o{0, ""};
  if (mail::XseeAttach(1, 0) < 0) return {-1, "the engine did not attach"};
  mail::XseeIntegerParam(0, 15, ntohs(a.sin_port));
  mail::XseeIntegerParam(0, 21, seconds);
  mail::XseeStringParam(0, 58, "apuser");
  mail::XseeStringParam(0, 57, kPassword);
  const std::int32_t code = mail::XseeSmtpConnect(0, "127.0.0.1", "<ap@carrier.example>", "");
  if (code < 0) {
    std::string buffer(128, ' ');
    mail::XseeErrorText(0, code, buffer, 128);
    o = {1, buffer.substr(0, buffer.find('\0'))};
  }
  mail::XseeClose(0);
  mail::XseeRelease();
  ::close(fd);
  return o;
}

// ---- the table ----

struct BadInput {
  const char* name;
  const char* damaged;  // what is damaged or wrong, and how
  std::function<void(Env&)> damage;
  std::function<Outcome(Env&)> run;  // where the user meets it
  int status;                        // the expected exit status (in-process: 0 done, 1 not)
  std::vector<std::string> says;     // what the error must name
  // Checks after the run instead of "every file as before" (a write cut short on purpose).
  std::function<void(Env&)> sound;
};

void PrintTo(const BadInput& c, std::ostream* os) { *os << c.name; }

fs::path outFile(Env& env, const char* name) { return env.out / name; }

std::vector<BadInput> cases() {
  using S = std::vector<std::string>;
  const auto none = [](Env&) {};
  return {
      // ---- tables and index files ----
      {"MissingTableThroughKovOpen", "APMSTRFL.DBF removed",
       [](Env& e) { fs::remove(e.data / "APMSTRFL.DBF"); },
       [](Env& e) { return kovOpen(e, "apmstrfl"); }, 1,
       S{"alert: Unable to continue.  ;The file can not be shared", "File Name: apmstrfl.dbf"}},
      // The table's header names its structural index: without that file the table is not
      // opened at all (changes would leave the index behind), so the open is refused.
      {"MissingIndexThroughKovOpen", "APMSTRFL.CDX (the structural index) removed",
       [](Env& e) { fs::remove(e.data / "APMSTRFL.CDX"); },
       [](Env& e) { return kovOpen(e, "apmstrfl"); }, 1,
       S{"alert: Unable to continue.", "File Name: apmstrfl.dbf"}},
      {"MissingIndexThroughDbftool", "APMSTRFL.CDX (the structural index) removed",
       [](Env& e) { fs::remove(e.data / "APMSTRFL.CDX"); },
       [](Env& e) { return dbftool({"dump", (e.data / "APMSTRFL").string()}); }, 2,
       S{"APMSTRFL.CDX", "the table's structural index file is missing"}},
      {"MissingTableThroughDbftool", "APMSTRFL.DBF removed",
       [](Env& e) { fs::remove(e.data / "APMSTRFL.DBF"); },
       [](Env& e) { return dbftool({"check", (e.data / "APMSTRFL").string()}); }, 1,
       S{"APMSTRFL"}},
      {"CaseTwinsNeitherExact", "apmstrfl.dbf and Apmstrfl.DBF, no APMSTRFL.DBF",
       [](Env& e) {
         fs::rename(e.data / "APMSTRFL.DBF", e.data / "apmstrfl.dbf");
         fs::copy_file(e.data / "apmstrfl.dbf", e.data / "Apmstrfl.DBF");
       },
       [](Env& e) { return batchToFile(e, "txt", outFile(e, "list.txt")); }, 3,
       S{"apmstrfl.dbf", "Apmstrfl.DBF"}},
      {"CaseTwinsThroughKovOpen", "apmstrfl.dbf and APMSTRFL.DBF, asked for as Apmstrfl",
       [](Env& e) { fs::copy_file(e.data / "APMSTRFL.DBF", e.data / "apmstrfl.dbf"); },
       [](Env& e) { return kovOpen(e, "Apmstrfl"); }, 1,
       S{"alert: Unable to continue.", "File Name: Apmstrfl.dbf"}},
      {"CaseTwinsOneExact", "apmstrfl.dbf (garbage) beside APMSTRFL.DBF: the exact name wins",
       [](Env& e) { garble(e.data / "apmstrfl.dbf", 3000); },
       [](Env& e) {
         Outcome o = batchToFile(e, "txt", outFile(e, "list.txt"));
         o.text += readAll(outFile(e, "list.txt"));
         fs::remove(outFile(e, "list.txt"));
         return o;
       },
       0, S{"59  TOTAL VENDORS"}},
      {"TruncatedTable", "APMSTRFL.DBF cut to 1000 bytes", [](Env& e) {
         truncateTo(e.data / "APMSTRFL.DBF", 1000); },
       [](Env& e) { return batchToFile(e, "txt", outFile(e, "list.txt")); }, 3,
       S{"C:\\vadnorel\\APMSTRFL.DBF", "the header counts 66 records, but the file holds only 2"}},
      {"GarbageTable", "APMSTRFL.DBF replaced by 4000 random bytes",
       [](Env& e) { garble(e.data / "APMSTRFL.DBF", 4000); },
       [](Env& e) { return batchToFile(e, "pdf", outFile(e, "list.pdf")); }, 3,
       S{"Corruption", "C:\\vadnorel\\APMSTRFL.DBF"}},
      {"GarbageTableThroughKovOpen", "APMSTRFL.DBF replaced by 4000 random bytes",
       [](Env& e) { garble(e.data / "APMSTRFL.DBF", 4000); },
       [](Env& e) { return kovOpen(e, "apmstrfl"); }, 1,
       S{"alert: Unable to continue.", "File Name: apmstrfl.dbf"}},
      {"TruncatedIndex", "APMSTRFL.CDX cut to 700 bytes",
       [](Env& e) { truncateTo(e.data / "APMSTRFL.CDX", 700); },
       [](Env& e) { return batchToFile(e, "txt", outFile(e, "list.txt")); }, 3,
       S{"C:\\vadnorel\\APMSTRFL.CDX", "shorter than its 1024-byte header"}},
      {"GarbageIndex", "APMSTRFL.CDX replaced by 5000 random bytes",
       [](Env& e) { garble(e.data / "APMSTRFL.CDX", 5000); },
       [](Env& e) { return batchToFile(e, "xlsx", outFile(e, "list.xlsx")); }, 3,
       S{"Corruption", "C:\\vadnorel\\APMSTRFL.CDX"}},
      {"GarbageIndexThroughDbftool", "APMSTRFL.CDX replaced by 5000 random bytes",
       [](Env& e) { garble(e.data / "APMSTRFL.CDX", 5000); },
       [](Env& e) { return dbftool({"check", (e.data / "APMSTRFL").string()}); }, 1,
       S{"APMSTRFL.CDX", "Corruption"}},
      {"UnknownFieldType", "type letter of the first field of APMSTRFL.DBF made 'Z'",
       [](Env& e) { unknownFieldType(e.data / "APMSTRFL.DBF"); },
       [](Env& e) { return batchToFile(e, "txt", outFile(e, "list.txt")); }, 3,
       S{"has unknown type 'Z'", "C:\\vadnorel\\APMSTRFL.DBF"}},
      {"UnknownFieldTypeThroughDbftool", "type letter of the first field of T.dbf made 'Z'",
       [](Env& e) { memoTable(e, e.data); unknownFieldType(e.data / "T.dbf"); },
       [](Env& e) { return dbftool({"dump", (e.data / "T").string()}); }, 2,
       S{"T.dbf: field NAME has unknown type 'Z'"}},
      {"MemoPointerPastTheEnd", "memo of record 1 of T points at block 9999",
       [](Env& e) { memoPastTheEnd(e); },
       [](Env& e) { return dbftool({"dump", (e.data / "T").string()}); }, 2,
       S{"record 1, field NOTE: memo block 9999 lies past the end of the memo file"}},
      {"MemoPointerPastTheEndFoundByCheck", "memo of record 1 of T points at block 9999",
       [](Env& e) { memoPastTheEnd(e); },
       [](Env& e) { return dbftool({"check", (e.data / "T").string()}); }, 1,
       S{"record 1, field NOTE: memo block 9999 lies past the end of the memo file"}},
      {"GarbageMemoFile", "T.fpt replaced by 100 random bytes",
       [](Env& e) { memoTable(e, e.data); garble(e.data / "T.fpt", 100); },
       [](Env& e) { return dbftool({"dump", (e.data / "T").string()}); }, 2,
       S{"T.fpt", "past the end of the file"}},
      {"EmptyMemoFile", "T.fpt cut to 0 bytes",
       [](Env& e) { memoTable(e, e.data); truncateTo(e.data / "T.fpt", 0); },
       [](Env& e) { return dbftool({"check", (e.data / "T").string()}); }, 1,
       S{"T.fpt: memo file header"}},
      {"MissingMemoFile", "T.fpt removed",
       [](Env& e) { memoTable(e, e.data); fs::remove(e.data / "T.fpt"); },
       [](Env& e) { return dbftool({"dump", (e.data / "T").string()}); }, 2, S{"T.fpt"}},

      // ---- the data directory and the disk ----
      {"ReadOnlyDataDirectory", "the data directory read-only", readOnlyData,
       [](Env& e) { return batchToFile(e, "txt", outFile(e, "list.txt")); }, 3,
       S{"read-only", "C:\\vadnorel\\APMSTRFL.DBF"}},
      {"ReadOnlyDataDirectoryReadOnlyOpen", "the data directory read-only, opened read-only",
       readOnlyData, [](Env& e) { return kovOpen(e, "apmstrfl", /*readOnly=*/true); }, 0,
       S{"open as APMSTRFL with 2 tags"}},
      {"ReadOnlyDataDirectoryImport", "the data directory read-only, records imported",
       readOnlyData,
       [](Env& e) {
         writeAll(e.scratch / "v.csv", "NUMBER,NAME\n99999,Late Vendor\n");
         return dbftool({"import", (e.data / "APMSTRFL").string(), (e.scratch / "v.csv").string()});
       },
       2, S{"APMSTRFL"}},
      {"ReadOnlyDataDirectoryByMail", "the data directory read-only, the list sent by e-mail",
       readOnlyData, [](Env& e) { return batchByMail(e, "pdf"); }, 3, S{"read-only"}},
      {"FullDiskText", "the output volume (tmpfs of 8 KiB) full",
       smallOutputVolume,
       [](Env& e) { return batchToFile(e, "txt", outFile(e, "list.txt")); }, 4,
       S{"Full: O:\\list.txt: the disk is full", "Print Job Terminated"}},
      {"FullDiskPdf", "the output volume (tmpfs of 8 KiB) full",
       smallOutputVolume,
       [](Env& e) { return batchToFile(e, "pdf", outFile(e, "list.pdf")); }, 4,
       S{"O:\\list.pdf", "Print Job Terminated"}},
      {"FullDiskSpreadsheet", "the output volume (tmpfs of 8 KiB) full",
       smallOutputVolume,
       [](Env& e) { return batchToFile(e, "xlsx", outFile(e, "list.xlsx")); }, 4,
       S{"The spreadsheet could not be written", "O:\\list.xlsx"}},
      {"FileSizeLimitText", "files limited to 8 KiB (RLIMIT_FSIZE)", none,
       [](Env& e) { return limitedBatch(e, "txt", outFile(e, "list.txt")); }, 4, S{"O:\\list.txt", "Print Job Terminated"}},
      {"FileSizeLimitPdf", "files limited to 8 KiB (RLIMIT_FSIZE)", none,
       [](Env& e) { return limitedBatch(e, "pdf", outFile(e, "list.pdf")); }, 4, S{"O:\\list.pdf", "Print Job Terminated"}},
      {"FullDataDiskByMail", "the data volume full when the attachment is written",
       [](Env& e) {
         std::uintmax_t used = 0;
         for (const auto& f : fs::directory_iterator(e.data)) used += (f.file_size() + 4095) / 4096;
         // What is left of the volume is too little for the list.
         (void)e.dataOnVolume(std::to_string((used + 1) * 4) + "k");
       },
       [](Env& e) { return batchByMail(e, "txt"); }, 4, S{"the disk is full"}},
      {"FullDiskImport", "records imported into T on a tmpfs of 64 KiB until it is full",
       [](Env& e) {
         e.volume = std::make_unique<Volume>(e.root / "full", "64k");
         if (!e.volume->mounted()) {
           e.skip = "mounting a tmpfs needs root";
           return;
         }
         manyRecordsFor(e, e.root / "full");
       },
       [](Env& e) {
         return dbftool({"import", (e.root / "full" / "T").string(), (e.scratch / "big.csv").string()});
       },
       2, S{"T.", "No space left on device"},
       [](Env& e) { expectSoundWithItsRecords(e.root / "full" / "T"); }},
      {"FileSizeLimitImport", "records imported into T with files limited to 16 KiB",
       [](Env& e) { manyRecordsFor(e, e.data); },
       [](Env& e) {
         return limited(16, {DBFTOOL, "import", (e.data / "T").string(),
                             (e.scratch / "big.csv").string()});
       },
       2, S{"T.", "File too large"},
       [](Env& e) { expectSoundWithItsRecords(e.data / "T"); }},
      {"PdfIntoAMissingDirectoryThroughPrintOn", "the PDF's directory does not exist", none,
       [](Env& e) { return printToFile(e, "C:\\vadnorel\\no such dir\\list.pdf", false); }, 1,
       S{"The print job could not be started.", "no such dir"}},
      {"TextIntoAMissingDirectoryThroughPrintOn", "the text file's directory does not exist", none,
       [](Env& e) { return printToFile(e, "C:\\nodir\\list.txt", true); }, 1,
       S{"The print job could not be started.", "nodir"}},
      {"PdfIntoAMissingDirectory", "the PDF's directory does not exist", none,
       [](Env& e) { return batchToFile(e, "pdf", e.out / "no such dir" / "list.pdf"); }, 4,
       S{"its directory does not exist"}},

      // ---- the mail settings ----
      {"EmailiniWithoutRecords", "EMAILINI has no record",
       [](Env& e) { emailini(e, std::nullopt); },
       [](Env& e) { return batchByMail(e, "pdf"); }, 5,
       S{"Email Set Up Error. No SMTP Server Address", "Email Failed."}},
      {"EmailiniMissing", "EMAILINI.DBF removed",
       [](Env& e) { fs::remove(e.data / "EMAILINI.DBF"); },
       [](Env& e) { return batchByMail(e, "txt"); }, 3, S{"C:\\vadnorel\\emailini.DBF"}},
      {"EmailiniGarbage", "EMAILINI.DBF replaced by random bytes",
       [](Env& e) { garble(e.data / "EMAILINI.DBF", 700); },
       [](Env& e) { return batchByMail(e, "pdf"); }, 3,
       S{"Corruption", "C:\\vadnorel\\EMAILINI.DBF"}},
      {"EmailIniMalformed", "EMAIL.INI of broken lines, NUL bytes and a section left open",
       [](Env& e) {
         writeAll(e.data / "EMAIL.INI",
                  std::string("garbage without equals\n[SENDMAIL\n\0\0\x01\xff=\n[SENDMAIL]\n"
                              "SMTPServer = mail.carrier.example\n=no key\nUserName\n",
                              84) +
                      "Password=" + kPassword + "\n[other\n");
       },
       [](Env& e) { return emailSetup(e, /*ok=*/false); }, 0,
       S{"cSMTPServer=[mail.carrier.example]", "cSMTPUserName=[]", "password read"}},
      {"EmailIniTooLarge", "EMAIL.INI of 5 MiB",
       [](Env& e) {
         writeAll(e.data / "EMAIL.INI", "[SENDMAIL]\nPassword=" + std::string(kPassword) + "\n" +
                                            std::string(5u << 20, ';'));
       },
       [](Env& e) { return emailSetup(e, /*ok=*/true); }, 0,
       S{"EMAIL.INI", "too large for a settings file", "cSMTPServer=[]"}},
      {"EmailIniIsADirectory", "EMAIL.INI is a directory",
       [](Env& e) { fs::create_directory(e.data / "EMAIL.INI"); },
       [](Env& e) { return emailSetup(e, /*ok=*/true); }, 0, S{"EMAIL.INI", "not a regular file"}},
      {"EmailIniReadOnlyDirectory", "EMAIL.INI in a read-only data directory, saved with OK",
       [](Env& e) {
         writeAll(e.data / "EMAIL.INI", "[SENDMAIL]\nPassword=" + std::string(kPassword) + "\n");
         readOnlyData(e);
       },
       [](Env& e) { return emailSetup(e, /*ok=*/true); }, 0, S{"Cannot write", "EMAIL.INI"}},

      // ---- the mail server ----
      {"ServerDown", "nothing listens on the SMTP port",
       [](Env& e) {
         MailSettings s;
         s.port = see32::test::closedPort();
         emailini(e, s);
       },
       [](Env& e) { return batchByMail(e, "pdf"); }, 5,
       S{"cannot connect to 127.0.0.1:", "Email Failed. Report has not been sent"}},
      {"RecipientRefused", "the server refuses one recipient (550)",
       [](Env& e) { mailServer(e, {}); },
       [](Env& e) { return batchByMail(e, "txt", "dispatch@carrier.example;refuse@carrier.example"); },
       5, S{"550", "refuse@carrier.example", "Email Failed."}},
      {"WrongPassword", "the server wants another password",
       [](Env& e) {
         see32::test::ServerOptions o;
         o.user = "apuser";
         o.password = "the-right-one";
         o.authPlaintext = true;
         mailServer(e, o);
       },
       [](Env& e) { return batchByMail(e, "txt"); }, 5, S{"authentication refused", "Email Failed."}},
      {"UntrustedCertificate", "secure path to a server with a self-signed certificate, no CA file",
       [](Env& e) {
         see32::test::ServerOptions o = withTls();
         o.user = "apuser";
         o.password = kPassword;
         mailServer(e, o, /*secure=*/true);
       },
       [](Env& e) { return batchByMail(e, "pdf"); }, 5, S{"TLS with 127.0.0.1:", "certificate",
       "Email Failed."}},
      {"CertificateOfAnotherHost",
       "secure path with the server's own certificate as the site's certificate file, but the "
       "certificate names another host",
       [](Env& e) {
         const fs::path certs = e.scratch / "other-host";
         fs::create_directories(certs);
         ASSERT_EQ(program({"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes",
                            "-keyout", (certs / "key.pem").string(), "-out",
                            (certs / "cert.pem").string(), "-days", "2", "-subj",
                            "/CN=mail.carrier.example", "-addext",
                            "subjectAltName=DNS:mail.carrier.example"})
                       .status,
                   0);
         see32::test::ServerOptions o = withTls();
         o.certDir = certs;
         o.user = "apuser";
         o.password = kPassword;
         mailServer(e, o, /*secure=*/true);
         if (!e.server) return;
         fs::create_directories(e.root / "rovudo");
         fs::copy_file(certs / "cert.pem", e.root / "rovudo" / "stunnel.pem");
         writeAll(e.data / "VENDORPO.TXT", "the list\r\n");
       },
       sendMail, 1, S{"TLS with 127.0.0.1:", "winalert: TLS with"}},
      {"PlainPathToATlsServer", "plain path to a server that requires STARTTLS",
       [](Env& e) { mailServer(e, withTls()); },
       [](Env& e) { return batchByMail(e, "txt"); }, 5, S{"127.0.0.1:", "Email Failed."}},
      {"SlowServer", "every connection waits 3 seconds for the server's greeting",
       [](Env& e) { mailServer(e, {}, /*secure=*/false, /*slowSeconds=*/3); },
       [](Env& e) { return batchByMail(e, "txt"); }, 0,
       S{"Report has been sent via email to: dispatch@carrier.example"}},
      {"PasswordTypedAsServer", "the password typed into the server field",
       [](Env& e) {
         MailSettings s;
         s.server = kPassword;
         s.port = see32::test::closedPort();
         emailini(e, s);
       },
       [](Env& e) { return batchByMail(e, "txt"); }, 5, S{"cannot connect", "Email Failed."}},
      {"SilentServer", "the server takes the connection and never greets; time-out 2 s", none,
       [](Env& e) { return silentServer(e, 2); }, 1, S{"time-out talking to 127.0.0.1:"}},

      // ---- report titles in e-mail mode ----
      {"TitleClimbsUpPdf", "title ..\\..\\evil, PDF by e-mail",
       [](Env& e) { writeAll(e.root / "evil_201603091405.PDF", "not the report's"); },
       [](Env& e) { return mailReportTitled(e, "..\\..\\evil", false, "to@carrier.example"); },
       0, S{"file C:\\vadnorel\\..-..-evil.PDF\n", "attached C:\\vadnorel\\..-..-evil.PDF (there)"}},
      {"TitleClimbsUpPdfNoRecipient", "title ..\\..\\evil, PDF by e-mail, no recipient",
       [](Env& e) { writeAll(e.root / "evil_201603091405.PDF", "not the report's"); },
       [](Env& e) { return mailReportTitled(e, "..\\..\\evil", false, ""); }, 0,
       S{"file C:\\vadnorel\\..-..-evil_201603091405.PDF\n",
         "attached C:\\vadnorel\\..-..-evil_201603091405.PDF (there)"}},
      {"TitleWithSlashText", "title a/b, text by e-mail", none,
       [](Env& e) { return mailReportTitled(e, "a/b", true, "to@carrier.example"); }, 0,
       S{"file C:\\vadnorel\\a-b_201603091405.TXT\n", "(there)"}},
      {"TitleWithDriveAndShare", "title \\\\server\\share\\C:x, PDF by e-mail",
       [](Env& e) { writeAll(e.root / "evil_201603091405.PDF", "not the report's"); },
       [](Env& e) { return mailReportTitled(e, "\\\\server\\share\\C:x", false, "to@carrier.example"); },
       0, S{"file C:\\vadnorel\\--server-share-C-x.PDF\n", "(there)"}},
  };
}

class BadInputTest : public ::testing::TestWithParam<BadInput> {};

TEST_P(BadInputTest, GivesAClearErrorAndLosesNothing) {
  const BadInput& c = GetParam();
  Env env;
  c.damage(env);
  if (!env.skip.empty()) GTEST_SKIP() << env.skip;
  if (HasFatalFailure()) return;
  const auto before = snapshot(env.root);

  const Outcome o = c.run(env);
  RecordProperty("exit_status", o.status);
  RecordProperty("shown", o.text);

  EXPECT_EQ(o.status, c.status) << o.text;
  for (const std::string& s : c.says) EXPECT_NE(o.text.find(s), std::string::npos) << s << "\n" << o.text;
  EXPECT_EQ(o.text.find(kPassword), std::string::npos) << o.text;
  EXPECT_EQ(o.text.find(kPasswordBase64), std::string::npos) << o.text;
  if (c.sound) {
    c.sound(env);
  } else {
    EXPECT_EQ(snapshot(env.root), before) << o.text;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BadInputTest, ::testing::ValuesIn(cases()),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vendorlist::testing
