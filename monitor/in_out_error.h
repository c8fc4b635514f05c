#pragma once

#include <stdexcept>

namespace kvz::monitor {

// A failed operation on the event log file, carrying the code the user sees.
// Codes 2, 3, 4, 5, 100, 101 and 106 have their own French message; any other code reads
// "Erreur E/S <code>". what() is UTF-8 and has no final full stop (the error box adds it).
class InOutError : public std::runtime_error {
 public:
  explicit InOutError(int code);
  int code() const { return code_; }

  // The message for a code, without the final full stop.
  static std::string messageFor(int code);

  // The code for a Linux errno value; see the table in in_out_error.cpp.
  static int codeForErrno(int error);

  // Codes for errno values that have no row of their own: kOtherErrnoBase + errno, far above
  // every table code (the largest is 106), so they can never be mistaken for one.
  static constexpr int kOtherErrnoBase = 1000;
  // The file is held by another writer (its advisory write lock is taken).
  static constexpr int kLockedByAnotherWriter = 32;

 private:
  int code_;
};

}  // namespace kvz::monitor
