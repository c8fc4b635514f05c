#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <variant>

#include "platform/icmp_service.h"

namespace kvz::platform {

// A loaded module; 0 means "not loaded".
using ModuleHandle = std::uintptr_t;

// The entry points a module can export, typed (a bare address could not carry the service
// object behind it). A missing entry point is the monostate.
using IcmpCreateFileProc = std::function<IcmpHandle()>;
using IcmpCloseHandleProc = std::function<bool(IcmpHandle)>;
using IcmpSendEchoProc =
    std::function<std::uint32_t(IcmpHandle, std::uint32_t, const void*, std::uint16_t,
                                const IpOptionInformation*, void*, std::uint32_t, std::uint32_t)>;
using EntryPoint =
    std::variant<std::monostate, IcmpCreateFileProc, IcmpCloseHandleProc, IcmpSendEchoProc>;
using ModuleExports = std::map<std::string, EntryPoint>;

// The system's module loader: load by name, look entry points up by name, unload.
class ModuleLoader {
 public:
  virtual ~ModuleLoader() = default;
  // A handle, or 0 with the reason in GetLastError.
  virtual ModuleHandle LoadLibraryA(const std::string& name) = 0;
  // The entry point, or the monostate (GetLastError: not found).
  virtual EntryPoint GetProcAddress(ModuleHandle module, const std::string& name) = 0;
  virtual bool FreeLibrary(ModuleHandle module) = 0;
};

// On Linux the modules the program loads are built in: a registry of names (compared without
// regard to case, like the system they come from) and their exports. Loads are counted.
class BuiltInModuleLoader : public ModuleLoader {
 public:
  void addModule(const std::string& name, ModuleExports exports);
  ModuleHandle LoadLibraryA(const std::string& name) override;
  EntryPoint GetProcAddress(ModuleHandle module, const std::string& name) override;
  bool FreeLibrary(ModuleHandle module) override;
  // How many loads of the module are not yet freed.
  int loadCount(const std::string& name) const;

 private:
  struct Module {
    ModuleHandle handle = 0;
    ModuleExports exports;
    int loads = 0;
  };
  mutable std::mutex mutex_;
  std::map<std::string, Module> modules_;  // by lower-case name
  ModuleHandle nextHandle_ = 0x10000;
};

// The exports of "icmp.dll" bound to a service.
ModuleExports icmpModuleExports(IcmpService& service);

// The real loader, where "icmp.dll" is the real ICMP service.
ModuleLoader& systemModuleLoader();

}  // namespace kvz::platform
