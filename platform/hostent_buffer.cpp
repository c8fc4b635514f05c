/*
 * Packs a host entry into one caller-supplied block and reads its first address back. Writer and
 * reader find the record through the same alignment step, so the reader needs the very pointer the
 * writer was given. The writer measures the whole layout before storing anything. The stored
 * pointers are absolute, so a byte copy of the block still refers to the original.
 */
#include "platform/hostent_buffer.h"

#include <netdb.h>
#include <sys/socket.h>

#include <cstring>
#include <memory>

#include "platform/platform_errors.h"

namespace kvz::platform {
namespace {

// Where the hostent starts: the first suitably aligned byte of the buffer.
char* alignedStart(char* buffer, std::size_t size, std::size_t* room) {
  void* start = buffer;
  std::size_t space = size;
  // std::align advances start and takes the skipped bytes off space: 100 bytes at address 0x1003
  // become 95 at 0x1008 with 8-byte alignment. It yields null when the bare record does not fit.
  if (std::align(alignof(hostent), sizeof(hostent), start, space) == nullptr) return nullptr;
  *room = space;
  return static_cast<char*>(start);
}

}  // namespace

std::int32_t writeHostEnt(char* buffer, std::size_t size, const HostEntry& entry) {
  std::size_t room = 0;
  char* start = buffer ? alignedStart(buffer, size, &room) : nullptr;
  if (start == nullptr) return kWsaEnobufs;

  // Layout: hostent | alias pointers + null | address pointers + null | addresses | strings.
  const std::size_t aliasPointers = (entry.aliases.size() + 1) * sizeof(char*);
  const std::size_t addressPointers = (entry.addresses.size() + 1) * sizeof(char*);
  const std::size_t addressBytes = entry.addresses.size() * sizeof(std::uint32_t);
  std::size_t stringBytes = entry.officialName.size() + 1;
  for (const std::string& alias : entry.aliases) stringBytes += alias.size() + 1;
  const std::size_t needed =
      sizeof(hostent) + aliasPointers + addressPointers + addressBytes + stringBytes;
  if (needed > room) return kWsaEnobufs;

  // The record and pointer lists come first because their sizes keep the next region aligned
  // without padding; the strings, which need no alignment, go last.
  auto* host = reinterpret_cast<hostent*>(start);
  auto** aliases = reinterpret_cast<char**>(start + sizeof(hostent));
  auto** addressList = reinterpret_cast<char**>(start + sizeof(hostent) + aliasPointers);
  char* addresses = start + sizeof(hostent) + aliasPointers + addressPointers;
  char* strings = addresses + addressBytes;

  // Each call moves the shared strings cursor past the copied text and its NUL, so names sit back
  // to back.
  auto copyString = [&strings](const std::string& text) {
    char* placed = strings;
    std::memcpy(placed, text.c_str(), text.size() + 1);
    strings += text.size() + 1;
    return placed;
  };

  host->h_name = copyString(entry.officialName);
  for (std::size_t i = 0; i < entry.aliases.size(); ++i) aliases[i] = copyString(entry.aliases[i]);
  aliases[entry.aliases.size()] = nullptr;
  for (std::size_t i = 0; i < entry.addresses.size(); ++i) {
    char* place = addresses + i * sizeof(std::uint32_t);
    std::memcpy(place, &entry.addresses[i], sizeof(std::uint32_t));
    addressList[i] = place;
  }
  addressList[entry.addresses.size()] = nullptr;
  host->h_aliases = aliases;
  host->h_addrtype = AF_INET;
  host->h_length = sizeof(std::uint32_t);
  host->h_addr_list = addressList;
  return 0;
}

std::optional<std::uint32_t> firstHostEntAddress(const char* buffer) {
  std::size_t room = 0;
  // The buffer's real size is not known here; this bound always lets the alignment succeed, since
  // it skips at most alignof(hostent) - 1 bytes.
  char* start = alignedStart(const_cast<char*>(buffer), sizeof(hostent) + alignof(hostent), &room);
  if (start == nullptr) return std::nullopt;
  const auto* host = reinterpret_cast<const hostent*>(start);
  if (host->h_addr_list == nullptr || host->h_addr_list[0] == nullptr) return std::nullopt;
  std::uint32_t address = 0;
  std::memcpy(&address, host->h_addr_list[0], sizeof address);
  return address;
}

}  // namespace kvz::platform
