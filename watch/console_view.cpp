#include "watch/console_view.h"

namespace kvz::watch {

void ConsoleView::appendEventLine(const QString& line) {
  const QByteArray bytes = line.toUtf8() + '\n';
  std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), events_);
  // A pipe or the journal's socket makes stdout fully buffered: each line leaves at once.
  std::fflush(events_);
}

}  // namespace kvz::watch
