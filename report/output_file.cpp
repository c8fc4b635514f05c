#include "report/output_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kvz::report {

namespace {

std::string writeError(const std::string& path, int errorNumber) {
  return "impossible d'écrire « " + path + " » : " + std::strerror(errorNumber);
}

}  // namespace

bool writeFileBytes(const std::string& path, const char* data, std::size_t size,
                    std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    error = writeError(path, errno);
    return false;
  }
  int failure = 0;
  if (std::fwrite(data, 1, size, file) != size || std::fflush(file) != 0) failure = errno;
  if (std::fclose(file) != 0 && failure == 0) failure = errno;
  if (failure != 0) {
    error = writeError(path, failure);
    return false;
  }
  return true;
}

bool checkWritable(const std::string& path, std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "ab");
  if (file == nullptr) {
    error = writeError(path, errno);
    return false;
  }
  std::fclose(file);
  return true;
}

}  // namespace kvz::report
