/*
 * Checks which memory pages giveStartPagesBack drops from the process, and that no content is lost
 * by it. Each case maps four pages, reads them all so that they are resident, makes the call, then
 * looks at the kernel's page map before reading the contents again. That order matters: a read
 * faults a dropped page back in and would make it look as if it had been kept.
 */
#include "platform/start_pages.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace kvz::platform {
namespace {

const long kPage = ::sysconf(_SC_PAGESIZE);
constexpr int kPages = 4;

// Whether the page at address is in this process's page table (bit 63 of its pagemap entry).
bool present(const void* address) {
  const int pagemap = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
  if (pagemap < 0) return false;
  std::uint64_t entry = 0;
  // The pagemap holds one 8-byte entry per virtual page: with 4096-byte pages, address 0x5000 is
  // page 5 and its entry starts at byte 40.
  const off_t at = static_cast<off_t>(reinterpret_cast<std::uintptr_t>(address) / kPage * 8);
  const bool read = ::pread(pagemap, &entry, sizeof entry, at) == sizeof entry;
  ::close(pagemap);
  // An unreadable entry counts as absent, so the check made before the call fails instead of
  // letting a case pass unmeasured.
  return read && (entry >> 63 & 1) != 0;
}

struct MappingCase {
  const char* name;
  int protection;
  int flags;  // MAP_PRIVATE or MAP_SHARED; MAP_ANONYMOUS for memory of no file
  bool writeFirstPage;
  bool readOnlyAfter;  // made read-only after the write, as relocated data is
  bool letGo;
};

// Owns the temporary file and the mapping; the -1 and MAP_FAILED defaults let TearDown run after a
// set-up that stopped part way.
class StartPagesTest : public ::testing::TestWithParam<MappingCase> {
 protected:
  void SetUp() override {
    char path[] = "/tmp/kvz-start-pages-XXXXXX";
    file_ = ::mkstemp(path);
    ASSERT_GE(file_, 0);
    ::unlink(path);
    std::string bytes(kPages * kPage, '\0');
    // Each page starts with its own letter, 'a' to 'd', so content from a wrong page would be
    // noticed.
    for (int page = 0; page < kPages; ++page) bytes[page * kPage] = static_cast<char>('a' + page);
    ASSERT_EQ(::write(file_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void TearDown() override {
    if (map_ != MAP_FAILED) ::munmap(map_, kPages * kPage);
    if (file_ >= 0) ::close(file_);
  }

  int file_ = -1;
  void* map_ = MAP_FAILED;
};

TEST_P(StartPagesTest, LetsGoOnlyOfAFilesPagesNeverWritten) {
  const MappingCase& mapping = GetParam();
  const bool anonymous = (mapping.flags & MAP_ANONYMOUS) != 0;
  // The write needs PROT_WRITE even in cases that end read-only; readOnlyAfter takes it away
  // again.
  const int protection =
      mapping.writeFirstPage ? mapping.protection | PROT_WRITE : mapping.protection;
  map_ = ::mmap(nullptr, kPages * kPage, protection, mapping.flags, anonymous ? -1 : file_, 0);
  ASSERT_NE(map_, MAP_FAILED);
  // Volatile keeps the compiler from dropping the reads, which are what bring the pages in.
  auto* bytes = static_cast<volatile char*>(map_);
  if (mapping.writeFirstPage) bytes[0] = 'W';
  if (mapping.readOnlyAfter) {
    ASSERT_EQ(::mprotect(map_, kPages * kPage, PROT_READ), 0);
  }
  std::vector<char> before;
  for (int page = 0; page < kPages; ++page)
    before.push_back(static_cast<char>(bytes[page * kPage]));
  for (int page = 0; page < kPages; ++page) {
    ASSERT_TRUE(present(static_cast<char*>(map_) + page * kPage)) << "page " << page;
  }

  giveStartPagesBack();

  for (int page = 0; page < kPages; ++page) {
    EXPECT_EQ(present(static_cast<char*>(map_) + page * kPage), !mapping.letGo) << "page " << page;
  }
  // Read again, every page holds what it held: the file's bytes, or what was written.
  for (int page = 0; page < kPages; ++page) {
    EXPECT_EQ(bytes[page * kPage], before[page]) << "page " << page;
  }
  if (mapping.writeFirstPage) {
    EXPECT_EQ(bytes[0], 'W');
  }
}

// FileWrittenThenReadOnly ends with the same protection and flags as FileReadOnly, but its first
// page is a private copy the file does not have, and all four pages must stay.
INSTANTIATE_TEST_SUITE_P(
    Mappings, StartPagesTest,
    ::testing::Values(
        MappingCase{"FileReadOnly", PROT_READ, MAP_PRIVATE, false, false, true},
        MappingCase{"FileWrittenThenReadOnly", PROT_READ, MAP_PRIVATE, true, true, false},
        MappingCase{"FileWritable", PROT_READ | PROT_WRITE, MAP_PRIVATE, false, false, false},
        MappingCase{"FileShared", PROT_READ, MAP_SHARED, false, false, false},
        MappingCase{"MemoryWrittenThenReadOnly", PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, true, true,
                    false}),
    [](const ::testing::TestParamInfo<MappingCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kvz::platform
