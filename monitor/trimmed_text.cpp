/*
 * Narrows a half-open range from both ends, then copies it.
 */
#include "monitor/trimmed_text.h"

namespace kvz::monitor {

QString withoutOuterControls(const QString& text) {
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && text[begin].unicode() < 33) ++begin;
  while (end > begin && text[end - 1].unicode() < 33) --end;
  // Text with nothing to keep leaves begin == end: empty result.
  return text.mid(begin, end - begin);
}

}  // namespace kvz::monitor
