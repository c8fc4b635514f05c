#pragma once

#include <stdexcept>
#include <string>

namespace kvz::evidence {

// A kvz.db that cannot be read as the line's evidence. what() is a French sentence naming the
// file and the reason, ready for the user (UTF-8).
class EvidenceError : public std::runtime_error {
 public:
  enum class Problem {
    Missing,     // no file of that name
    Unreadable,  // the system refused it (access, a directory of that name, input/output)
    Foreign,     // not a SQLite file, or another program's database
    Damaged,     // a KVZ database that fails SQLite's checks or lacks its tables
    Newer,       // written by a newer KVZ, with a schema this program does not know
  };

  EvidenceError(Problem problem, const std::string& message)
      : std::runtime_error(message), problem_(problem) {}
  Problem problem() const { return problem_; }

 private:
  Problem problem_;
};

}  // namespace kvz::evidence
