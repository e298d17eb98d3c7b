// Runs the built program for end-to-end tests, always in a network namespace
// of its own (unshare --net) with the fake ping and traceroute of
// tests/testdata/fakebin first on PATH, so no invocation — not even one that
// was meant to fail at the option parser — can send anything anywhere.
#ifndef HOPWISE_TESTS_RUN_BINARY_H_
#define HOPWISE_TESTS_RUN_BINARY_H_

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace hopwise_test {

struct Invocation {
  std::vector<std::string> args;  // after the program name
  std::string input;              // fed to stdin, then stdin is closed
  bool stdinNull = false;         // stdin from /dev/null instead
  bool holdStdin = false;     // after |input|, stdin stays open until the end
  bool brokenStdout = false;  // stdout a pipe nobody reads
  std::chrono::seconds limit{120};
  std::string lang = "C";  // the child's LANG, the only locale variable
};

struct Outcome {
  bool started = false;
  bool timedOut = false;
  int status = -1;  // exit status, -1 when killed by a signal
  int signal = 0;
  std::string out, err;
};

inline std::string UnsharePath() {
  for (const char* p :
       {"/usr/bin/unshare", "/bin/unshare", "/usr/sbin/unshare"}) {
    if (access(p, X_OK) == 0) return p;
  }
  return "";
}

// The child's environment: ours without the locale variables but LANG
// (|lang|; C makes English the detected language) and with the fakes first
// on PATH.
inline std::vector<std::string> ChildEnvironment(const std::string& lang) {
  std::vector<std::string> env;
  std::string path = "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";
  for (char** e = environ; *e != nullptr; ++e) {
    std::string var = *e;
    auto is = [&](const char* name) {
      return var.rfind(std::string(name) + "=", 0) == 0;
    };
    if (is("PATH")) {
      path = var.substr(5);
      continue;
    }
    if (is("LC_ALL") || is("LC_MESSAGES") || is("LANG") || is("LANGUAGE")) {
      continue;
    }
    env.push_back(var);
  }
  env.push_back("PATH=" HOPWISE_SOURCE_DIR "/tests/testdata/fakebin:" + path);
  env.push_back("LANG=" + lang);
  return env;
}

inline std::vector<char*> CStrings(std::vector<std::string>& v) {
  std::vector<char*> p;
  for (auto& s : v) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

// Spawns |argv| with the given stdin/stdout handling and collects its output.
inline Outcome Spawn(std::vector<std::string> argv, const Invocation& inv) {
  signal(SIGPIPE, SIG_IGN);  // a child that exits early must not kill us
  Outcome o;
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return o;
  int nullFd = -1;
  if (inv.stdinNull) {
    nullFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  } else if (pipe2(in, O_CLOEXEC) != 0) {
    return o;
  }

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, inv.stdinNull ? nullFd : in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  std::vector<std::string> env = ChildEnvironment(inv.lang);
  std::vector<char*> cargv = CStrings(argv);
  std::vector<char*> cenv = CStrings(env);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, cargv[0], &fa, nullptr, cargv.data(), cenv.data());
  posix_spawn_file_actions_destroy(&fa);
  close(out[1]);
  close(err[1]);
  if (nullFd >= 0) close(nullFd);
  if (in[0] >= 0) close(in[0]);
  if (rc != 0) {
    close(out[0]);
    close(err[0]);
    if (in[1] >= 0) close(in[1]);
    return o;
  }
  o.started = true;

  if (in[1] >= 0) {
    // Small inputs fit the pipe buffer, so this never blocks.
    if (!inv.input.empty()) {
      ssize_t n = write(in[1], inv.input.data(), inv.input.size());
      (void)n;
    }
    if (!inv.holdStdin) {
      close(in[1]);
      in[1] = -1;
    }
  }
  if (inv.brokenStdout) {
    close(out[0]);
    out[0] = -1;
  }

  const auto deadline = std::chrono::steady_clock::now() + inv.limit;
  std::string* sinks[2] = {&o.out, &o.err};
  int fds[2] = {out[0], err[0]};
  while (fds[0] >= 0 || fds[1] >= 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      o.timedOut = true;
      kill(pid, SIGKILL);
      break;
    }
    pollfd p[2];
    int n = 0;
    int which[2];
    for (int i = 0; i < 2; ++i) {
      if (fds[i] < 0) continue;
      p[n] = {fds[i], POLLIN, 0};
      which[n++] = i;
    }
    if (poll(p, n, static_cast<int>(left.count())) < 0) continue;
    for (int k = 0; k < n; ++k) {
      if ((p[k].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      char buf[4096];
      ssize_t got = read(p[k].fd, buf, sizeof buf);
      if (got > 0) {
        sinks[which[k]]->append(buf, static_cast<size_t>(got));
      } else {
        close(fds[which[k]]);
        fds[which[k]] = -1;
      }
    }
  }
  for (int fd : fds) {
    if (fd >= 0) close(fd);
  }
  int ws = 0;
  while (waitpid(pid, &ws, 0) < 0 && errno == EINTR) {
  }
  if (in[1] >= 0) close(in[1]);
  if (WIFEXITED(ws)) o.status = WEXITSTATUS(ws);
  if (WIFSIGNALED(ws)) o.signal = WTERMSIG(ws);
  return o;
}

// True when this machine lets us make a network namespace; |why| says what
// went wrong otherwise.
inline bool CanIsolate(std::string* why) {
  std::string unshare = UnsharePath();
  if (unshare.empty()) {
    *why = "unshare (util-linux) is not installed";
    return false;
  }
  Invocation probe;
  probe.stdinNull = true;
  probe.limit = std::chrono::seconds(30);
  Outcome o = Spawn({unshare, "--net", "--", "/bin/true"}, probe);
  if (!o.started || o.status != 0) {
    *why = "unshare --net is not permitted here: " + o.err;
    return false;
  }
  return true;
}

// The built program under unshare --net with the fakes first on PATH.
inline Outcome RunIsolated(const Invocation& inv) {
  std::vector<std::string> argv = {UnsharePath(), "--net", "--",
                                   HOPWISE_BINARY};
  argv.insert(argv.end(), inv.args.begin(), inv.args.end());
  return Spawn(argv, inv);
}

// How often |piece| occurs in |text|, without overlap.
inline size_t Count(const std::string& text, const std::string& piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos;
       at = text.find(piece, at + piece.size())) {
    ++n;
  }
  return n;
}

inline bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() &&
         s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The whole content of |p|, empty when it cannot be read.
inline std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The files directly in |dir| whose names end in |ext|, sorted.
inline std::vector<std::filesystem::path> FilesEndingIn(
    const std::filesystem::path& dir, const std::string& ext) {
  std::vector<std::filesystem::path> found;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (EndsWith(e.path().filename().string(), ext)) found.push_back(e.path());
  }
  std::sort(found.begin(), found.end());
  return found;
}

// The two report paths printed after "Report saved to:".
inline bool SavedPaths(const std::string& out, std::string* txt,
                       std::string* json) {
  const std::string saved = "\n  Report saved to:\n    ";
  size_t at = out.find(saved);
  if (at == std::string::npos) return false;
  std::istringstream rest(out.substr(at + saved.size()));
  std::getline(rest, *txt);
  std::getline(rest, *json);
  if (json->rfind("    ", 0) != 0) return false;
  *json = json->substr(4);
  return true;
}

// Checks every JSON report below |dir| against the published schema; returns
// the validator's complaints, empty when every report holds to it.
inline std::string SchemaViolations(const std::filesystem::path& dir) {
  std::string complaints;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    if (e.path().extension() != ".json") continue;
    Invocation inv;
    inv.stdinNull = true;
    Outcome v = Spawn(
        {"/usr/bin/python3", HOPWISE_SOURCE_DIR "/tools/validate-report.py",
         e.path().string()},
        inv);
    if (v.status != 0) complaints += v.out + v.err;
  }
  return complaints;
}

// A test of the program: skipped where its runs cannot be isolated, with a
// scratch folder of its own (dir_) that is removed afterwards, once every
// JSON report left anywhere in it has been held to the published schema.
class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!canIsolate(&why)) GTEST_SKIP() << why;
    std::string tmpl = std::string("/tmp/") +
                       ::testing::UnitTest::GetInstance()
                           ->current_test_info()
                           ->test_suite_name() +
                       ".XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    if (dir_.empty()) return;
    EXPECT_EQ(SchemaViolations(dir_), "");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Whether this machine can isolate the test's runs; |why| says what it
  // lacks.
  virtual bool canIsolate(std::string* why) { return CanIsolate(why); }

  std::string dir_;
};

}  // namespace hopwise_test

#endif  // HOPWISE_TESTS_RUN_BINARY_H_
