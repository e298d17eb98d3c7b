// What a customer's machine can do to a whole run: a traceroute that cannot
// be started, an input that never ends, closed standard descriptors, a full
// file system, hostile customer and host names. Every run happens inside
// unshare --net --mount --uts through tests/testdata/fault/box.sh, with the
// fake ping of tests/testdata/fault/bin and the fake traceroute of
// tests/testdata/fakebin and nothing else on PATH.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "run_binary.h"

namespace {

namespace fs = std::filesystem;
using hopwise_test::Count;
using hopwise_test::EndsWith;
using hopwise_test::FilesEndingIn;
using hopwise_test::Invocation;
using hopwise_test::Outcome;
using hopwise_test::ReadFile;
using hopwise_test::SavedPaths;

const std::string kData = HOPWISE_SOURCE_DIR "/tests/testdata";
const std::string kBox = kData + "/fault/box.sh";
const std::string kFakes = kData + "/fault/bin:" + kData + "/fakebin";
const std::string kPython = "/usr/bin/python3";
// The header's system, as the program names the architecture it was built
// for.
#if defined(__aarch64__)
const std::string kSystem = "linux/arm64";
#else
const std::string kSystem = "linux/amd64";
#endif

// The program under unshare with box.sh options |box| (the search path is
// the fakes' unless |box| sets its own), started through |launcher| when
// one is given.
Outcome runBoxed(std::vector<std::string> box,
                 const std::vector<std::string>& args, Invocation inv,
                 const std::vector<std::string>& launcher = {}) {
  std::vector<std::string> argv = {hopwise_test::UnsharePath(),
                                   "--net",
                                   "--mount",
                                   "--uts",
                                   "--",
                                   "/bin/sh",
                                   kBox,
                                   "-path",
                                   kFakes};
  argv.insert(argv.end(), box.begin(), box.end());
  argv.push_back("--");
  argv.insert(argv.end(), launcher.begin(), launcher.end());
  argv.push_back(HOPWISE_BINARY);
  argv.insert(argv.end(), args.begin(), args.end());
  return hopwise_test::Spawn(argv, inv);
}

// "" when |got| is |want|, else the first line where they part.
std::string firstDifference(const std::string& got, const std::string& want) {
  std::istringstream g(got), w(want);
  std::string gl, wl;
  for (int line = 1;; ++line) {
    const bool gMore = static_cast<bool>(std::getline(g, gl));
    const bool wMore = static_cast<bool>(std::getline(w, wl));
    if (!gMore && !wMore) return "";
    if (gMore != wMore || gl != wl) {
      return "line " + std::to_string(line) + ": got [" +
             (gMore ? gl : "<end>") + "], want [" + (wMore ? wl : "<end>") +
             "]";
    }
  }
}

// |text| with every line that begins with one of |prefixes| cut down to
// that prefix: what differs between two runs of the same measurements.
std::string withoutTimes(const std::string& text,
                         const std::vector<std::string>& prefixes) {
  std::istringstream in(text);
  std::string out;
  for (std::string line; std::getline(in, line);) {
    for (const std::string& p : prefixes) {
      if (line.rfind(p, 0) == 0) line = p;
    }
    out += line + "\n";
  }
  return out;
}

// Descriptor number -> what it names, from an `ls -l /proc/PID/fd` listing.
std::map<int, std::string> descriptors(const std::string& listing) {
  std::map<int, std::string> fds;
  std::istringstream in(listing);
  for (std::string line; std::getline(in, line);) {
    size_t arrow = line.find(" -> ");
    if (arrow == std::string::npos) continue;
    size_t space = line.rfind(' ', arrow - 1);
    fds[std::stoi(line.substr(space + 1, arrow - space - 1))] =
        line.substr(arrow + 4);
  }
  return fds;
}

class FaultTest : public hopwise_test::ProgramTest {
 protected:
  // The runs need private network, mount and host-name namespaces.
  bool canIsolate(std::string* why) override {
    if (hopwise_test::UnsharePath().empty()) {
      *why = "unshare (util-linux) is not installed";
      return false;
    }
    Invocation probe;
    probe.stdinNull = true;
    probe.limit = std::chrono::seconds(30);
    Outcome o = hopwise_test::Spawn(
        {hopwise_test::UnsharePath(), "--net", "--mount", "--uts", "--",
         "/bin/sh", kBox, "-hostname", "probe", "--", "/bin/true"},
        probe);
    if (!o.started || o.status != 0) {
      *why =
          "private network, mount and host-name namespaces are not permitted "
          "here: " +
          o.err;
      return false;
    }
    return true;
  }

  fs::path folder(const std::string& name) {
    fs::create_directories(fs::path(dir_) / name);
    return fs::path(dir_) / name;
  }
};

TEST_F(FaultTest, TracerouteThatIsNotExecutableLeavesEveryPathUntraced) {
  const fs::path out = folder("out");
  Invocation inv;
  inv.stdinNull = true;
  Outcome o =
      runBoxed({"-path", kData + "/fault/noexec:" + kData + "/fault/bin"},
               {"-no-pause", "-quick", "-out", out.string()}, inv);
  ASSERT_TRUE(o.started);
  ASSERT_FALSE(o.timedOut) << o.out;
  EXPECT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_EQ(Count(o.out, "\n        path to "), 6u) << o.out;
  EXPECT_TRUE(EndsWith(o.out, "\n  Send both files to VANTARIUM support.\n"))
      << o.out;

  // The file without its execute bit is passed by, so the search ends
  // without a traceroute: each of the six paths says so.
  std::vector<fs::path> json = FilesEndingIn(out, ".json");
  ASSERT_EQ(json.size(), 1u);
  EXPECT_EQ(Count(ReadFile(json[0]),
                  "\"error\": \"traceroute unavailable: the traceroute "
                  "command is not installed\""),
            6u)
      << ReadFile(json[0]);
  std::vector<fs::path> txt = FilesEndingIn(out, ".txt");
  ASSERT_EQ(txt.size(), 1u);
  // Wrapped within 78 columns under the path's indent.
  EXPECT_EQ(Count(ReadFile(txt[0]),
                  "traceroute unavailable: the traceroute command is not\n"
                  "    installed\n"),
            6u);
  // The console says why the paths are missing and how to get them.
  EXPECT_EQ(Count(o.out,
                  "\n  No path could be traced: traceroute is not installed "
                  "or cannot be started.\n"
                  "  Install it (Debian or Ubuntu: sudo apt-get install "
                  "traceroute) to see the\n"
                  "  paths next time.\n"),
            1u)
      << o.out;
}

// A ping that cannot measure hands over to TCP handshakes: the run says
// why ping cannot and what to do, then measures every address by TCP
// (here, in an empty network namespace, the network is unreachable), and
// the report says it again. Only where TCP cannot either does nothing get
// measured: a machine out of descriptors can open neither ping's pipe nor
// a socket.
TEST_F(FaultTest, APingThatCannotMeasureHandsOverToTcp) {
  const std::string reinstall =
      "  Install it (Debian or Ubuntu: sudo apt-get install --reinstall "
      "iputils-ping), then run this program again.\n";
  const std::string tcpInstead =
      " Instead of ping, every address is measured with TCP handshakes, which "
      "need no special rights; without ping, the hops of the paths cannot be "
      "measured.\n";
  const std::string asRoot =
      geteuid() == 0
          ? "  This program already runs as root, and the system still "
            "refuses ping: a container or a security policy withholds the "
            "right to send pings (CAP_NET_RAW). Allow it there, or run this "
            "program on a machine where ping works.\n"
          : "  Run this program as root (sudo), or let ordinary users ping: "
            "sudo sysctl -w net.ipv4.ping_group_range=\"0 2147483647\" (or: "
            "sudo setcap cap_net_raw+ep /usr/bin/ping).\n";
  struct Row {
    const char* name;
    std::vector<std::string> box;
    int status;
    std::string said;
  } rows[] = {
      {"not installed",
       {"-path", kData + "/fault/noexec"},
       0,
       "  The ping command is not installed on this machine." + tcpInstead +
           reinstall},
      {"not runnable",
       {"-path", kData + "/fault/broken:" + kData + "/fakebin"},
       0,
       "  The ping command could not be started: " + kData +
           "/fault/broken/ping (exec format error)." + tcpInstead + reinstall},
      // Of iputils' three lines, the one with the system's reason; and
      // root is never told to run as root.
      {"not permitted",
       {"-path", kData + "/fault/noperm:" + kData + "/fakebin"},
       0,
       "  This user may not use the ping command (ping: socket: Operation "
       "not permitted)." +
           tcpInstead + asRoot},
      {"neither ping nor TCP",
       {"-path", kData + "/fault/noperm:" + kData + "/fakebin", "-nofile", "3"},
       3,
       "  The ping command could not be started, so nothing was measured: " +
           kData +
           "/fault/noperm/ping (too many open files)\n"
           "  TCP connections cannot be opened on this machine either: too "
           "many open files\n" +
           reinstall},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // A sanitizer's dynamic binary cannot even load its runtime without a
    // descriptor to spare: only the static one meets the last row.
    if (r.status == 3 && !HOPWISE_STATIC_BINARY) continue;
    const fs::path out = folder(r.name);
    Invocation inv;
    inv.stdinNull = true;
    Outcome o =
        runBoxed(r.box, {"-no-pause", "-quick", "-out", out.string()}, inv);
    ASSERT_TRUE(o.started);
    ASSERT_FALSE(o.timedOut) << o.out;
    EXPECT_EQ(o.status, r.status) << o.out << o.err;
    if (r.status == 3) {
      EXPECT_TRUE(EndsWith(o.out, "window.\n\n" + r.said)) << o.out;
      EXPECT_EQ(o.out.find("[1/3]"), std::string::npos) << o.out;
      EXPECT_TRUE(fs::is_empty(out));
      continue;
    }
    EXPECT_NE(o.out.find("window.\n\n" + r.said + "\n  [1/3]"),
              std::string::npos)
        << o.out;
    // Without ping no path is traced.
    EXPECT_EQ(o.out.find("[3/3]"), std::string::npos) << o.out;
    std::vector<fs::path> json = FilesEndingIn(out, ".json");
    ASSERT_EQ(json.size(), 1u);
    const std::string doc = ReadFile(json[0]);
    EXPECT_NE(doc.find("\"ping_unusable\": {"), std::string::npos) << doc;
    EXPECT_EQ(Count(doc, "\"tcp\": {"), 9u) << doc;
    EXPECT_EQ(Count(doc,
                    "\"error\": \"no route to it from this machine (network "
                    "is unreachable)\""),
              9u)
        << doc;
    EXPECT_EQ(Count(doc, "not traced: without ping, no hop can be measured"),
              6u)
        << doc;
  }
}

// The handed-out binary on machines unlike ours: a kernel without the system
// calls added after Linux 3.10, a root that holds nothing but the binary and
// its commands, and a process limit that lets only some of the measurement
// threads start. Each run measures what a plain run measures (the fakes
// answer alike everywhere), so both reports are the same, times aside.
TEST_F(FaultTest, SameReportsOnAnOldKernelInAnEmptyRootAndUnderAProcessLimit) {
  const std::vector<std::string> args = {"-no-pause", "-quick"};
  const auto reports = [](const fs::path& dir) {
    std::vector<fs::path> txt = FilesEndingIn(dir, ".txt");
    std::vector<fs::path> json = FilesEndingIn(dir, ".json");
    EXPECT_EQ(txt.size(), 1u) << dir;
    EXPECT_EQ(json.size(), 1u) << dir;
    if (txt.size() != 1 || json.size() != 1) return std::string();
    return withoutTimes(ReadFile(txt[0]),
                        {"  Start (local)", "  Start (UTC)", "  Duration"}) +
           withoutTimes(
               ReadFile(json[0]),
               {"  \"start_utc\"", "  \"start_local\"", "  \"duration_s\""});
  };
  Invocation inv;
  inv.stdinNull = true;

  const fs::path plain = folder("plain");
  std::vector<std::string> plainArgs = args;
  plainArgs.insert(plainArgs.end(), {"-out", plain.string()});
  Outcome o = runBoxed({}, plainArgs, inv);
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  const std::string want = reports(plain);
  ASSERT_NE(want, "");

  {
    SCOPED_TRACE("every system call after Linux 3.10 refused");
    const fs::path out = folder("old-kernel");
    std::vector<std::string> a = args;
    a.insert(a.end(), {"-out", out.string()});
    o = runBoxed({}, a, inv, {HOPWISE_OLD_KERNEL_EXEC});
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_EQ(firstDifference(reports(out), want), "");
  }
  // A sanitizer build's binary needs its shared libraries, which an empty
  // root lacks; the handed-out one is static.
  if (HOPWISE_STATIC_BINARY) {
    SCOPED_TRACE("alone in an empty root");
    const fs::path root = folder("root");
    o = runBoxed({}, args, inv,
                 {"/bin/sh", kData + "/fault/empty-root.sh", root.string()});
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    // The reports lie beside the binary, in the root of its world.
    EXPECT_NE(o.out.find("\n  Report saved to:\n    /vantarium-hopwise-"),
              std::string::npos)
        << o.out;
    EXPECT_EQ(firstDifference(reports(root), want), "");
  }
  if (geteuid() == 0) {
    // Root is not held to a process limit; the run is a user's that nothing
    // else runs as, with room for itself and two more tasks: less than the
    // workers a phase asks for together with their commands.
    SCOPED_TRACE("three tasks at most");
    const fs::path out = folder("limited");
    fs::permissions(dir_, fs::perms::others_read | fs::perms::others_exec,
                    fs::perm_options::add);
    fs::permissions(out, fs::perms::all);
    std::vector<std::string> a = args;
    a.insert(a.end(), {"-out", out.string()});
    o = runBoxed({}, a, inv,
                 {"/usr/bin/setpriv", "--reuid=61997", "--regid=61997",
                  "--clear-groups", "/usr/bin/prlimit", "--nproc=3", "--"});
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_EQ(firstDifference(reports(out), want), "");
  } else {
    ADD_FAILURE() << "the process-limited run needs root";
  }
}

TEST_F(FaultTest, InputThatNeverEndsDoesNotHoldTheRun) {
  struct Row {
    const char* name;
    std::vector<std::string> flags;
    std::string input;
    std::string tail;
  } rows[] = {
      {"-no-pause never reads",
       {"-no-pause"},
       "",
       "\n  Send both files to VANTARIUM support.\n"},
      {"one ENTER is enough",
       {},
       "\n",
       "support.\n\n  Press ENTER to close..."},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Invocation inv;
    inv.input = r.input;
    inv.holdStdin = true;
    inv.limit = std::chrono::seconds(60);
    std::vector<std::string> args = r.flags;
    args.insert(args.end(), {"-quick", "-out", folder(r.name).string()});
    Outcome o = runBoxed({}, args, inv);
    ASSERT_TRUE(o.started);
    ASSERT_FALSE(o.timedOut) << "still waiting for input:\n" << o.out;
    EXPECT_EQ(o.status, 0);
    EXPECT_TRUE(EndsWith(o.out, r.tail)) << o.out;
  }
}

// A standard descriptor the caller closed must not be handed to the next
// pipe, socket or report file the program opens: the console text and the
// wait for ENTER would reach that instead. The fake ping lists the
// program's descriptors while it runs, and its own.
TEST_F(FaultTest, ClosedStandardDescriptorsStayReservedForTheConsole) {
  struct Row {
    const char* name;
    std::vector<int> closed;
    bool noPause;
  } rows[] = {
      {"stdout", {1}, true},
      {"all three, waiting for ENTER", {0, 1, 2}, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const fs::path out = folder(std::string(r.name) + "/out");
    const fs::path log = folder(std::string(r.name) + "/log");
    std::vector<std::string> box = {"-env", "FAULT_LOG=" + log.string()};
    for (int fd : r.closed) {
      box.insert(box.end(), {"-close", std::to_string(fd)});
    }
    std::vector<std::string> args = {"-quick", "-out", out.string()};
    if (r.noPause) args.push_back("-no-pause");
    Invocation inv;
    inv.stdinNull = true;
    inv.limit = std::chrono::seconds(60);
    Outcome o = runBoxed(box, args, inv);
    ASSERT_TRUE(o.started);
    ASSERT_FALSE(o.timedOut);
    EXPECT_EQ(o.signal, 0);
    EXPECT_EQ(o.status, 0);

    // Both reports whole, and nothing of the console in them.
    std::vector<fs::path> txt = FilesEndingIn(out, ".txt");
    ASSERT_EQ(txt.size(), 1u);
    ASSERT_EQ(FilesEndingIn(out, ".json").size(), 1u);
    const std::string text = ReadFile(txt[0]);
    EXPECT_EQ(text.rfind("\n  V   V", 0), 0u) << text.substr(0, 200);
    for (const char* console : {"Report saved to:", "Press ENTER",
                                "Please do not close this window"}) {
      EXPECT_EQ(text.find(console), std::string::npos) << console;
    }

    int parents = 0;
    for (const fs::path& listing : FilesEndingIn(log, "")) {
      const std::string name = listing.filename().string();
      std::map<int, std::string> fds = descriptors(ReadFile(listing));
      if (name.rfind("parent.", 0) == 0) {
        ++parents;
        for (int fd : r.closed) {
          EXPECT_EQ(fds[fd], "/dev/null") << name << " descriptor " << fd;
        }
      } else {
        // ls itself: /dev/null in, the log out, the capture pipe for
        // errors, the folder it lists, and nothing else.
        EXPECT_EQ(fds.size(), 4u) << ReadFile(listing);
        EXPECT_EQ(fds[0], "/dev/null") << name;
        EXPECT_EQ(fds[1], listing.string()) << name;
        EXPECT_EQ(fds[2].rfind("pipe:", 0), 0u) << name << " " << fds[2];
      }
    }
    // The loopback check, three control targets and six datacenter
    // addresses (each with its ordinary pings and its big packets beside
    // them), and on each of the six paths the first hop and the destination
    // (the silent hop in between is not pinged).
    EXPECT_EQ(parents, 31);
  }
}

TEST_F(FaultTest, FullFileSystemFallsBackToTheWorkingDirectoryOrSaysSo) {
  struct Row {
    const char* name;
    bool cwdFull;
  } rows[] = {
      {"only the -out folder full", false},
      {"the working directory full as well", true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const fs::path full = folder(std::string(r.name) + "/full");
    const fs::path cwd = folder(std::string(r.name) + "/cwd");
    std::vector<std::string> box = {"-tmpfs", full.string(), "64", "-fill",
                                    full.string()};
    if (r.cwdFull) {
      box.insert(box.end(),
                 {"-tmpfs", cwd.string(), "64", "-fill", cwd.string()});
    }
    box.insert(box.end(), {"-cd", cwd.string()});
    Invocation inv;
    inv.stdinNull = true;
    Outcome o =
        runBoxed(box, {"-no-pause", "-quick", "-out", full.string()}, inv);
    ASSERT_TRUE(o.started);
    ASSERT_FALSE(o.timedOut) << o.out;

    if (r.cwdFull) {
      // Nowhere to write: no path is claimed, the error is said, and the
      // status tells a script that the reports are missing.
      EXPECT_EQ(o.status, 4) << o.out << o.err;
      EXPECT_EQ(o.out.find("Report saved to:"), std::string::npos) << o.out;
      EXPECT_EQ(o.out.find("Send both files"), std::string::npos) << o.out;
      const std::string said =
          "\n  The report could not be written: " + cwd.string() +
          "/vantarium-hopwise-";
      const size_t at = o.out.find(said);
      ASSERT_NE(at, std::string::npos) << o.out;
      EXPECT_TRUE(EndsWith(o.out, ".txt (no space left)\n")) << o.out;
      EXPECT_EQ(o.out.find('\n', at + said.size()), o.out.size() - 1) << o.out;
      continue;
    }
    EXPECT_EQ(o.status, 0) << o.out << o.err;

    // The paths printed are the working directory's.
    std::string txt, json;
    ASSERT_TRUE(SavedPaths(o.out, &txt, &json)) << o.out;
    EXPECT_EQ(fs::path(txt).parent_path(), cwd) << txt;
    EXPECT_EQ(fs::path(json).parent_path(), cwd) << json;
    EXPECT_TRUE(EndsWith(txt, ".txt")) << txt;
    EXPECT_EQ(txt.substr(0, txt.size() - 4), json.substr(0, json.size() - 5));
    EXPECT_TRUE(EndsWith(o.out, "\n  Send both files to VANTARIUM support.\n"))
        << o.out;

    // The full file system was the box's own; outside it the mount point is
    // an empty folder, and the working directory holds the reports.
    EXPECT_TRUE(fs::is_empty(full));
    EXPECT_EQ(FilesEndingIn(cwd, ""), (std::vector<fs::path>{json, txt}));
    EXPECT_EQ(ReadFile(txt).rfind("\n  V   V", 0), 0u);
  }
}

// Quotes, control characters, HTML specials, a format verb and bytes that
// are not UTF-8, in the customer name and in the host name.
TEST_F(FaultTest, HostileNamesReachReportsAndFileNamesSafely) {
  const std::string client =
      "ACME \"Q\" <b>&'\x01\x7f\ttab\r\nline2 \xe2\x82 end\xed\xa0\x80 100%s%d";
  const std::string host = "pc\"1'\t<b>&\x1b[7m\xff\xc3(\xc3\xa9/..\\%s";
  // What a JSON reader gets back: each byte that is not part of valid
  // UTF-8 as U+FFFD, everything else as it was.
  const std::string fffd = "\xef\xbf\xbd";
  const std::string clientBack = "ACME \"Q\" <b>&'\x01\x7f\ttab\r\nline2 " +
                                 fffd + fffd + " end" + fffd + fffd + fffd +
                                 " 100%s%d";
  const std::string hostBack =
      "pc\"1'\t<b>&\x1b[7m" + fffd + fffd + "(\xc3\xa9/..\\%s";
  // Every character that is not an ASCII letter, digit or hyphen is one
  // "_": the accented letter too, and each stray byte on its own.
  const std::string machinePart = "pc_1___b____7m_________s";

  const fs::path out = folder("out");
  Invocation inv;
  inv.stdinNull = true;
  Outcome o = runBoxed(
      {"-hostname", host},
      {"-no-pause", "-quick", "-client", client, "-out", out.string()}, inv);
  ASSERT_TRUE(o.started);
  ASSERT_FALSE(o.timedOut) << o.out;
  EXPECT_EQ(o.status, 0) << o.err;

  // The console shows both names as given.
  EXPECT_NE(o.out.find("\n  Client  : " + client + "\n"), std::string::npos)
      << o.out;
  EXPECT_NE(o.out.find("\n  Machine : " + host + " (" + kSystem + ")\n"),
            std::string::npos)
      << o.out;

  // File names: only letters, digits, "_" and "-" in the machine part.
  std::vector<fs::path> files = FilesEndingIn(out, "");
  ASSERT_EQ(files.size(), 2u);
  const std::string prefix = "vantarium-hopwise-" + machinePart + "-";
  for (const fs::path& f : files) {
    const std::string name = f.filename().string();
    ASSERT_EQ(name.rfind(prefix, 0), 0u) << name;
    const std::string stamp = name.substr(prefix.size(), 15);
    EXPECT_EQ(stamp.size(), 15u) << name;
    for (size_t i = 0; i < stamp.size(); ++i) {
      EXPECT_TRUE(i == 8 ? stamp[i] == '-' : std::isdigit(stamp[i]) != 0)
          << name;
    }
  }
  ASSERT_EQ(files[0].extension(), ".json");
  ASSERT_EQ(files[1].extension(), ".txt");

  // The text report holds them unchanged.
  const std::string text = ReadFile(files[1]);
  EXPECT_NE(text.find("\n  Client / reference      : " + client + "\n"),
            std::string::npos)
      << text.substr(0, 1500);
  EXPECT_NE(text.find("\n  Machine                 : " + host + "\n"),
            std::string::npos)
      << text.substr(0, 1500);

  // The JSON document reads back (strictly: no raw control character, no
  // byte that is not UTF-8) to the same names, stray bytes as U+FFFD.
  Invocation py;
  py.stdinNull = true;
  Outcome back = hopwise_test::Spawn(
      {kPython, "-c",
       "import json, sys\n"
       "d = json.load(open(sys.argv[1], encoding='utf-8', errors='strict'))\n"
       "sys.stdout.buffer.write(d['customer'].encode() + b'\\0' +\n"
       "                        d['machine'].encode())\n",
       files[0].string()},
      py);
  ASSERT_EQ(back.status, 0) << back.err;
  EXPECT_EQ(back.out, clientBack + std::string(1, '\0') + hostBack);
}

// The longest name the kernel allows (64 bytes) fills the header's buffer
// to the last byte before its terminating NUL.
TEST_F(FaultTest, LongestHostNameShowsInHeaderAndReport) {
  const std::string host = "front-desk-" + std::string(49, 'x') + "-064";
  ASSERT_EQ(host.size(), 64u);
  const fs::path out = folder("out");
  Invocation inv;
  inv.stdinNull = true;
  Outcome o = runBoxed({"-hostname", host},
                       {"-no-pause", "-quick", "-out", out.string()}, inv);
  ASSERT_TRUE(o.started);
  ASSERT_FALSE(o.timedOut) << o.out;
  EXPECT_EQ(o.status, 0) << o.err;
  // Within 78 columns, the system goes on under the name.
  EXPECT_NE(
      o.out.find("\n  Machine : " + host + "\n            (" + kSystem + ")\n"),
      std::string::npos)
      << o.out;
  std::vector<fs::path> txt = FilesEndingIn(out, ".txt");
  ASSERT_EQ(txt.size(), 1u);
  // Too long to follow its label within 78 columns, it stands whole on
  // the next line.
  EXPECT_NE(ReadFile(txt[0]).find("\n  Machine                 :\n    " + host +
                                  "\n"),
            std::string::npos);
}

}  // namespace
