// cmake --install into a scratch prefix: every file in its place, the installed
// kelvarin finding its demo recording there, manual pages that man reads without
// a warning; and the Debian package that cpack makes of the same files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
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

// What an install holds below its prefix: each command's executable, manual
// page and bash completion, and the rest; the zsh folder and the Python
// package's are those for a prefix other than /usr; `pythonSite` replaces the
// latter.
std::vector<std::string> installedFiles([[maybe_unused]] const std::string& pythonSite) {
  std::vector<std::string> files = {
      "lib/systemd/system/kelvarin-listen@.service",
      "share/doc/kelvarin/README.md",
      "share/kelvarin/demo.wav",
      "share/kelvarin/walkthrough.keys",
      "share/zsh/site-functions/_kelvarin",
  };
  for (const Command& command : COMMANDS) {
    const std::string name = command.name;
    files.insert(files.end(), {"bin/" + name, "share/bash-completion/completions/" + name,
                               "share/man/man1/" + name + ".1.gz"});
  }
#ifdef KELVARIN_PYTHON_SITE
  // The package as the build lays it out in build/python.
  const fs::path package = buildDirectory() / "python/kelvarin";
  for (const auto& entry : fs::recursive_directory_iterator(package)) {
    const std::string inPackage = fs::relative(entry.path(), package).string();
    if (entry.is_regular_file() && inPackage.find("__pycache__") == std::string::npos) {
      files.push_back(pythonSite + "/kelvarin/" + inPackage);
    }
  }
#endif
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
  EXPECT_EQ(std::vector<std::string>(files.begin(), files.end()), installedFiles(PYTHON_SITE));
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
  }
}

#ifdef KELVARIN_PYTHON_SITE
// The installed module, imported from the prefix alone, has the version of
// every executable, and the installed kelvarin-archive says so.
TEST_F(Install, ThePythonPackageInThePrefixHasTheProjectVersion) {
  const ProcessResult python =
      runProcess({"env", "-u", "PYTHONPATH", "PYTHONPATH=" + (prefix() / PYTHON_SITE).string(),
                  "PYTHONDONTWRITEBYTECODE=1", KELVARIN_PYTHON, "-c",
                  "import kelvarin; print(kelvarin.__version__); print(kelvarin.__file__)"},
                 scratch().path());
  ASSERT_EQ(python.status, 0) << python.err;
  EXPECT_EQ(python.out, std::string(KELVARIN_PROJECT_VERSION) + "\n" +
                            (prefix() / PYTHON_SITE / "kelvarin/__init__.py").string() + "\n");
  const ProcessResult archive = runProcess(
      {"env", "PYTHONPATH=" + (prefix() / PYTHON_SITE).string(), "PYTHONDONTWRITEBYTECODE=1",
       (prefix() / "bin/kelvarin-archive").string(), "--version"},
      scratch().path());
  EXPECT_EQ(archive.status, 0) << archive.err;
  const ProcessResult scan = runProcess({(prefix() / "bin/kelvarin-scan").string(), "--version"});
  EXPECT_EQ(archive.out.substr(archive.out.find(' ')), scan.out.substr(scan.out.find(' ')));
}
#endif

// The package: Debian's names for the libraries the executables link, and the
// files of an install under /usr, where Debian's zsh reads vendor-completions.
TEST(Package, TheDebNamesDebiansPackagesAndHoldsTheInstalledFiles) {
  if (!onPath("dpkg-deb") || !onPath("dpkg-shlibdeps")) {
    GTEST_SKIP() << "dpkg-deb and dpkg-shlibdeps (package dpkg-dev) are not installed";
  }
  ScratchDirectory scratch;
  const ProcessResult cpack =
      runProcess({KELVARIN_CPACK, "-G", "DEB", "-B", scratch.path().string()}, buildDirectory());
  ASSERT_EQ(cpack.status, 0) << cpack.out << cpack.err;
  const fs::path deb =
      scratch / (std::string("kelvarin_") + KELVARIN_PROJECT_VERSION + "_" +
                 firstWord(runProcess({"dpkg", "--print-architecture"}).out) + ".deb");
  ASSERT_TRUE(fs::exists(deb)) << cpack.out;

  const ProcessResult control =
      runProcess({"dpkg-deb", "--field", deb.string(), "Package", "Version", "Depends"});
  EXPECT_NE(control.out.find("Package: kelvarin\n"), std::string::npos) << control.out;
  EXPECT_NE(control.out.find(std::string("Version: ") + KELVARIN_PROJECT_VERSION + "\n"),
            std::string::npos)
      << control.out;
  // Every dependency is a Debian package (the build machine has them all), the
  // libraries the executables cannot run without among them.
  const std::string depends = control.out.substr(control.out.find("Depends: ") + 9);
  std::istringstream entries(depends.substr(0, depends.find('\n')));
  std::set<std::string> packages;
  for (std::string entry; std::getline(entries, entry, ',');) {
    std::istringstream words(entry);
    std::string name;
    words >> name;
    packages.insert(name);
    const ProcessResult known = runProcess({"dpkg-query", "-W", name});
    EXPECT_EQ(known.status, 0) << name << " is no Debian package here: " << known.err;
  }
  std::vector<std::string> needed = {"libc6",        "libstdc++6",  "libsdl2-2.0-0", "libsndfile1",
                                     "libncursesw6", "libpng16-16", "libmosquitto1"};
#ifdef KELVARIN_PYTHON_SITE
  needed.insert(needed.end(), {"python3", "python3-numpy", "python3-distributed"});
#endif
  for (const std::string& package : needed) {
    EXPECT_TRUE(packages.contains(package)) << package << "\n" << control.out;
  }

  const ProcessResult contents = runProcess({"dpkg-deb", "--contents", deb.string()});
  std::vector<std::string> packaged;
  std::istringstream lines(contents.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.front() == 'd') continue;  // folders
    packaged.push_back(line.substr(line.find("./usr/") + 6));
  }
  std::sort(packaged.begin(), packaged.end());
  std::vector<std::string> expected = installedFiles("lib/python3/dist-packages");
  std::replace(expected.begin(), expected.end(), std::string("share/zsh/site-functions/_kelvarin"),
               std::string("share/zsh/vendor-completions/_kelvarin"));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(packaged, expected);

  const fs::path unpacked = scratch / "unpacked";
  ASSERT_EQ(runProcess({"dpkg-deb", "-x", deb.string(), unpacked.string()}).status, 0);
  expectUnitPaths(unitText(unpacked / "usr"), "/usr/bin", "/etc");
}

}  // namespace
}  // namespace kelvarin::testing
