// The JSON writer: texts escaped and always valid UTF-8, numbers as JSON reads them, and the
// report's layout (the top object and its arrays one entry per line, the rest compact).
#include "report/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace kvz::report {
namespace {

// What the writer gives for the calls made on it.
template <typename Calls>
std::string written(Calls calls) {
  // open_memstream fills in data and size only when the stream is flushed or closed, so neither is
  // read before the fclose below. The buffer is allocated by the C library and belongs to the
  // caller, hence the free.
  char* data = nullptr;
  std::size_t size = 0;
  std::FILE* out = ::open_memstream(&data, &size);
  {
    // The inner block ends the writer's life before the stream is closed, so it never outlives the
    // FILE it was given.
    JsonWriter json(out);
    calls(json);
  }
  std::fclose(out);
  // The size is passed so that a zero byte in the output would show up in the comparison instead
  // of ending the text early.
  std::string text(data, size);
  std::free(data);
  return text;
}

struct TextCase {
  const char* name;
  std::string input;
  std::string expected;  // the JSON string, quotes included
};

// GoogleTest finds this by its name and prints the row's name instead of dumping the struct's
// bytes.
void PrintTo(const TextCase& c, std::ostream* out) {
  *out << c.name;
}

class JsonText : public ::testing::TestWithParam<TextCase> {};

TEST_P(JsonText, IsEscapedAndValid) {
  const std::string text = written([](JsonWriter& json) {
    json.beginArray();
    json.string(GetParam().input);
    json.endArray();
  });
  EXPECT_EQ(text, "[" + GetParam().expected + "]");
}

// Each byte that is not valid UTF-8 becomes one U+FFFD (EF BF BD): C0 AF gives two of them, while
// a lone E9 gives one and the space after it is kept.
const TextCase kTextCases[] = {
    {"Plain", "kvz.log", "\"kvz.log\""},
    {"QuoteAndBackslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
    {"ControlCharacters", "a\nb\tc\x01", "\"a\\nb\\tc\\u0001\""},
    {"Utf8KeptAsItIs", "relevé été", "\"relevé été\""},
    {"Latin1ByteReplaced", "relev\xE9 juin.log", "\"relev\xEF\xBF\xBD juin.log\""},
    {"CutSequenceReplaced", "fin\xC3", "\"fin\xEF\xBF\xBD\""},
    {"OverlongSequenceReplaced", "\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
};

INSTANTIATE_TEST_SUITE_P(Texts, JsonText, ::testing::ValuesIn(kTextCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JsonWriter, NumbersReadBackAsWritten) {
  const std::string text = written([](JsonWriter& json) {
    json.beginArray();
    // This is -(2^53 + 1), which a double cannot hold: a writer going through double would print a
    // last digit of 2.
    json.number(std::int64_t(-9007199254740993));
    json.number(99.78);
    json.number(40.0);
    // JSON has no NaN, so null stands in its place.
    json.number(std::nan(""));
    json.boolean(false);
    json.null();
    json.endArray();
  });
  EXPECT_EQ(text, "[-9007199254740993,99.78,40,null,false,null]");
}

TEST(JsonWriter, TheTopObjectAndItsArraysHaveOneEntryPerLine) {
  const std::string text = written([](JsonWriter& json) {
    json.beginObject();
    json.member("log", std::string("kvz.log"));
    json.key("totals");
    json.beginObject();
    json.member("outages", 2);
    json.member("known", true);
    json.endObject();
    json.key("outages");
    json.beginArray();
    for (int number = 1; number <= 2; ++number) {
      json.beginObject();
      json.member("number", number);
      json.endObject();
    }
    json.endArray();
    json.key("days");
    json.beginArray();
    json.endArray();
    json.endObject();
  });
  // Only the top object and the arrays directly in it are spread over lines. The totals object and
  // each outage stay compact, and the empty array closes on its own line.
  EXPECT_EQ(text,
            "{\n"
            "  \"log\": \"kvz.log\",\n"
            "  \"totals\": {\"outages\":2,\"known\":true},\n"
            "  \"outages\": [\n"
            "    {\"number\":1},\n"
            "    {\"number\":2}\n"
            "  ],\n"
            "  \"days\": []\n"
            "}\n");
}

}  // namespace
}  // namespace kvz::report
