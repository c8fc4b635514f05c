#pragma once

namespace kvz::platform {

// Lets go of the pages of the program's files that only its start needed, so that its resident
// set is what it uses while it runs. Debian builds Qt Core, ICU and GLib with immediate binding:
// each resolves every symbol it imports as it loads, and the dynamic linker reads some 3 MB of
// their symbol and relocation tables for that, whatever the program calls; the start's own code
// (the command line, translations, the checks of kvz.db) is mapped too. Only mappings that hold
// nothing of the program's own are let go: private, not writable and without a page written
// since mapping (the data relocated at load is written, then made read-only: it stays). Their
// pages stay in the system's page cache, and a page needed again is mapped back on its next
// touch without reading the disk. A process without /proc lets go of nothing.
void giveStartPagesBack();

}  // namespace kvz::platform
