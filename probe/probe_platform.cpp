/*
 * Bundles pointers to the system services; copies of the bundle share those services.
 */
#include "probe/probe_platform.h"

namespace kvz::probe {

ProbePlatform ProbePlatform::system() {
  return ProbePlatform{&platform::systemSocketLibrary(), &platform::systemModuleLoader(),
                       &platform::systemNameLookup()};
}

}  // namespace kvz::probe
