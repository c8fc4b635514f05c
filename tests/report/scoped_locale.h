#pragma once

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace kvz::report::testing {

// Puts the whole C locale in one named locale for a test and restores the previous one.
class ScopedLocale {
 public:
  explicit ScopedLocale(const char* name) : previous_(std::setlocale(LC_ALL, nullptr)) {
    if (std::setlocale(LC_ALL, name) == nullptr) {
      ADD_FAILURE() << "locale " << name << " is not installed (scripts/install-deps.sh makes it)";
    }
  }
  ~ScopedLocale() { std::setlocale(LC_ALL, previous_.c_str()); }
  ScopedLocale(const ScopedLocale&) = delete;
  ScopedLocale& operator=(const ScopedLocale&) = delete;

 private:
  std::string previous_;
};

inline constexpr const char* kFrench = "fr_FR.UTF-8";
inline constexpr const char* kPlainC = "C.UTF-8";

}  // namespace kvz::report::testing
