/*
 * Gives a test an empty working directory of its own, so files opened by relative name start
 * absent and stay apart from other runs. Destruction steps back out before deleting.
 */
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/file_bytes.h"
#include "tests/support/scoped_locale.h"

namespace kvz::testing {

// A fresh temporary directory made the working directory for one test; removed afterwards.
class TemporaryWorkingDirectory {
 public:
  TemporaryWorkingDirectory() : previous_(std::filesystem::current_path()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "kvz-monitor-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    std::filesystem::current_path(path_);
  }
  ~TemporaryWorkingDirectory() {
    // Errors are dropped because an exception leaving a destructor would end the whole test
    // program.
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
    // If a test took the owner's rights off the directory, remove_all could not empty it; they are
    // added back first.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  TemporaryWorkingDirectory(const TemporaryWorkingDirectory&) = delete;
  TemporaryWorkingDirectory& operator=(const TemporaryWorkingDirectory&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

}  // namespace kvz::testing
