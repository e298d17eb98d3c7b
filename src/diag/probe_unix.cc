#include "diag/probe_unix.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
// glibc 2.36 declares the pidfd calls without C linkage for C++.
extern "C" {
#include <sys/pidfd.h>
}
#include <re2/re2.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <future>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "diag/i18n.h"

extern char** environ;

namespace diag {
namespace {

// ---------------------------------------------------------------------------
// The command runner

// A ping left printing for minutes must not take the memory with it: past
// this much the capture keeps draining the pipe but stores nothing more.
constexpr size_t kMaxCapture = size_t{16} << 20;

struct Outcome {
  std::string output;
  std::optional<Error> error;
};

std::string lowerAscii(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// The system's English description of |err|, in lower case ("permission
// denied"). strerrordesc_np neither depends on the locale nor shares a
// buffer between threads, unlike strerror.
std::string errnoText(int err) {
  const char* text = strerrordesc_np(err);
  if (text == nullptr) return "errno " + std::to_string(err);
  return lowerAscii(text);
}

std::string signalText(int sig) {
  const char* text = sigdescr_np(sig);
  if (text == nullptr) return "signal " + std::to_string(sig);
  return lowerAscii(text);
}

// A regular file that this process may execute: an execute bit meant for
// another user or group does not count, so the search goes on as a shell's
// does. access() asks for the real user, which is ours (the program is not
// set-user-ID), and unlike faccessat with AT_EACCESS it needs no system call
// that older container sandboxes refuse.
bool isExecutableFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         access(path.c_str(), X_OK) == 0;
}

// The file that |name| starts: |name| itself when it holds a '/', else the
// first PATH directory with an executable regular file of that name (an
// empty entry is the working directory).
std::optional<std::string> lookPath(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* env = std::getenv("PATH");
  std::string_view dirs = env != nullptr ? env : "";
  while (!dirs.empty()) {
    size_t colon = dirs.find(':');
    std::string_view dir = dirs.substr(0, colon);
    dirs = colon == std::string_view::npos ? std::string_view{}
                                           : dirs.substr(colon + 1);
    std::string candidate(dir.empty() ? "." : dir);
    candidate += '/';
    candidate += name;
    if (isExecutableFile(candidate)) return candidate;
  }
  return std::nullopt;
}

// Our own environment with LC_ALL=C, so that every command prints the
// untranslated output the parsers read (a translated ping writes "tempo=").
std::vector<std::string> childEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "LC_ALL=", 7) != 0) env.emplace_back(*e);
  }
  env.emplace_back("LC_ALL=C");
  return env;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

std::optional<Error> exitError(int status) {
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) == 0) return std::nullopt;
    return Error{"exit status " + std::to_string(WEXITSTATUS(status))};
  }
  if (WIFSIGNALED(status)) {
    std::string text = "signal: " + signalText(WTERMSIG(status));
    if (WCOREDUMP(status)) text += " (core dumped)";
    return Error{text};
  }
  return Error{"unexpected wait status " + std::to_string(status)};
}

// Runs on the background task: drains the pipe to end of file, closes it,
// reaps the child and only then hands capture and outcome over together.
void collect(int readFd, pid_t pid, std::promise<Outcome> done) {
  Outcome result;
  char buf[65536];
  for (;;) {
    ssize_t n = read(readFd, buf, sizeof buf);
    if (n > 0) {
      size_t room = kMaxCapture - result.output.size();
      result.output.append(buf, std::min(static_cast<size_t>(n), room));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  close(readFd);
  int status = 0;
  pid_t r;
  do {
    r = waitpid(pid, &status, 0);
  } while (r < 0 && errno == EINTR);
  result.error = r < 0
                     ? std::optional<Error>(Error{"wait: " + errnoText(errno)})
                     : exitError(status);
  done.set_value(std::move(result));
}

// ---------------------------------------------------------------------------
// The parsers' expressions. They are compiled at start-up (the initialiser
// below) and only read afterwards. Latin-1 matching lets "." step over any
// byte but a line feed, so a stray non-UTF-8 byte in a line cannot hide a
// reply; every pattern is ASCII, so nothing else changes.

RE2::Options latin1() {
  RE2::Options o;
  o.set_encoding(RE2::Options::EncodingLatin1);
  return o;
}

const RE2& pingReplyRe() {
  static const RE2 re(
      R"(icmp_seq[= ](\d+).*?ttl[= ](\d+).*?time[=<]\s*([\d.]+)\s*ms)",
      latin1());
  return re;
}

const RE2& traceLineRe() {
  static const RE2 re(R"(^\s*(\d+)\s+(.*)$)", latin1());
  return re;
}

const RE2& ipv4Re() {
  static const RE2 re(R"(\b(\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3})\b)", latin1());
  return re;
}

[[maybe_unused]] const bool kExpressionsCompiled =
    (pingReplyRe(), traceLineRe(), ipv4Re(), true);

std::string_view view(const re2::StringPiece& p) {
  return {p.data(), p.size()};
}

// A whole decimal integer, 0 when the text is not one (or overflows).
int64_t parseInt(std::string_view s) {
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return 0;
  return v;
}

// icmp_seq modulo 65536, the 16-bit field that ping prints. Any digit
// string is taken: a longer number is reduced the same way.
int64_t sequence16(std::string_view digits) {
  int64_t v = 0;
  for (char c : digits) v = (v * 10 + (c - '0')) & 0xFFFF;
  return v;
}

// A whole decimal real, 0 when the text is not one ("1.2.3", ".").
double parseReal(std::string_view s) {
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return 0;
  return v;
}

// The longest deadline a command gets: far beyond the life of any command,
// and short enough that adding it to the clock cannot overflow.
constexpr std::chrono::nanoseconds kLongestDeadline =
    std::chrono::hours(24 * 365 * 100);

// n × each + base for n >= 0, held at kLongestDeadline where the product
// would go beyond it (a huge -timeout or -max-hops must not wrap the
// deadline round into the past).
std::chrono::nanoseconds deadlineOf(int64_t n, std::chrono::milliseconds each,
                                    std::chrono::milliseconds base) {
  const auto longest =
      std::chrono::duration_cast<std::chrono::milliseconds>(kLongestDeadline);
  if (n > (longest - base) / each) return kLongestDeadline;
  return each * n + base;
}

// A wait in whole seconds, the fraction cut off, at least 1.
int64_t wholeSeconds(std::chrono::nanoseconds wait) {
  int64_t s = std::chrono::duration_cast<std::chrono::seconds>(wait).count();
  return s <= 0 ? 1 : s;
}

bool isBlank(std::string_view s) {
  return s.find_first_not_of(" \t\n\v\f\r") == std::string_view::npos;
}

}  // namespace

CommandResult runCommand(const std::string& name,
                         const std::vector<std::string>& args,
                         std::chrono::nanoseconds deadline) {
  const auto until =
      std::chrono::steady_clock::now() + std::min(deadline, kLongestDeadline);

  std::optional<std::string> path = lookPath(name);
  if (!path) {
    return {"", Error{"exec: " + Quote(name) +
                      ": executable file not found in $PATH"}};
  }
  const auto startError = [&](int err) {
    return CommandResult{"",
                         Error{"fork/exec " + *path + ": " + errnoText(err)}};
  };

  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return startError(errno);

  // The child gets /dev/null as stdin and the pipe's one write end as both
  // stdout and stderr, so the capture keeps the order of its writes.
  // Everything above 2 is closed in the child: ours are close-on-exec
  // anyway, but descriptors this program inherited without that flag would
  // otherwise pass on to every ping.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // A clean signal state: nothing blocked, nothing ignored.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> argvText{name};
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv = pointers(argvText);
  std::vector<std::string> envText = childEnvironment();
  std::vector<char*> envp = pointers(envText);

  pid_t pid = 0;
  int err = posix_spawn(&pid, path->c_str(), &actions, &attr, argv.data(),
                        envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  close(fds[1]);
  if (err != 0) {
    close(fds[0]);
    return startError(err);
  }

  // The kill at the deadline goes through a pidfd: it names this very
  // process, so a kill that comes after the reaper has already reaped it
  // can never reach a process that inherited the number.
  int pidfd = pidfd_open(pid, 0);
  if (pidfd < 0) {
    // Without a safe way to kill it later, the child is not let run.
    err = errno;
    kill(pid, SIGKILL);
    close(fds[0]);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return startError(err);
  }

  std::promise<Outcome> done;
  std::future<Outcome> finished = done.get_future();
  try {
    std::thread(collect, fds[0], pid, std::move(done)).detach();
  } catch (const std::system_error& e) {
    // No thread to wait for the child (the process limit is reached): it is
    // not let run. The caller is a measurement task, where an exception
    // would end the whole program.
    pidfd_send_signal(pidfd, SIGKILL, nullptr, 0);
    close(pidfd);
    close(fds[0]);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return startError(e.code().value());
  }

  if (finished.wait_until(until) == std::future_status::ready) {
    close(pidfd);
    Outcome o = finished.get();
    return {std::move(o.output), std::move(o.error)};
  }
  // The capture is handed over only at completion, so a killed command
  // returns no output; the reaper reaps it and drops what it collected.
  pidfd_send_signal(pidfd, SIGKILL, nullptr, 0);
  close(pidfd);
  return {"", Error{T("err.timeout")}};
}

std::vector<Sample> parsePingReplies(std::string_view output) {
  std::vector<Sample> samples;
  // A duplicated reply ("(DUP!)") answers an echo already counted. The
  // numbering wraps from 65535 to 0, so past 65535 echoes a number comes
  // round again for a new echo: each number is first placed in the cycle
  // that puts it nearest the previous reply's, which moves a reply after the
  // wrap into the next cycle and keeps a late or duplicated one in its own.
  std::set<int64_t> seen;
  std::optional<int64_t> previous;
  re2::StringPiece in(output.data(), output.size());
  re2::StringPiece seq, ttl, time;
  while (RE2::FindAndConsume(&in, pingReplyRe(), &seq, &ttl, &time)) {
    int64_t number = sequence16(view(seq));
    if (previous) {
      int64_t step = (number - *previous) & 0xFFFF;  // forward, 0..65535
      if (step >= 0x8000) step -= 0x10000;           // or back, if nearer
      number = *previous + step;
    }
    previous = number;
    if (!seen.insert(number).second) continue;
    Sample s;
    s.RTT = parseReal(view(time));
    s.TTL = parseInt(view(ttl));
    s.OK = true;
    samples.push_back(s);
  }
  return samples;
}

Ping pingHostWith(const CommandRunner& run, const std::string& ip,
                  int64_t count, std::chrono::nanoseconds wait) {
  const std::string n = std::to_string(count);
  const std::string w = std::to_string(wholeSeconds(wait));
  std::vector<std::string> args{"-n", "-c", n, "-i", "0.25", "-W", w, ip};
  std::string output = run("ping", args,
                           deadlineOf(count, std::chrono::milliseconds(400),
                                      std::chrono::seconds(15)))
                           .output;
  // Some ping builds refuse intervals below one second to ordinary users
  // and say so with the word "interval".
  if (!RE2::PartialMatch(output, pingReplyRe()) &&
      lowerAscii(output).find("interval") != std::string::npos) {
    args[4] = "1";
    output = run("ping", args,
                 deadlineOf(count, std::chrono::seconds(1),
                            std::chrono::seconds(20)))
                 .output;
  }

  std::vector<Sample> samples = parsePingReplies(output);
  const bool anyReply = !samples.empty();
  const size_t want = count > 0 ? static_cast<size_t>(count) : 0;
  samples.resize(want);  // pads with lost echoes, or drops the surplus
  Ping p = BuildPing(ip, std::move(samples));
  if (!anyReply) p.Error = T("err.noreply");
  return p;
}

Ping PingHost(const std::string& ip, int64_t count,
              std::chrono::nanoseconds wait) {
  return pingHostWith(runCommand, ip, count, wait);
}

std::vector<std::string> parseTraceHops(std::string_view output) {
  std::vector<std::string> hops;
  while (true) {
    size_t lf = output.find('\n');
    std::string_view line = output.substr(0, lf);
    re2::StringPiece rest;
    if (RE2::PartialMatch(re2::StringPiece(line.data(), line.size()),
                          traceLineRe(), nullptr, &rest)) {
      std::string entry;
      re2::StringPiece candidate;
      while (RE2::FindAndConsume(&rest, ipv4Re(), &candidate)) {
        // \d{1,3} admits 256..999; an address has four numbers up to 255.
        std::string_view text = view(candidate);
        bool valid = true;
        for (size_t start = 0; start <= text.size();) {
          size_t dot = text.find('.', start);
          if (dot == std::string_view::npos) dot = text.size();
          if (parseInt(text.substr(start, dot - start)) > 255) valid = false;
          start = dot + 1;
        }
        if (valid) {
          entry = text;
          break;
        }
      }
      hops.push_back(std::move(entry));
    }
    if (lf == std::string_view::npos) break;
    output.remove_prefix(lf + 1);
  }
  return hops;
}

TraceResult tracePathWith(const CommandRunner& run, const std::string& ip,
                          int64_t maxHops, std::chrono::nanoseconds wait) {
  const int64_t w = wholeSeconds(wait);
  CommandResult r = run("traceroute",
                        {"-n", "-q", "2", "-w", std::to_string(w), "-m",
                         std::to_string(maxHops), ip},
                        deadlineOf(maxHops, std::chrono::seconds(w * 2),
                                   std::chrono::seconds(30)));
  // Hop lines count even from a traceroute that then failed.
  if (!isBlank(r.output)) return {parseTraceHops(r.output), std::nullopt};
  if (r.error) return {{}, Error{Format(T("err.notrace"), {*r.error})}};
  return {{}, Error{T("err.notrace2")}};
}

TraceResult TracePath(const std::string& ip, int64_t maxHops,
                      std::chrono::nanoseconds wait) {
  return tracePathWith(runCommand, ip, maxHops, wait);
}

std::string CollectionMethod() { return T("method.unix", "linux"); }

}  // namespace diag
