/*
 * Checks how report files are named, where they land and what is reported when a write fails.
 * Naming tests are plain tables run against DefaultBasename and Sanitize, while the WriteReports
 * tests touch a real disk. Those run in a fixture that builds a temporary folder tree and changes
 * the working directory and the umask, both of which belong to the whole process, so tests in one
 * process can't overlap. Expected contents are rendered again with RenderText and RenderJSON and
 * compared with the bytes on disk. Where a test runs several cases in one tree, each case removes
 * its files before the next.
 */
#include "diag/report_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "diag/i18n.h"
#include "diag/json.h"
#include "diag/product.h"
#include "diag/render.h"
#include "diag/test.h"

namespace diag {
namespace {

namespace fs = std::filesystem;

// Takes calendar numbers as people write them and stores them with the offsets of std::tm: 2025
// and month 3 become tm_year 125 and tm_mon 2. DefaultBasename adds 1900 and 1 back, so a slip on
// either side shows in the stamp.
std::tm localTm(int year, int month, int day, int hour, int min, int sec) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = min;
  t.tm_sec = sec;
  return t;
}

TEST(DefaultBasename, Table) {
  struct Row {
    std::string machine;
    std::tm when;
    std::string want;
  };
  const std::tm march = localTm(2025, 3, 14, 9, 26, 53);
  // One underscore stands for one character, not one byte: the two-byte é in the fourth row gives
  // a single "_". The last two rows check zero padding (00:00:01 becomes 000001) and that
  // December, tm_mon 11, prints as 12.
  const std::vector<Row> rows = {
      {"pc-01", march, "vantarium-hopwise-pc-01-20250314-092653"},
      {"Front Desk.PC-2", march,
       "vantarium-hopwise-Front_Desk_PC-2-20250314-092653"},
      {"host.example.com", march,
       "vantarium-hopwise-host_example_com-20250314-092653"},
      {"caf\u00e9-9", march, "vantarium-hopwise-caf_-9-20250314-092653"},
      {"a\xffz", march, "vantarium-hopwise-a_z-20250314-092653"},
      {"", march, "vantarium-hopwise-machine-20250314-092653"},
      {"pc", localTm(2025, 1, 1, 0, 0, 1),
       "vantarium-hopwise-pc-20250101-000001"},
      {"pc", localTm(2024, 12, 31, 23, 59, 59),
       "vantarium-hopwise-pc-20241231-235959"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(DefaultBasename(row.machine, row.when), row.want)
        << "machine [" << row.machine << "]";
  }
}

// False for a folder as well as for a missing path. ErrorPrecedence needs this, since it puts
// folders where report files would go and plain existence would count them as written.
bool isRegularFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Permission bits without the file type bits. A path that can't be examined gives 0, which matches
// none of the modes expected here.
mode_t modeOf(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// The final chmod sets the exact mode, because open() filters its mode through the umask and
// ignores it for a file that already exists. A failed assertion leaves only this helper, not the
// calling test.
void writeWithMode(const std::string& path, const std::string& data,
                   mode_t mode) {
  const int fd =
      open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(write(fd, data.data(), data.size()),
            static_cast<ssize_t>(data.size()));
  close(fd);
  ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

// Uses the error_code overload, so a working directory that can't be read gives an empty string
// instead of an exception.
std::string currentDir() {
  std::error_code ec;
  return fs::current_path(ec).string();
}

Report sampleReport(const std::string& machine = "pc-01") {
  Report r = test::MorningReport(machine);
  r.DurationS = 83;
  r.Method = "system ping/traceroute (linux)";
  r.Control = {test::MeasuredResult("1.1.1.1", "control", "Cloudflare", "", 10,
                                    10, 0, 12.5, 0)};
  r.OverallState = State::kOk;
  return r;
}

// Holds only for the default machine of sampleReport and the start time its base report carries;
// without a start time WriteReports would put the current time in the name.
const std::string kBase = "vantarium-hopwise-pc-01-20250314-092653";

// Each test gets a scratch tree and stands in its "cwd" folder:
//   root/out   a folder to write into
//   root/file  a regular file, for a folder path that cannot be a folder
//   root/cwd   the working directory
class WriteReportsTest : public ::testing::Test {
 protected:
  // The old umask and folder are saved before the first assertion, because TearDown still runs
  // when SetUp stops early. Fixing the umask at 022 keeps the 0644 checks independent of the
  // caller's environment.
  void SetUp() override {
    SetLang("en");
    oldMask_ = umask(022);
    oldCwd_ = currentDir();
    std::string tmpl = (fs::temp_directory_path() / "hopwise-files-XXXXXX");
    // mkdtemp replaces the X's inside tmpl itself, so root_ can be taken only after this call.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    out_ = root_ + "/out";
    file_ = root_ + "/file";
    ASSERT_TRUE(fs::create_directory(out_));
    ASSERT_TRUE(fs::create_directory(root_ + "/cwd"));
    std::ofstream(file_) << "not a folder";
    ASSERT_EQ(chdir((root_ + "/cwd").c_str()), 0);
    // Read back from the system instead of joined from root_: if the temporary folder is reached
    // through a symbolic link, the two spellings differ.
    cwd_ = currentDir();
  }
  // Leaves the scratch tree before deleting it. A failed return is recorded without stopping, so
  // the tree and the umask are still dealt with.
  void TearDown() override {
    if (chdir(oldCwd_.c_str()) != 0) ADD_FAILURE() << "cannot return";
    std::error_code ec;
    fs::remove_all(root_, ec);
    umask(oldMask_);
  }

  mode_t oldMask_ = 0;
  std::string oldCwd_, root_, out_, file_, cwd_;
};

TEST_F(WriteReportsTest, WritesBothFilesIntoTheCleanedFolder) {
  const Report report = sampleReport();
  const std::string text = RenderText(report);
  const std::string json = RenderJSON(report).Bytes;
  struct Row {
    std::string folder;
    std::string dir;  // where both files land
  };
  // The folder "missing" doesn't exist, so the system would refuse that path as written; it works
  // because cleaning drops "missing/.." first. Relative folders stay relative in the returned
  // names: "./../cwd/." becomes "../cwd".
  const std::vector<Row> rows = {
      {out_, out_},
      {out_ + "/", out_},
      {root_ + "//./out//", out_},
      {out_ + "/missing/..", out_},  // ".." is resolved by name
      {"../out", "../out"},          // relative to the working directory
      {"./../cwd/.", "../cwd"},
  };
  for (const Row& row : rows) {
    WrittenReports got = WriteReports(row.folder, report);
    const std::string txtPath = row.dir + "/" + kBase + ".txt";
    const std::string jsonPath = row.dir + "/" + kBase + ".json";
    EXPECT_EQ(got.Files, (std::vector<std::string>{txtPath, jsonPath}))
        << row.folder;
    // The streamed message is evaluated only when the expectation fails, so Failure is
    // dereferenced only when it holds an error.
    EXPECT_FALSE(got.Failure) << row.folder << ": " << ErrorText(*got.Failure);
    EXPECT_EQ(test::ReadFile(txtPath), text) << row.folder;
    EXPECT_EQ(test::ReadFile(jsonPath), json) << row.folder;
    EXPECT_EQ(modeOf(txtPath), 0644u) << row.folder;
    EXPECT_EQ(modeOf(jsonPath), 0644u) << row.folder;
    // Several rows share a folder and a file name, so files left behind could make a later row
    // pass without writing.
    fs::remove(txtPath);
    fs::remove(jsonPath);
  }
}

TEST_F(WriteReportsTest, UnusableFolderFallsBackToWorkingDirectory) {
  const Report report = sampleReport();
  // Both folders make the first text write fail, one by being absent and one by being a regular
  // file. The retry moves the JSON path along with the text path, and its success clears the first
  // error.
  for (const std::string& folder : {root_ + "/missing", file_}) {
    WrittenReports got = WriteReports(folder, report);
    const std::string txtPath = cwd_ + "/" + kBase + ".txt";
    const std::string jsonPath = cwd_ + "/" + kBase + ".json";
    EXPECT_EQ(got.Files, (std::vector<std::string>{txtPath, jsonPath}))
        << folder;
    EXPECT_FALSE(got.Failure) << folder << ": " << ErrorText(*got.Failure);
    EXPECT_EQ(test::ReadFile(txtPath), RenderText(report)) << folder;
    EXPECT_EQ(test::ReadFile(jsonPath), RenderJSON(report).Bytes) << folder;
    EXPECT_FALSE(fs::exists(root_ + "/missing")) << "no folder is created";
    fs::remove(txtPath);
    fs::remove(jsonPath);
  }
}

TEST_F(WriteReportsTest, OverwritesExistingFilesKeepingTheirMode) {
  const std::string txt = out_ + "/" + kBase + ".txt";
  const std::string json = out_ + "/" + kBase + ".json";
  // The long filler would spoil the content comparison if any of it survived. The two modes differ
  // from each other and from 0644, so a default or swapped mode is noticed.
  writeWithMode(txt, std::string(100000, 'x'), 0600);
  writeWithMode(json, std::string(100000, 'y'), 0640);
  const Report report = sampleReport();
  WrittenReports got = WriteReports(out_, report);
  EXPECT_FALSE(got.Failure);
  EXPECT_EQ(got.Files, (std::vector<std::string>{txt, json}));
  EXPECT_EQ(test::ReadFile(txt), RenderText(report));
  EXPECT_EQ(test::ReadFile(json), RenderJSON(report).Bytes);
  EXPECT_EQ(modeOf(txt), 0600u);
  EXPECT_EQ(modeOf(json), 0640u);
  // Each file was written beside its place and renamed into it: nothing
  // else is left in the folder.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(out_)) {
    names.push_back(e.path().filename().string());
  }
  // Directory iteration has no fixed order.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{kBase + ".json", kBase + ".txt"}));
}

// Which error wins when writes fail, where the files end up, and what is
// left on disk. A folder in the way of a file name makes that write fail.
TEST_F(WriteReportsTest, ErrorPrecedence) {
  const std::string outTxt = out_ + "/" + kBase + ".txt";
  const std::string outJson = out_ + "/" + kBase + ".json";
  const std::string cwdTxt = cwd_ + "/" + kBase + ".txt";
  const std::string cwdJson = cwd_ + "/" + kBase + ".json";
  // Takes the expected message from the renderer itself; an empty string means that NaN was
  // encoded after all.
  const std::string encoderError = [] {
    Report r = sampleReport();
    r.DurationS = std::numeric_limits<double>::quiet_NaN();
    JSONDocument doc = RenderJSON(r);
    return doc.Failure ? ErrorText(*doc.Failure) : std::string();
  }();
  ASSERT_FALSE(encoderError.empty()) << "a NaN must not encode";

  struct Row {
    std::string name;
    std::string folder;
    std::vector<std::string> blockers;  // folders created at file names
    bool nan;
    // wantText and wantJson are the last paths tried, even when nothing gets written there.
    std::string wantText, wantJson, wantError;
    bool textWritten, jsonWritten;
  };
  // In the second row the write under file_ fails, both paths move to cwd, and the folder at
  // cwdTxt stops the retry. The error reported is therefore the retry's, naming cwdTxt, while the
  // JSON still succeeds.
  const std::vector<Row> rows = {
      // clang-format off
      {"json write fails", out_, {outJson}, false, outTxt, outJson,
       "open " + outJson + ": is a directory", true, false},
      {"retried text fails, json still lands in cwd", file_, {cwdTxt}, false,
       cwdTxt, cwdJson, "open " + cwdTxt + ": is a directory", false, true},
      {"retried text and json fail: text error wins", file_,
       {cwdTxt, cwdJson}, false, cwdTxt, cwdJson,
       "open " + cwdTxt + ": is a directory", false, false},
      {"json cannot be encoded", out_, {}, true, outTxt, outJson,
       encoderError, true, false},
      {"json cannot be encoded and text fails: text error wins", file_,
       {cwdTxt}, true, cwdTxt, cwdJson,
       "open " + cwdTxt + ": is a directory", false, false},
  };
  // clang-format on
  for (const Row& row : rows) {
    for (const std::string& b : row.blockers) fs::create_directory(b);
    Report report = sampleReport();
    if (row.nan) report.DurationS = std::numeric_limits<double>::quiet_NaN();
    WrittenReports got = WriteReports(row.folder, report);
    std::vector<std::string> written;
    if (row.textWritten) written.push_back(row.wantText);
    if (row.jsonWritten) written.push_back(row.wantJson);
    EXPECT_EQ(got.Files, written) << row.name;
    ASSERT_TRUE(got.Failure) << row.name;
    EXPECT_EQ(ErrorText(*got.Failure), row.wantError) << row.name;
    EXPECT_EQ(isRegularFile(row.wantText), row.textWritten) << row.name;
    // The text asks for the .json beside it only when that was written.
    if (row.textWritten) {
      // In the first row the text is written before the JSON fails, so this passes only if the
      // text was written again without its request for the .json.
      EXPECT_EQ(test::ReadFile(row.wantText),
                RenderText(report, row.jsonWritten))
          << row.name;
    }
    EXPECT_EQ(isRegularFile(row.wantJson), row.jsonWritten) << row.name;
    if (row.jsonWritten) {
      EXPECT_EQ(test::ReadFile(row.wantJson), RenderJSON(report).Bytes)
          << row.name;
    }
    // remove_all clears blocker folders and written files alike, so no row inherits an obstacle.
    for (const std::string& p : {outTxt, outJson, cwdTxt, cwdJson}) {
      std::error_code ec;
      fs::remove_all(p, ec);
    }
  }
}

// With the current folder deleted there is no directory to retry in, so both paths stay under
// file_ and the error of the first text write is returned.
TEST_F(WriteReportsTest, WorkingDirectoryGoneKeepsTheFirstError) {
  const std::string gone = root_ + "/gone";
  ASSERT_TRUE(fs::create_directory(gone));
  ASSERT_EQ(chdir(gone.c_str()), 0);
  ASSERT_EQ(rmdir(gone.c_str()), 0);
  WrittenReports got = WriteReports(file_, sampleReport());
  EXPECT_TRUE(got.Files.empty());
  ASSERT_TRUE(got.Failure);
  EXPECT_EQ(ErrorText(*got.Failure),
            "open " + file_ + "/" + kBase + ".txt: not a directory");
}

TEST_F(WriteReportsTest, NoFolderMeansTheExecutablesFolder) {
  char exe[4096];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  // readlink adds no terminating zero, so the string is built from the returned length.
  const std::string dir =
      fs::path(std::string(exe, static_cast<size_t>(n))).parent_path();
  // A machine name of our own keeps parallel runs from sharing files.
  const std::string machine = "render-test-" + std::to_string(getpid());
  const std::string base = "vantarium-hopwise-" + machine + "-20250314-092653";
  const Report report = sampleReport(machine);
  WrittenReports got = WriteReports("", report);
  const std::string txtPath = dir + "/" + base + ".txt";
  const std::string jsonPath = dir + "/" + base + ".json";
  EXPECT_EQ(got.Files, (std::vector<std::string>{txtPath, jsonPath}));
  EXPECT_FALSE(got.Failure);
  EXPECT_EQ(test::ReadFile(txtPath), RenderText(report));
  // These files lie outside the scratch tree, where TearDown would not remove them.
  fs::remove(txtPath);
  fs::remove(jsonPath);
}

// The empty folder argument matters: a given folder would win over ReportsInWorkingDir.
TEST_F(WriteReportsTest, NoFolderInAPackagedBuildMeansTheWorkingDirectory) {
  BuildSettings installed;
  installed.ReportsInWorkingDir = true;
  WrittenReports got = WriteReports("", sampleReport(), installed);
  const std::string txtPath = cwd_ + "/" + kBase + ".txt";
  const std::string jsonPath = cwd_ + "/" + kBase + ".json";
  EXPECT_EQ(got.Files, (std::vector<std::string>{txtPath, jsonPath}));
  EXPECT_FALSE(got.Failure);
  EXPECT_TRUE(isRegularFile(txtPath));
  EXPECT_TRUE(isRegularFile(jsonPath));
}

TEST(SanitizeTest, OnlyLettersDigitsAndHyphensSurvive) {
  // Malformed input costs one underscore per byte: the cut-off pair e6 97 gives two, the
  // three-byte surrogate three. "ab\xff" and "cd" are separate literals because a hex escape would
  // otherwise take in the letters c and d as digits.
  struct Row {
    const char* in;
    const char* want;
  } rows[] = {
      // clang-format off
      {"", "machine"},
      {"host.example.com", "host_example_com"},
      {"Front Desk.PC-2", "Front_Desk_PC-2"},
      {"MiXeD-09", "MiXeD-09"},
      {"Jos\xc3\xa9-PC", "Jos_-PC"},           // two-byte letter
      {"\xe6\x97\xa5\xe6\x9c\xac", "__"},      // two three-byte letters
      {"a\xf0\x9f\x98\x80z", "a_z"},           // four-byte character
      {"ab\xff" "cd", "ab_cd"},                // invalid byte
      {"a\xe6\x97", "a__"},                    // cut-off sequence: each byte
      {"\xc0\xaf", "__"},                      // overlong form
      {"\xed\xa0\x80", "___"},                 // surrogate
      {"\xc3(", "__"},                        // lead byte, no follower
      {"_", "_"},
      // clang-format on
  };
  for (const Row& r : rows) {
    EXPECT_EQ(Sanitize(r.in), r.want) << testing::PrintToString(r.in);
  }
}

}  // namespace
}  // namespace diag
