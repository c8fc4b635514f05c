// The request heads the page's server takes, and those it refuses with their status.
#include "web/http_request.h"

#include <gtest/gtest.h>

namespace kvz::web {
namespace {

// Feeds raw bytes to parseRequestHead and checks which of three outcomes comes back: a request
// whose path is percent-decoded and split from its query, a refusal with a status and a message,
// or a head that needs more bytes. A table drives one parameterised test for the first two
// outcomes. The third carries neither a status nor a path, so it has a test of its own. Status 0
// in a row selects the accepted branch, so the path and query of a refused row are left empty and
// not compared.
struct HeadCase {
  const char* name;
  QByteArray received;
  int status;        // 0: accepted
  const char* path;  // when accepted
  const char* query;
};

class RequestHeadTest : public ::testing::TestWithParam<HeadCase> {};

TEST_P(RequestHeadTest, IsAcceptedOrRefusedWithItsStatus) {
  const HeadCase& c = GetParam();
  const auto parsed = parseRequestHead(c.received);
  if (c.status == 0) {
    const auto* request = std::get_if<HttpRequest>(&parsed);
    // get_if gives null when the variant holds another outcome, so the test must stop here, before
    // the pointer is read.
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->path.toStdString(), c.path);
    EXPECT_EQ(request->query.toStdString(), c.query);
  } else {
    const auto* refusal = std::get_if<HttpRefusal>(&parsed);
    ASSERT_NE(refusal, nullptr);
    EXPECT_EQ(refusal->status, c.status);
    EXPECT_FALSE(refusal->message.isEmpty());
  }
}

// The value alone is kMaxHeadBytes long, so the name and line end push any head holding it over
// the limit. It is used with and without the closing blank line: an oversized head must get 431
// even while unfinished, instead of counting as incomplete.
const QByteArray kLongHeader = "X-Filler: " + QByteArray(kMaxHeadBytes, 'a') + "\r\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, RequestHeadTest,
    ::testing::Values(
        HeadCase{"Page", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", 0, "/", ""},
        HeadCase{"HeadOfAnApiCall", "HEAD /api/minutes?from=1&to=2 HTTP/1.0\r\n\r\n", 0,
                 "/api/minutes", "from=1&to=2"},
        HeadCase{"BareLineFeeds", "GET /kvz.js HTTP/1.1\nHost: x\n\n", 0, "/kvz.js", ""},
        HeadCase{"PercentEncodedName", "GET /kvz%2Ejs HTTP/1.1\r\n\r\n", 0, "/kvz.js", ""},
        HeadCase{"Post", "POST / HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc", 405, "", ""},
        HeadCase{"Delete", "DELETE /api/state HTTP/1.1\r\n\r\n", 405, "", ""},
        HeadCase{"Options", "OPTIONS * HTTP/1.1\r\n\r\n", 405, "", ""},
        HeadCase{"Connect", "CONNECT example.org:443 HTTP/1.1\r\n\r\n", 405, "", ""},
        HeadCase{"LowerCaseGet", "get / HTTP/1.1\r\n\r\n", 405, "", ""},
        HeadCase{"AbsoluteForm", "GET http://example.org/ HTTP/1.1\r\n\r\n", 400, "", ""},
        HeadCase{"NoVersion", "GET /\r\n\r\n", 400, "", ""},
        HeadCase{"OtherVersion", "GET / HTTP/2.0\r\n\r\n", 400, "", ""},
        HeadCase{"TlsHello", "\x16\x03\x01 junk\r\n\r\n", 400, "", ""},
        HeadCase{"DotDot", "GET /../etc/passwd HTTP/1.1\r\n\r\n", 404, "", ""},
        HeadCase{"EncodedDotDot", "GET /%2e%2e/%2e%2e/etc/passwd HTTP/1.1\r\n\r\n", 404, "", ""},
        HeadCase{"DotDotAfterAFile", "GET /kvz.js/../../etc/passwd HTTP/1.1\r\n\r\n", 404, "", ""},
        HeadCase{"Backslash", "GET /..%5c..%5cetc%5cpasswd HTTP/1.1\r\n\r\n", 404, "", ""},
        HeadCase{"EncodedNul", "GET /kvz.js%00.html HTTP/1.1\r\n\r\n", 404, "", ""},
        HeadCase{"DoubleSlash", "GET //etc/passwd HTTP/1.1\r\n\r\n", 404, "", ""},
        HeadCase{"BadUtf8", "GET /%ff%fe HTTP/1.1\r\n\r\n", 404, "", ""},
        HeadCase{"TargetTooLong",
                 "GET /" + QByteArray(kMaxTargetBytes + 10, 'a') + " HTTP/1.1\r\n\r\n", 414, "",
                 ""},
        HeadCase{"HeadTooLong", "GET / HTTP/1.1\r\n" + kLongHeader + "\r\n", 431, "", ""},
        HeadCase{"HeadTooLongUnfinished", "GET / HTTP/1.1\r\n" + kLongHeader, 431, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Neither a finished first line without its blank line nor a method cut short is a refusal. "GE"
// must not give 405, because the "T" may still be on its way.
TEST(RequestHead, WaitsForTheBlankLine) {
  EXPECT_TRUE(std::holds_alternative<HeadIncomplete>(parseRequestHead("GET / HTTP/1.1\r\n")));
  EXPECT_TRUE(std::holds_alternative<HeadIncomplete>(parseRequestHead("GE")));
}

}  // namespace
}  // namespace kvz::web
