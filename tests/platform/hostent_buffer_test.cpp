/*
 * Writes a host entry into a caller's buffer as a hostent followed by what it points to, then
 * reads it back through the plain structure and through firstHostEntAddress. Buffers are filled
 * with a known byte beforehand, so a write outside the allowed size shows up as a changed byte.
 * The tests cover a full entry, every size up to the first that fits, an oversized name, a
 * misaligned start and an entry without addresses.
 */
#include "platform/hostent_buffer.h"

#include <gtest/gtest.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cstring>
#include <vector>

#include "platform/ipv4_text.h"
#include "platform/platform_errors.h"

namespace kvz::platform {
namespace {

// A fill byte other than zero, so that stray terminators and null pointers are noticed as well.
constexpr char kCanary = char(0xA5);

HostEntry sampleEntry() {
  HostEntry entry;
  entry.officialName = "gateway.home.test";
  entry.aliases = {"gw", "router.home.test"};
  entry.addresses = {inetAddr("192.168.1.1"), inetAddr("192.168.1.254")};
  return entry;
}

// The end is exclusive: with used at 10, offset 9 is inside and offset 10 is not.
bool inside(const void* pointer, const std::vector<char>& buffer, std::size_t used) {
  const char* p = static_cast<const char*>(pointer);
  return p >= buffer.data() && p < buffer.data() + used;
}

TEST(HostEntBuffer, LaysOutTheEntryWithEveryPointerInsideTheBuffer) {
  std::vector<char> buffer(1025, kCanary);
  ASSERT_EQ(writeHostEnt(buffer.data(), buffer.size(), sampleEntry()), 0);
  const auto* host = reinterpret_cast<const hostent*>(buffer.data());
  EXPECT_STREQ(host->h_name, "gateway.home.test");
  EXPECT_TRUE(inside(host->h_name, buffer, buffer.size()));
  EXPECT_EQ(host->h_addrtype, AF_INET);
  EXPECT_EQ(host->h_length, 4);
  ASSERT_TRUE(inside(host->h_aliases, buffer, buffer.size()));
  EXPECT_STREQ(host->h_aliases[0], "gw");
  EXPECT_STREQ(host->h_aliases[1], "router.home.test");
  // Both pointer lists end with a null entry, which is how a reader finds their length.
  EXPECT_EQ(host->h_aliases[2], nullptr);
  ASSERT_TRUE(inside(host->h_addr_list, buffer, buffer.size()));
  ASSERT_TRUE(inside(host->h_addr_list[0], buffer, buffer.size()));
  std::uint32_t second = 0;
  // The list holds pointers to raw bytes, so the address is copied out rather than read through a
  // cast.
  std::memcpy(&second, host->h_addr_list[1], 4);
  EXPECT_EQ(inetNtoa(second), "192.168.1.254");
  EXPECT_EQ(host->h_addr_list[2], nullptr);
  ASSERT_TRUE(firstHostEntAddress(buffer.data()).has_value());
  EXPECT_EQ(inetNtoa(*firstHostEntAddress(buffer.data())), "192.168.1.1");
}

TEST(HostEntBuffer, NeverWritesPastTheGivenSize) {
  const HostEntry entry = sampleEntry();
  std::size_t smallestFit = 0;
  // Grows the size by one byte until the entry fits. If nothing up to 400 fits, smallestFit stays
  // 0 and the last check fails.
  for (std::size_t size = 0; size <= 400 && smallestFit == 0; ++size) {
    // The 64 extra bytes lie beyond the size passed in and must keep their fill.
    std::vector<char> buffer(size + 64, kCanary);
    const std::int32_t result = writeHostEnt(buffer.data(), size, entry);
    for (std::size_t i = size; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], kCanary) << size;
    if (result == 0) {
      smallestFit = size;
    } else {
      EXPECT_EQ(result, kWsaEnobufs);
      // A refused entry leaves the buffer untouched, so the writer has to know the whole size
      // before it writes the first byte.
      for (std::size_t i = 0; i < size; ++i) ASSERT_EQ(buffer[i], kCanary) << "wrote on failure";
    }
  }
  EXPECT_GT(smallestFit, sizeof(hostent));
}

TEST(HostEntBuffer, NameTooLongForTheLookupBufferIsNoBuffers) {
  HostEntry entry;
  // The name alone, at 1100 characters, exceeds the 1025 bytes offered.
  entry.officialName = std::string(1100, 'n');
  entry.addresses = {inetAddr("10.0.0.1")};
  std::vector<char> buffer(1025, kCanary);
  EXPECT_EQ(writeHostEnt(buffer.data(), buffer.size(), entry), kWsaEnobufs);
}

TEST(HostEntBuffer, MisalignedBufferIsAlignedWithinItsBounds) {
  std::vector<char> storage(1100, kCanary);
  // An odd start forces the writer to skip ahead to an aligned place, and firstHostEntAddress must
  // skip by the same amount when given the same pointer.
  char* misaligned = storage.data() + 3;
  ASSERT_EQ(writeHostEnt(misaligned, 1025, sampleEntry()), 0);
  EXPECT_EQ(inetNtoa(*firstHostEntAddress(misaligned)), "192.168.1.1");
  // The allowed range ends at 3 + 1025 = 1028, so the skipped bytes must come out of the 1025 and
  // the last 72 stay as they were.
  for (std::size_t i = 3 + 1025; i < storage.size(); ++i) ASSERT_EQ(storage[i], kCanary);
}

TEST(HostEntBuffer, EmptyAddressListHasNoFirstAddress) {
  HostEntry entry;
  entry.officialName = "empty.test";
  std::vector<char> buffer(256);
  // No address is still a valid entry: the write succeeds and only the lookup comes back empty.
  ASSERT_EQ(writeHostEnt(buffer.data(), buffer.size(), entry), 0);
  EXPECT_FALSE(firstHostEntAddress(buffer.data()).has_value());
}

}  // namespace
}  // namespace kvz::platform
