#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace kvz::report {

// Writes JSON to a stream as it goes, without building the document: a report's million
// outages pass through one buffer. The top object and the arrays it holds are spread one member
// or element per line; everything inside them is compact. Texts are UTF-8; bytes that are not
// (a file name in another encoding) are written as U+FFFD, so the output is always valid.
// Write errors stay on the stream (ferror) for its owner to report.
class JsonWriter {
 public:
  explicit JsonWriter(std::FILE* out);
  ~JsonWriter();  // writes what is buffered
  JsonWriter(const JsonWriter&) = delete;
  JsonWriter& operator=(const JsonWriter&) = delete;

  void beginObject();
  void endObject();
  void beginArray();
  void endArray();
  // The name of the next member of the object being written: the report's own names, which
  // need no escaping.
  void key(std::string_view name);

  void string(std::string_view utf8);
  // Text already fit for JSON: no quote, backslash or control character (moments, dates).
  void plainString(std::string_view text);
  void number(std::int64_t value);
  void number(int value) { number(std::int64_t(value)); }
  // The shortest text that reads back as the same double; null for a value JSON cannot hold.
  void number(double value);
  void boolean(bool value);
  void null();
  // A member with its value: a truth value, a number or a text.
  template <typename Value>
  void member(std::string_view name, const Value& value) {
    key(name);
    if constexpr (std::is_same_v<Value, bool>) {
      boolean(value);
    } else if constexpr (std::is_integral_v<Value>) {
      number(std::int64_t(value));
    } else if constexpr (std::is_floating_point_v<Value>) {
      number(double(value));
    } else {
      string(value);
    }
  }

  void flush();

 private:
  struct Level {
    bool array = false;
    bool spread = false;  // one member or element per line
    bool empty = true;
  };
  void beforeValue();
  void put(char c) { buffer_.push_back(c); }
  void put(std::string_view text) { buffer_.append(text); }
  void indent(std::size_t depth);
  void escaped(std::string_view utf8);

  std::FILE* out_;
  std::string buffer_;
  std::vector<Level> levels_;
  bool afterKey_ = false;
};

}  // namespace kvz::report
