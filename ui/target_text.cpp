/*
 * Narrows two indexes from both ends; text made up wholly of such characters gives an empty
 * result.
 */
#include "ui/target_text.h"

namespace kvz::ui {

QString trimmedTarget(const QString& typed) {
  qsizetype begin = 0;
  qsizetype end = typed.size();
  while (begin < end && typed[begin].unicode() < 33) ++begin;
  while (end > begin && typed[end - 1].unicode() < 33) --end;
  return typed.mid(begin, end - begin);
}

}  // namespace kvz::ui
