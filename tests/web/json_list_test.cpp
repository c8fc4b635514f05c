// An object with its list written an element at a time is the object QJsonDocument writes with
// the list as a QJsonArray: parsed back, the same members, whatever the texts hold.
#include "web/json_list.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

namespace kvz::web {
namespace {

// Builds the same list twice, once through JsonList and once as a QJsonArray, and compares the
// objects after parsing, so member order and spacing do not matter. The rows cover lists with and
// without elements, alone and beside other members, where a misplaced comma would break the text.
// A separate test covers a list dropped after it was filled.
struct ListCase {
  const char* name;
  QJsonObject members;
  int elements;
};

class JsonListTest : public ::testing::TestWithParam<ListCase> {};

// The cause holds a quote, brackets, a comma, a backslash and a control character, which would end
// the string or spoil the text if written unescaped. The null member must survive as null, and the
// index shows a lost or swapped element.
QJsonObject element(int index) {
  return QJsonObject{{QStringLiteral("id"), index},
                     {QStringLiteral("cause"), QStringLiteral("\"]},{\\\u0001é</script>")},
                     {QStringLiteral("up"), QJsonValue()}};
}

TEST_P(JsonListTest, IsTheObjectWithItsArray) {
  const ListCase& c = GetParam();
  JsonList list(QStringLiteral("outages"));
  QJsonArray array;
  for (int i = 0; i < c.elements; ++i) {
    list.append(element(i));
    array.append(element(i));
  }
  QJsonObject expected = c.members;
  expected.insert(QStringLiteral("outages"), array);
  // The list is given up as an rvalue and not used again. c.members goes in without "outages",
  // which objectText has to add itself.
  const QByteArray text = std::move(list).objectText(c.members);
  QJsonParseError error;
  const QJsonDocument parsed = QJsonDocument::fromJson(text, &error);
  ASSERT_EQ(error.error, QJsonParseError::NoError) << text.toStdString();
  EXPECT_EQ(parsed.object(), expected) << text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Table, JsonListTest,
    ::testing::Values(ListCase{"EmptyAlone", {}, 0}, ListCase{"OneAlone", {}, 1},
                      ListCase{
                          "ManyWithMembers",
                          {{QStringLiteral("from"), 1.0}, {QStringLiteral("truncated"), false}},
                          3},
                      ListCase{"EmptyWithMembers", {{QStringLiteral("to"), 2.0}}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JsonList, ADroppedListIsLeftOut) {
  JsonList list(QStringLiteral("points"));
  // An element is appended first, so that drop has something to discard. The member itself must
  // vanish, not stay as an empty array.
  list.append(element(1));
  list.drop();
  const QJsonObject members{{QStringLiteral("databaseProblem"), QStringLiteral("illisible")}};
  EXPECT_EQ(QJsonDocument::fromJson(std::move(list).objectText(members)).object(), members);
}

}  // namespace
}  // namespace kvz::web
