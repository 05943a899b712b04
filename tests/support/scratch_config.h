// Scratch folders for tests: ScratchDir, a folder of one test's own, removed with
// everything in it at the end; and ScratchConfig, one holding WATTCP.CFG that the
// WATTCP.CFG variable names while the stack runs on it in the test's own process.
#pragma once
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "net/net.h"

class ScratchDir {
 public:
  ScratchDir() {
    char pattern[] = "/tmp/varnel-test-XXXXXX";
    path_ = mkdtemp(pattern) ? pattern : "";
  }
  ~ScratchDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  // The folder, and a file in it.
  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }
  // Writes `bytes` as the whole of file `name`; reads one back ("" when there is none).
  void write(std::string_view name, std::string_view bytes) const {
    std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::string read(std::string_view name) const {
    std::ifstream in(file(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::string path_;
};

// WATTCP.CFG holding `config` in a fresh folder, which the WATTCP.CFG variable names while
// the value lives; with `start`, net_init has read it. At the end the stack runs on the
// defaults again and the variable is unset.
class ScratchConfig : public ScratchDir {
 public:
  explicit ScratchConfig(std::string_view config, bool start = true) {
    write("WATTCP.CFG", config);
    setenv("WATTCP.CFG", path().c_str(), 1);
    if (start) net_init();
  }
  ~ScratchConfig() {
    std::filesystem::path empty = std::filesystem::path(path()) / "empty";
    std::filesystem::create_directory(empty);
    setenv("WATTCP.CFG", empty.c_str(), 1);  // no file there (nor, in tests, in the cwd)
    net_init();
    unsetenv("WATTCP.CFG");
  }
  // Writes `config` as the file and starts the stack on it again.
  void reload(std::string_view config) const {
    write("WATTCP.CFG", config);
    setenv("WATTCP.CFG", path().c_str(), 1);
    net_init();
  }
};
