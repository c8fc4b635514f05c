#pragma once

#include <QString>
#include <stdexcept>

namespace kvz::platform {

// The user's XDG autostart entry for KVZ ($XDG_CONFIG_HOME/autostart/kvz.desktop, else
// ~/.config/autostart/kvz.desktop): the desktop starts at log-in whatever that file names.
// It is the desktop's own file, read again at each use: its existence is the setting, so a
// file removed or added by hand shows as such.

class AutostartError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

QString autostartEntryPath();
bool autostartEntryExists();

// Writes the entry that starts `program` (an absolute path) at log-in, in the user's home
// folder as the desktop starts programs, so kvz.log lands there. Throws AutostartError with a
// French message when the folder or the file cannot be written.
void writeAutostartEntry(const QString& program);
// Removes the entry; nothing to do when there is none. Throws AutostartError when it stays.
void removeAutostartEntry();

// The entry's text: a desktop entry of type Application whose Exec is `program`, quoted as the
// Desktop Entry Specification asks for a path holding blanks or reserved characters.
QString autostartEntryText(const QString& program);

}  // namespace kvz::platform
