/*
 * Keeps a registry of modules by lower-case name, each with a handle, a table of callables and a
 * load count. A module must be added before it can be loaded, and its entry points resolve only
 * while its count is above zero. One mutex guards the registry, and failures set the calling
 * thread's last error code.
 */
#include "platform/module_loader.h"

#include "platform/ascii_case.h"
#include "platform/last_error.h"
#include "platform/platform_errors.h"

namespace kvz::platform {

void BuiltInModuleLoader::addModule(const std::string& name, ModuleExports exports) {
  std::lock_guard lock(mutex_);
  Module& module = modules_[lowerCase(name)];
  // Adding a name again replaces its exports but keeps its handle and load count, so handles
  // already given out stay valid.
  if (module.handle == 0) module.handle = nextHandle_++;
  module.exports = std::move(exports);
}

ModuleHandle BuiltInModuleLoader::LoadLibraryA(const std::string& name) {
  std::lock_guard lock(mutex_);
  auto found = modules_.find(lowerCase(name));
  if (found == modules_.end()) {
    SetLastError(kErrorModNotFound);
    return 0;
  }
  // Repeated loads return the same handle, and each needs its own FreeLibrary.
  ++found->second.loads;
  return found->second.handle;
}

EntryPoint BuiltInModuleLoader::GetProcAddress(ModuleHandle module, const std::string& name) {
  std::lock_guard lock(mutex_);
  for (const auto& [key, entry] : modules_) {
    if (entry.handle != module || entry.loads <= 0) continue;
    auto proc = entry.exports.find(name);  // entry-point names are case-sensitive
    // Handles are unique, so no later module can match; the error below is set.
    if (proc == entry.exports.end()) break;
    return proc->second;
  }
  SetLastError(module == 0 ? kErrorInvalidHandle : kErrorProcNotFound);
  return {};
}

bool BuiltInModuleLoader::FreeLibrary(ModuleHandle module) {
  std::lock_guard lock(mutex_);
  for (auto& [key, entry] : modules_) {
    if (entry.handle == module && entry.loads > 0) {
      // At zero the module stays registered, so a later load gives the same handle again.
      --entry.loads;
      return true;
    }
  }
  SetLastError(kErrorInvalidHandle);
  return false;
}

int BuiltInModuleLoader::loadCount(const std::string& name) const {
  std::lock_guard lock(mutex_);
  auto found = modules_.find(lowerCase(name));
  return found == modules_.end() ? 0 : found->second.loads;
}

ModuleExports icmpModuleExports(IcmpService& service) {
  ModuleExports exports;
  // The callables hold a reference, so the service must outlive these exports and every entry
  // point copied from them.
  exports["IcmpCreateFile"] = IcmpCreateFileProc([&service] { return service.IcmpCreateFile(); });
  exports["IcmpCloseHandle"] = IcmpCloseHandleProc(
      [&service](IcmpHandle handle) { return service.IcmpCloseHandle(handle); });
  exports["IcmpSendEcho"] =
      IcmpSendEchoProc([&service](IcmpHandle handle, std::uint32_t destination, const void* data,
                                  std::uint16_t size, const IpOptionInformation* options,
                                  void* reply, std::uint32_t replySize, std::uint32_t timeout) {
        return service.IcmpSendEcho(handle, destination, data, size, options, reply, replySize,
                                    timeout);
      });
  return exports;
}

ModuleLoader& systemModuleLoader() {
  static BuiltInModuleLoader* loader = [] {
    auto* built = new BuiltInModuleLoader;  // lives for the whole run
    built->addModule("icmp.dll", icmpModuleExports(systemIcmpService()));
    return built;
  }();
  return *loader;
}

}  // namespace kvz::platform
