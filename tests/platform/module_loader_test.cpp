/*
 * Exercises a loader that serves registered modules through the names and calling pattern of the
 * Windows loader. A stub service is turned into exports and added under a module name; the tests
 * then load it, fetch entry points through the handle and call them to see that they reach the
 * stub. A handle is usable only while loads outnumber frees, and the reason for a failure is read
 * from the last error. The closing test asks the process-wide loader for its own built-in module.
 */
#include "platform/module_loader.h"

#include <gtest/gtest.h>

#include "platform/last_error.h"
#include "platform/platform_errors.h"

namespace kvz::platform {
namespace {

// Stands in for the echo service: 77 is the one handle it issues and accepts, and the destination
// is recorded to show that a call made through an entry point arrived with its argument.
class CountingIcmp final : public IcmpService {
 public:
  IcmpHandle IcmpCreateFile() override { return 77; }
  bool IcmpCloseHandle(IcmpHandle handle) override { return handle == 77; }
  std::uint32_t IcmpSendEcho(IcmpHandle, std::uint32_t destination, const void*, std::uint16_t,
                             const IpOptionInformation*, void*, std::uint32_t,
                             std::uint32_t) override {
    lastDestination = destination;
    return 1;
  }
  std::uint32_t lastDestination = 0;
};

// Both loads share one handle and one count, so it takes two frees to reach zero; a third has
// nothing to release and fails.
TEST(BuiltInModules, LoadsByNameWithoutRegardToCaseAndCountsLoads) {
  CountingIcmp icmp;
  BuiltInModuleLoader loader;
  loader.addModule("icmp.dll", icmpModuleExports(icmp));
  const ModuleHandle first = loader.LoadLibraryA("icmp.dll");
  const ModuleHandle second = loader.LoadLibraryA("ICMP.DLL");
  EXPECT_NE(first, 0u);
  EXPECT_EQ(first, second);
  EXPECT_EQ(loader.loadCount("icmp.dll"), 2);
  EXPECT_TRUE(loader.FreeLibrary(first));
  EXPECT_TRUE(loader.FreeLibrary(second));
  EXPECT_EQ(loader.loadCount("icmp.dll"), 0);
  EXPECT_FALSE(loader.FreeLibrary(first));
  EXPECT_EQ(GetLastError(), kErrorInvalidHandle);
}

TEST(BuiltInModules, UnknownModuleIsNotFound) {
  BuiltInModuleLoader loader;
  EXPECT_EQ(loader.LoadLibraryA("wsock32.dll"), 0u);
  EXPECT_EQ(GetLastError(), kErrorModNotFound);
}

// GetProcAddress returns a variant, so get_if checks the held alternative before std::get, which
// would throw on a mismatch. Function names keep their case, unlike module names, and a miss is
// the monostate alternative.
TEST(BuiltInModules, EntryPointsAreFoundByExactNameAndCallTheService) {
  CountingIcmp icmp;
  BuiltInModuleLoader loader;
  loader.addModule("icmp.dll", icmpModuleExports(icmp));
  const ModuleHandle module = loader.LoadLibraryA("icmp.dll");
  const EntryPoint create = loader.GetProcAddress(module, "IcmpCreateFile");
  ASSERT_NE(std::get_if<IcmpCreateFileProc>(&create), nullptr);
  EXPECT_EQ(std::get<IcmpCreateFileProc>(create)(), 77);
  const EntryPoint send = loader.GetProcAddress(module, "IcmpSendEcho");
  ASSERT_NE(std::get_if<IcmpSendEchoProc>(&send), nullptr);
  EXPECT_EQ(std::get<IcmpSendEchoProc>(send)(77, 0x0100007F, nullptr, 0, nullptr, nullptr, 0, 0),
            1u);
  EXPECT_EQ(icmp.lastDestination, 0x0100007Fu);
  const EntryPoint close = loader.GetProcAddress(module, "IcmpCloseHandle");
  ASSERT_NE(std::get_if<IcmpCloseHandleProc>(&close), nullptr);

  const EntryPoint wrongCase = loader.GetProcAddress(module, "icmpcreatefile");
  EXPECT_TRUE(std::holds_alternative<std::monostate>(wrongCase));
  EXPECT_EQ(GetLastError(), kErrorProcNotFound);
}

// The single load is undone, so the old handle must no longer resolve even a name the module does
// export.
TEST(BuiltInModules, NoEntryPointsOnceTheModuleIsFreed) {
  CountingIcmp icmp;
  BuiltInModuleLoader loader;
  loader.addModule("icmp.dll", icmpModuleExports(icmp));
  const ModuleHandle module = loader.LoadLibraryA("icmp.dll");
  loader.FreeLibrary(module);
  EXPECT_TRUE(
      std::holds_alternative<std::monostate>(loader.GetProcAddress(module, "IcmpSendEcho")));
}

TEST(SystemModules, IcmpDllIsBuiltIn) {
  ModuleLoader& loader = systemModuleLoader();
  const ModuleHandle module = loader.LoadLibraryA("icmp.dll");
  ASSERT_NE(module, 0u);
  for (const char* name : {"IcmpCreateFile", "IcmpCloseHandle", "IcmpSendEcho"}) {
    EXPECT_FALSE(std::holds_alternative<std::monostate>(loader.GetProcAddress(module, name)))
        << name;
  }
  EXPECT_TRUE(loader.FreeLibrary(module));
}

}  // namespace
}  // namespace kvz::platform
