#include "guest_error.h"

#include <cstdio>

namespace mulcon::model {

const char* guestErrorKindName(GuestErrorKind kind)
{
    switch (kind) {
    case GuestErrorKind::UnmodelledRegister:
        return "unmodelled register";
    case GuestErrorKind::WrongWidth:
        return "wrong access width";
    case GuestErrorKind::BitsOfNoField:
        return "write to bits of no field";
    case GuestErrorKind::BfiTooWide:
        return "BFI data wider than its field";
    case GuestErrorKind::Behaviour:
        return "misuse";
    }
    return "?";
}

std::string GuestError::text() const
{
    std::string where = instance;
    if (!reg.empty()) {
        where += "." + reg;
    }
    char tail[80];
    std::snprintf(tail, sizeof tail, " (0x%08X = 0x%X, PC 0x%X)", address, value, pc);
    return where + ": " + detail + tail;
}

} // namespace mulcon::model
