#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <cstddef>

namespace kvz::web {

// A JSON object with one long list in it, the list written an element at a time into the
// object's text: as a QJsonArray, a month of outages (2,000 of them) would hold every element
// as an object beside the text made of them, in kvz-watch's memory, twice what the text takes.
class JsonList {
 public:
  explicit JsonList(const QString& name);

  // How many elements will come: the text is given room for them at the first, from its
  // length, rather than grown by doubling (each step holding the old text and the new at once:
  // three times the text at the end).
  void expect(std::size_t count) { expected_ = count; }
  void append(const QJsonObject& element);
  // The list is left out of the object (it could not be read whole).
  void drop();

  // The object's members with the list first, as compact JSON text; the list's text becomes
  // the object's, without a copy.
  QByteArray objectText(const QJsonObject& members) &&;

 private:
  QByteArray text_;  // {"name":[ and the elements so far
  std::size_t expected_ = 0;
  bool empty_ = true;
  bool dropped_ = false;
};

}  // namespace kvz::web
