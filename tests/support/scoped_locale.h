#pragma once

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <string>

namespace kvz::testing {

// Sets the whole process locale for one test and puts the previous one back.
class ScopedLocale {
 public:
  explicit ScopedLocale(const char* name) : previous_(std::setlocale(LC_ALL, nullptr)) {
    ok_ = std::setlocale(LC_ALL, name) != nullptr;
    EXPECT_TRUE(ok_) << "locale " << name
                     << " is not installed (scripts/install-deps.sh generates it)";
  }
  ~ScopedLocale() { std::setlocale(LC_ALL, previous_.c_str()); }
  ScopedLocale(const ScopedLocale&) = delete;
  ScopedLocale& operator=(const ScopedLocale&) = delete;
  bool ok() const { return ok_; }

 private:
  std::string previous_;
  bool ok_ = false;
};

// Sets the time zone (TZ) for one test and puts the previous one back. Code that keeps what it
// learnt about the zone is told through onChange.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone, void (*onChange)() = nullptr) : onChange_(onChange) {
    const char* previous = std::getenv("TZ");
    hadZone_ = previous != nullptr;
    if (hadZone_) previous_ = previous;
    ::setenv("TZ", zone, 1);
    ::tzset();
    if (onChange_ != nullptr) onChange_();
  }
  ~ScopedTimeZone() {
    if (hadZone_) {
      ::setenv("TZ", previous_.c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
    if (onChange_ != nullptr) onChange_();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  void (*onChange_)();
  bool hadZone_ = false;
  std::string previous_;
};

inline constexpr const char* kFrench = "fr_FR.UTF-8";
inline constexpr const char* kPlainC = "C.UTF-8";

}  // namespace kvz::testing
