// The register set GDB is told about: the M-profile core registers and the M-profile system
// registers an ARMv6-M core has (no BASEPRI or FAULTMASK), in target-description XML.
#pragma once

#include <string>

namespace mulcon::gdb {

// The document served as `target.xml` through qXfer:features:read.
const std::string& targetDescriptionXml();

} // namespace mulcon::gdb
