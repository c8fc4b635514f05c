#include "platform/start_pages.h"

#include <elf.h>
#include <link.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace kvz::platform {
namespace {

// An object whose code the dynamic linker had to write into (text relocations) keeps private
// copies of those pages: dropping them would lose the relocations, so it is left whole.
bool hasTextRelocations(const dl_phdr_info& object) {
  for (int i = 0; i < object.dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = object.dlpi_phdr[i];
    if (header.p_type != PT_DYNAMIC) continue;
    const auto* entry = reinterpret_cast<const ElfW(Dyn)*>(object.dlpi_addr + header.p_vaddr);
    for (; entry->d_tag != DT_NULL; ++entry) {
      if (entry->d_tag == DT_TEXTREL) return true;
      if (entry->d_tag == DT_FLAGS && (entry->d_un.d_val & DF_TEXTREL) != 0) return true;
    }
  }
  return false;
}

bool overlaps(std::uintptr_t begin, std::uintptr_t end, std::uintptr_t otherBegin,
              std::uintptr_t otherEnd) {
  return begin < otherEnd && otherBegin < end;
}

int releaseObject(dl_phdr_info* object, std::size_t, void* data) {
  auto& released = *static_cast<ReleasedPages*>(data);
  // The kernel's own page of code for system calls is no file.
  if (object->dlpi_addr == getauxval(AT_SYSINFO_EHDR) && object->dlpi_addr != 0) return 0;
  if (hasTextRelocations(*object)) return 0;
  const auto page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
  std::uintptr_t relroBegin = 0;
  std::uintptr_t relroEnd = 0;
  for (int i = 0; i < object->dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = object->dlpi_phdr[i];
    if (header.p_type != PT_GNU_RELRO) continue;
    relroBegin = object->dlpi_addr + header.p_vaddr;
    relroEnd = relroBegin + header.p_memsz;
  }
  bool any = false;
  for (int i = 0; i < object->dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = object->dlpi_phdr[i];
    if (header.p_type != PT_LOAD || (header.p_flags & PF_W) != 0) continue;
    // Whole pages of the segment's file bytes only: a page shared with a neighbour or holding
    // the zeroed tail is left.
    const std::uintptr_t begin = (object->dlpi_addr + header.p_vaddr + page - 1) & ~(page - 1);
    const std::uintptr_t end = (object->dlpi_addr + header.p_vaddr + header.p_filesz) & ~(page - 1);
    if (end <= begin || overlaps(begin, end, relroBegin, relroEnd)) continue;
    if (::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED) != 0) continue;
    released.bytes += end - begin;
    any = true;
  }
  if (any) ++released.objects;
  return 0;
}

}  // namespace

ReleasedPages releaseStartPages() {
  ReleasedPages released;
  // dl_iterate_phdr holds the dynamic linker's lock: no object is added or removed while its
  // segments are advised.
  ::dl_iterate_phdr(&releaseObject, &released);
  return released;
}

}  // namespace kvz::platform
