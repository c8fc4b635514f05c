#pragma once

#include "platform/module_loader.h"
#include "platform/name_lookup.h"
#include "platform/socket_library.h"

namespace kvz::probe {

// The platform services the echo probe uses. Every member refers to a service that outlives
// the engines and components made with it; system() gives the real Linux ones.
struct ProbePlatform {
  platform::SocketLibrary* sockets = nullptr;
  platform::ModuleLoader* modules = nullptr;
  platform::NameLookup* lookups = nullptr;

  static ProbePlatform system();
};

}  // namespace kvz::probe
