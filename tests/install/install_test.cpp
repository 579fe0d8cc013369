// cmake --install into a scratch prefix: every file in its place, the installed
// kelvarin finding its demo recording there and kelvarin-archive its module,
// manual pages that man reads without a warning, completions that work from
// there; and the Debian packages that cpack makes of the same files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "commands.hpp"
#include "support/process.hpp"
#include "support/scratch_directory.hpp"

namespace kelvarin::testing {
namespace {

namespace fs = std::filesystem;

#ifdef KELVARIN_PYTHON_SITE
const std::string PYTHON_SITE = KELVARIN_PYTHON_SITE;
#else
const std::string PYTHON_SITE;
#endif

std::string firstWord(const std::string& text) {
  return text.substr(0, text.find_first_of(" \n"));
}

// Where the zsh completion and the Python package go: below a prefix other
// than /usr, and below /usr (the Debian packages).
struct PrefixFolders {
  std::string zsh;
  std::string python;
};
const PrefixFolders ELSEWHERE = {"share/zsh/site-functions", PYTHON_SITE};
const PrefixFolders UNDER_USR = {"share/zsh/vendor-completions", "lib/python3/dist-packages"};

// What one package holds below its prefix: each of its commands' executable,
// manual page and bash completion, its documentation folder, and the rest.
std::vector<std::string> installedFiles(const std::string& package, const PrefixFolders& folders) {
  std::vector<std::string> files = {"share/doc/" + package + "/changelog.gz",
                                    "share/doc/" + package + "/copyright"};
  if (package == "kelvarin") {
    files.insert(files.end(), {"lib/systemd/system/kelvarin-listen@.service",
                               "share/doc/kelvarin/README.md", "share/kelvarin/demo.wav",
                               "share/kelvarin/walkthrough.keys", folders.zsh + "/_kelvarin"});
  }
  for (const Command& command : COMMANDS) {
    if (command.package != package) continue;
    const std::string name = command.name;
    files.insert(files.end(), {"bin/" + name, "share/bash-completion/completions/" + name,
                               "share/man/man1/" + name + ".1.gz"});
  }
#ifdef KELVARIN_PYTHON_SITE
  if (package == "python3-kelvarin") {
    files.push_back(folders.zsh + "/_kelvarin-archive");
    // The package as the build lays it out in build/python.
    const fs::path built = buildDirectory() / "python/kelvarin";
    for (const auto& entry : fs::recursive_directory_iterator(built)) {
      const std::string inPackage = fs::relative(entry.path(), built).string();
      if (entry.is_regular_file() && inPackage.find("__pycache__") == std::string::npos) {
        files.push_back(folders.python + "/kelvarin/" + inPackage);
      }
    }
  }
#endif
  std::sort(files.begin(), files.end());
  return files;
}

// What a whole install holds: every package's files.
std::vector<std::string> installedFiles(const PrefixFolders& folders) {
  std::vector<std::string> files;
  for (const std::string& package : PACKAGES) {
    const std::vector<std::string> its = installedFiles(package, folders);
    files.insert(files.end(), its.begin(), its.end());
  }
  std::sort(files.begin(), files.end());
  return files;
}

bool onPath(const std::string& program) {
  return runProcess({"sh", "-c", "command -v " + program}).status == 0;
}

std::set<std::string> filesBelow(const fs::path& root) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_directory()) files.insert(fs::relative(entry.path(), root).string());
  }
  return files;
}

class Install : public ::testing::Test {
 protected:
  void SetUp() override {
    const ProcessResult install = runProcess(
        {KELVARIN_CMAKE, "--install", buildDirectory().string(), "--prefix", prefix().string()});
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    std::ofstream(scratch_ / "keys.txt") << "wait 0.5\n";
  }

  fs::path prefix() const { return scratch_ / "prefix"; }
  const ScratchDirectory& scratch() const { return scratch_; }

  // The test screen, headless, with the demo on the CD input.
  ProcessResult runWithTheDemo(const fs::path& executable) const {
    return runProcess({executable.string(), "--test-screen", "--frontend", "headless", "--clock",
                       "virtual", "--cd", "demo", "--keys", "keys.txt"},
                      scratch_.path());
  }

 private:
  ScratchDirectory scratch_;
};

TEST_F(Install, PutsEveryFileInItsPlace) {
  const std::set<std::string> files = filesBelow(prefix());
  EXPECT_EQ(std::vector<std::string>(files.begin(), files.end()), installedFiles(ELSEWHERE));
  for (const Command& command : COMMANDS) {
    EXPECT_EQ(access((prefix() / "bin" / command.name).c_str(), X_OK), 0) << command.name;
  }
  EXPECT_EQ(fs::file_size(prefix() / "share/kelvarin/demo.wav"),
            fs::file_size(fs::path(KELVARIN_SOURCE_DIR) / "assets/demo.wav"));
}

// The listener's unit runs the installed executable and reads its settings
// where the prefix keeps them: PREFIX/etc here, /etc in the package (below).
std::string unitText(const fs::path& root) {
  std::ifstream in(root / "lib/systemd/system/kelvarin-listen@.service");
  return {std::istreambuf_iterator<char>(in), {}};
}

void expectUnitPaths(const std::string& unit, const std::string& bin, const std::string& etc) {
  EXPECT_NE(unit.find("\nExecStart=" + bin + "/kelvarin-listen --input "), std::string::npos)
      << unit;
  EXPECT_NE(unit.find("\nEnvironmentFile=" + etc + "/kelvarin/listen/%i.conf\n"), std::string::npos)
      << unit;
  EXPECT_EQ(unit.find('@' + std::string("KELVARIN_")), std::string::npos) << "all filled in";
}

TEST_F(Install, TheListenersUnitNamesThePrefixsPaths) {
  expectUnitPaths(unitText(prefix()), (prefix() / "bin").string(), (prefix() / "etc").string());
  if (!onPath("systemd-analyze"))
    GTEST_SKIP() << "systemd-analyze (package systemd) is not installed";
  // systemd reads it without a complaint, and finds the executable it names.
  const ProcessResult verify =
      runProcess({"systemd-analyze", "verify", "--man=no",
                  (prefix() / "lib/systemd/system/kelvarin-listen@.service").string()});
  EXPECT_EQ(verify.status, 0) << verify.err;
  EXPECT_EQ(verify.out + verify.err, "");
}

// The data is found beside the executable: in the prefix, and nowhere else
// when the executable is moved away from it.
TEST_F(Install, TheInstalledKelvarinFindsItsDemoInItsPrefixOnly) {
  const ProcessResult installed = runWithTheDemo(prefix() / "bin/kelvarin");
  EXPECT_EQ(installed.status, 0) << installed.err;
  EXPECT_EQ(installed.err, "");

  fs::create_directories(scratch() / "elsewhere/bin");
  fs::copy_file(prefix() / "bin/kelvarin", scratch() / "elsewhere/bin/kelvarin");
  const ProcessResult moved = runWithTheDemo(scratch() / "elsewhere/bin/kelvarin");
  EXPECT_EQ(moved.status, 2);
  EXPECT_NE(moved.err.find("--cd: the demo recording is not installed (no " +
                           (scratch() / "elsewhere/share/kelvarin/demo.wav").string() + ")"),
            std::string::npos)
      << moved.err;
}

TEST_F(Install, ManualPagesReadWithoutWarningsAndGiveTheExitStatuses) {
  if (!onPath("man")) GTEST_SKIP() << "man (package man-db) is not installed";
  for (const Command& command : COMMANDS) {
    const std::string program = command.name;
    SCOPED_TRACE(program);
    const fs::path page = prefix() / "share/man/man1" / (program + ".1.gz");
    const ProcessResult man = runProcess(
        {"env", "LC_ALL=C.UTF-8", "MANWIDTH=80", "man", "--warnings", "-l", page.string()});
    EXPECT_EQ(man.status, 0);
    EXPECT_EQ(man.err, "") << "man's warnings";
    for (const std::string& text :
         {"NAME\n       " + program + " ", std::string("\nEXIT STATUS\n"),
          std::string("\nSEE ALSO\n"), std::string("Kelvarin ") + KELVARIN_PROJECT_VERSION}) {
      EXPECT_NE(man.out.find(text), std::string::npos) << text << "\n" << man.out;
    }
    // Markdown's emphasis that go-md2man left as it was (*PATTERN*s: emphasis
    // ends only before a space or punctuation).
    std::smatch unrendered;
    EXPECT_FALSE(std::regex_search(man.out, unrendered, std::regex(R"(\*[A-Za-z][^*\s]*\*)")))
        << unrendered.str();
  }
}

// Each installed command's completion, from the prefix alone (the
// executables on PATH are the installed ones), offers its options in bash
// and in zsh.
TEST_F(Install, TheInstalledCompletionsOfferEachCommandsOptions) {
  if (!fs::exists("/usr/share/bash-completion/bash_completion")) {
    GTEST_SKIP() << "bash-completion is not installed";
  }
  const fs::path tools = KELVARIN_TEST_TOOLS;
  std::vector<std::string> zsh = {(tools / "complete.zsh").string(),
                                  (prefix() / ELSEWHERE.zsh).string()};
  for (const Command& command : COMMANDS) {
    const std::string name = command.name;
    SCOPED_TRACE(name);
    const ProcessResult bash = runProcess(
        {"env", "-u", "PYTHONPATH", "PATH=" + (prefix() / "bin").string() + ":/usr/bin:/bin",
         "PYTHONDONTWRITEBYTECODE=1", (tools / "complete.bash").string(),
         (prefix() / "share/bash-completion/completions" / name).string(), name, "--"});
    EXPECT_EQ(bash.status, 0) << bash.err;
    for (const char* option : {"--help\n", "--version\n"}) {
      EXPECT_NE(bash.out.find(option), std::string::npos) << "bash: " << bash.out << bash.err;
    }
    zsh.push_back(name + " --");
  }
  if (!onPath("zsh")) GTEST_SKIP() << "zsh is not installed";
  const ProcessResult listed = runProcess(zsh, scratch().path());
  ASSERT_EQ(listed.status, 0) << listed.err;
  for (const Command& command : COMMANDS) {
    const std::string line = std::string("== ") + command.name + " --\n";
    const size_t start = listed.out.find(line);
    ASSERT_NE(start, std::string::npos) << listed.out;
    const std::string offered =
        listed.out.substr(start, listed.out.find("\n== ", start + 1) - start);
    EXPECT_NE(offered.find("--version"), std::string::npos) << "zsh: " << offered;
  }
}

#ifdef KELVARIN_PYTHON_SITE
// The installed module, imported from the prefix alone, has the version of
// every executable; the installed kelvarin-archive finds it there by itself,
// wherever it is started from, and never takes another one on the path.
TEST_F(Install, KelvarinArchiveRunsTheModuleOfItsOwnPrefix) {
  const fs::path site = prefix() / PYTHON_SITE;
  const ProcessResult python =
      runProcess({"env", "-u", "PYTHONPATH", "PYTHONPATH=" + site.string(),
                  "PYTHONDONTWRITEBYTECODE=1", KELVARIN_PYTHON, "-c",
                  "import kelvarin; print(kelvarin.__version__); print(kelvarin.__file__)"},
                 scratch().path());
  ASSERT_EQ(python.status, 0) << python.err;
  EXPECT_EQ(python.out, std::string(KELVARIN_PROJECT_VERSION) + "\n" +
                            (site / "kelvarin/__init__.py").string() + "\n");

  fs::create_directories(scratch() / "elsewhere");
  for (const std::string& otherModule : {std::string(), (buildDirectory() / "python").string()}) {
    SCOPED_TRACE("PYTHONPATH=" + otherModule);
    const ProcessResult archive =
        runProcess({"env", "PYTHONPATH=" + otherModule, "PYTHONDONTWRITEBYTECODE=1",
                    "PYTHONVERBOSE=1", (prefix() / "bin/kelvarin-archive").string(), "--version"},
                   scratch() / "elsewhere");
    EXPECT_EQ(archive.status, 0) << archive.err;
    EXPECT_NE(archive.err.find("code object from " + (site / "kelvarin/__init__.py").string()),
              std::string::npos)
        << archive.err.substr(0, 4000);
    const ProcessResult scan = runProcess({(prefix() / "bin/kelvarin-scan").string(), "--version"});
    EXPECT_EQ(archive.out.substr(archive.out.find(' ')), scan.out.substr(scan.out.find(' ')));
  }
}
#endif

// The packages that cpack makes of the build, once for all the tests below.
class Package : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!onPath("dpkg-deb") || !onPath("dpkg-shlibdeps")) return;
    debs_.emplace();
    cpack_ =
        runProcess({KELVARIN_CPACK, "-G", "DEB", "-B", debs_->path().string()}, buildDirectory());
  }
  static void TearDownTestSuite() { debs_.reset(); }

  void SetUp() override {
    if (!debs_) GTEST_SKIP() << "dpkg-deb and dpkg-shlibdeps (package dpkg-dev) are not installed";
    ASSERT_EQ(cpack_.status, 0) << cpack_.out << cpack_.err;
  }

  static fs::path deb(const std::string& package) {
    static const std::string architecture =
        firstWord(runProcess({"dpkg", "--print-architecture"}).out);
    return debs_->path() / (package + "_" + KELVARIN_PROJECT_VERSION + "_" + architecture + ".deb");
  }

  // The control field of the package, empty when it has none.
  static std::string field(const std::string& package, const std::string& name) {
    const std::string value = runProcess({"dpkg-deb", "--field", deb(package).string(), name}).out;
    return value.substr(0, value.find_last_not_of('\n') + 1);
  }

  // The names in a list of dependencies ("libc6 (>= 2.34), python3-numpy").
  static std::set<std::string> packageNames(const std::string& list) {
    std::set<std::string> names;
    std::istringstream entries(list);
    for (std::string entry; std::getline(entries, entry, ',');) {
      std::istringstream words(entry);
      std::string name;
      words >> name;
      names.insert(name);
    }
    return names;
  }

 private:
  static inline std::optional<ScratchDirectory> debs_;
  static inline ProcessResult cpack_;
};

// Each package: Debian's names for what it needs, and its share of an install
// under /usr. kelvarin needs no Python; python3-kelvarin brings all it needs.
TEST_F(Package, EachDebNamesDebiansPackagesAndHoldsItsShareOfTheInstall) {
  struct Case {
    std::string package;
    std::vector<std::string> needed;
  };
  const Case cases[] = {
      {"kelvarin",
       {"libc6", "libstdc++6", "libsdl2-2.0-0", "libsndfile1", "libncursesw6", "libpng16-16",
        "libmosquitto1", "libcairo2", "libfftw3-single3"}},
#ifdef KELVARIN_PYTHON_SITE
      {"python3-kelvarin",
       {"python3", "python3-numpy", "python3-dask", "python3-distributed", "libsndfile1"}},
#endif
  };
  ASSERT_EQ(std::size(cases), PACKAGES.size());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.package);
    ASSERT_TRUE(fs::exists(deb(c.package))) << deb(c.package);
    EXPECT_EQ(field(c.package, "Package"), c.package);
    EXPECT_EQ(field(c.package, "Version"), KELVARIN_PROJECT_VERSION);
    const std::string depends = field(c.package, "Depends");
    const std::set<std::string> names = packageNames(depends);
    for (const std::string& name : names) {
      // Every dependency is a Debian package (the build machine has them all).
      const ProcessResult known = runProcess({"dpkg-query", "-W", name});
      EXPECT_EQ(known.status, 0) << name << " is no Debian package here: " << known.err;
      if (c.package == "kelvarin") {
        EXPECT_EQ(name.find("python"), std::string::npos) << depends;
      }
    }
    for (const std::string& name : c.needed) EXPECT_TRUE(names.contains(name)) << depends;

    const ProcessResult contents = runProcess({"dpkg-deb", "--contents", deb(c.package).string()});
    std::vector<std::string> packaged;
    std::istringstream lines(contents.out);
    for (std::string line; std::getline(lines, line);) {
      if (line.front() == 'd') continue;  // folders
      packaged.push_back(line.substr(line.find("./usr/") + 6));
    }
    std::sort(packaged.begin(), packaged.end());
    EXPECT_EQ(packaged, installedFiles(c.package, UNDER_USR));
  }

  ScratchDirectory unpacked;
  ASSERT_EQ(
      runProcess({"dpkg-deb", "-x", deb("kelvarin").string(), unpacked.path().string()}).status, 0);
  expectUnitPaths(unitText(unpacked / "usr"), "/usr/bin", "/etc");
}

// Each package's copyright is machine-readable (DEP-5) and names the licence
// of LICENSE; lintian, Debian's own check, finds no error in either package.
TEST_F(Package, HasACopyrightInDebiansFormAndNoErrorThatLintianFinds) {
  ScratchDirectory unpacked;
  for (const std::string& package : PACKAGES) {
    SCOPED_TRACE(package);
    ASSERT_EQ(
        runProcess({"dpkg-deb", "-x", deb(package).string(), unpacked.path().string()}).status, 0);
    std::ifstream in(unpacked / ("usr/share/doc/" + package + "/copyright"));
    const std::string copyright{std::istreambuf_iterator<char>(in), {}};
    EXPECT_TRUE(copyright.starts_with(
        "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"))
        << copyright;
    EXPECT_NE(copyright.find("\nFiles: *\n"), std::string::npos) << copyright;
    EXPECT_NE(copyright.find("\nLicense: GPL-3+\n"), std::string::npos) << copyright;
  }
  std::ifstream license(fs::path(KELVARIN_SOURCE_DIR) / "LICENSE");
  std::string title;
  std::getline(license >> std::ws, title);
  EXPECT_EQ(title, "GNU GENERAL PUBLIC LICENSE");

  if (!onPath("lintian")) GTEST_SKIP() << "lintian is not installed";
  std::vector<std::string> lintian = {"lintian", "--fail-on", "error"};
  for (const std::string& package : PACKAGES) lintian.push_back(deb(package).string());
  const ProcessResult checked = runProcess(lintian);
  EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
  EXPECT_EQ(checked.out.find("E: "), std::string::npos) << checked.out;
}

}  // namespace
}  // namespace kelvarin::testing
