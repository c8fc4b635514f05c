/*
 * Turns a sequence of calls into JSON text collected in one buffer, which goes to the stream once
 * it passes a threshold and again at destruction. Values, keys and openings all pass through
 * beforeValue, which places commas and line breaks according to the innermost open level. A key
 * raises a flag so that the value after it gets no comma of its own. The caller must therefore
 * follow each key with one value and match each begin with its end.
 */
#include "report/json_writer.h"

#include <charconv>
#include <cmath>

#include "report/utf8_sequence.h"

namespace kvz::report {

namespace {

constexpr std::size_t kFlushBytes = 1 << 16;

}  // namespace

JsonWriter::JsonWriter(std::FILE* out) : out_(out) {
  // Twice the threshold, because beforeValue flushes only between values: the text added since the
  // last check has room without a reallocation unless it exceeds 64 KiB.
  buffer_.reserve(kFlushBytes * 2);
}

JsonWriter::~JsonWriter() {
  flush();
}

void JsonWriter::flush() {
  if (!buffer_.empty()) std::fwrite(buffer_.data(), 1, buffer_.size(), out_);
  buffer_.clear();
}

void JsonWriter::indent(std::size_t depth) {
  put('\n');
  buffer_.append(depth * 2, ' ');
}

void JsonWriter::beforeValue() {
  if (buffer_.size() >= kFlushBytes) flush();
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (levels_.empty()) return;
  Level& level = levels_.back();
  if (!level.empty) put(',');
  level.empty = false;
  if (level.spread) indent(levels_.size());
}

void JsonWriter::key(std::string_view name) {
  beforeValue();
  put('"');
  put(name);
  put(levels_.back().spread ? "\": " : "\":");
  afterKey_ = true;
}

void JsonWriter::beginObject() {
  beforeValue();
  put('{');
  // The emptiness is read before the push, so only an outermost object is spread.
  levels_.push_back({false, levels_.empty(), true});
}

void JsonWriter::beginArray() {
  beforeValue();
  put('[');
  // The arrays of the top object hold the report's rows: one per line.
  levels_.push_back({true, levels_.size() == 1 && levels_.front().spread, true});
}

void JsonWriter::endObject() {
  const Level level = levels_.back();
  levels_.pop_back();
  // The level is already popped, so the closing brace lines up with the line that opened it; an
  // empty object stays "{}".
  if (level.spread && !level.empty) indent(levels_.size());
  put('}');
  if (levels_.empty()) put('\n');
}

void JsonWriter::endArray() {
  const Level level = levels_.back();
  levels_.pop_back();
  if (level.spread && !level.empty) indent(levels_.size());
  put(']');
}

void JsonWriter::escaped(std::string_view utf8) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Start of the run not yet written. Plain bytes and valid sequences only extend it: for a"b, the
  // quote at 1 writes "a" and its escape, the run restarts at 2, and the last put writes "b".
  std::size_t plainFrom = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      if (const std::size_t length = utf8SequenceAt(utf8, i); length > 0) {
        i += length;
        continue;
      }
    }
    put(utf8.substr(plainFrom, i - plainFrom));
    switch (c) {
      case '"':
        put("\\\"");
        break;
      case '\\':
        put("\\\\");
        break;
      case '\n':
        put("\\n");
        break;
      case '\r':
        put("\\r");
        break;
      case '\t':
        put("\\t");
        break;
      case '\b':
        put("\\b");
        break;
      case '\f':
        put("\\f");
        break;
      default:
        if (c < 0x20) {
          put("\\u00");
          put(kHex[c >> 4]);
          put(kHex[c & 15]);
        } else {
          put("\xEF\xBF\xBD");  // a byte that is not UTF-8: U+FFFD
        }
    }
    ++i;
    plainFrom = i;
  }
  put(utf8.substr(plainFrom));
}

void JsonWriter::string(std::string_view utf8) {
  beforeValue();
  put('"');
  escaped(utf8);
  put('"');
}

void JsonWriter::plainString(std::string_view text) {
  beforeValue();
  put('"');
  put(text);
  put('"');
}

void JsonWriter::number(std::int64_t value) {
  beforeValue();
  char text[24];
  const auto result = std::to_chars(text, text + sizeof text, value);
  put(std::string_view(text, std::size_t(result.ptr - text)));
}

void JsonWriter::number(double value) {
  // Tested before beforeValue, since null() calls it too and a second call would add another
  // comma.
  if (!std::isfinite(value)) {
    null();
    return;
  }
  beforeValue();
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  put(std::string_view(text, std::size_t(result.ptr - text)));
}

void JsonWriter::boolean(bool value) {
  beforeValue();
  put(value ? "true" : "false");
}

void JsonWriter::null() {
  beforeValue();
  put("null");
}

}  // namespace kvz::report
