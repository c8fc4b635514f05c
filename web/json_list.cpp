#include "web/json_list.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <utility>

namespace kvz::web {

JsonList::JsonList(const QString& name) {
  // The name as QJsonDocument writes a key, escaped: {"name":null} without its null}.
  text_ = QJsonDocument(QJsonObject{{name, QJsonValue()}}).toJson(QJsonDocument::Compact);
  text_.chop(5);
  text_ += '[';
}

void JsonList::append(const QJsonObject& element) {
  const QByteArray elementText = QJsonDocument(element).toJson(QJsonDocument::Compact);
  if (empty_ && expected_ > 1) {
    // The elements differ a little in length (texts, numbers, nulls): a quarter more, and the
    // object's other members.
    text_.reserve(text_.size() + qsizetype(expected_) * (elementText.size() + 1) * 5 / 4 + 256);
  }
  if (!empty_) text_ += ',';
  empty_ = false;
  text_ += elementText;
}

void JsonList::drop() {
  dropped_ = true;
  text_ = QByteArray();
}

QByteArray JsonList::objectText(const QJsonObject& members) && {
  const QByteArray rest = QJsonDocument(members).toJson(QJsonDocument::Compact);  // {...}
  if (dropped_) return rest;
  text_ += ']';
  if (rest.size() > 2) text_ += ',';
  text_.append(rest.constData() + 1, rest.size() - 1);  // the other members and the brace
  return std::move(text_);
}

}  // namespace kvz::web
