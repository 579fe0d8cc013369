#pragma once
// Host files as tests set them up and look at them afterwards.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace kelvarin::testing {

inline void writeText(const std::filesystem::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

inline std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Every entry beneath `top` with what it holds: a file's bytes, a link's
// target, "<dir>" for a directory. Links are not followed.
inline std::map<std::string, std::string> treeContents(const std::filesystem::path& top) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> contents;
  for (const auto& entry : fs::recursive_directory_iterator(top)) {
    const std::string name = fs::relative(entry.path(), top).string();
    if (entry.is_symlink())
      contents[name] = "-> " + fs::read_symlink(entry.path()).string();
    else if (entry.is_directory())
      contents[name] = "<dir>";
    else if (entry.is_regular_file())
      contents[name] = readText(entry.path());
    else
      contents[name] = "<special>";
  }
  return contents;
}

}  // namespace kelvarin::testing
