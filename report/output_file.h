#pragma once

#include <cstddef>
#include <string>

namespace kvz::report {

// Replaces the file with these bytes; false with a French error message on failure.
bool writeFileBytes(const std::string& path, const char* data, std::size_t size,
                    std::string& error);
// Checks that the file can be created or replaced before a long drawing is made for it.
bool checkWritable(const std::string& path, std::string& error);

}  // namespace kvz::report
