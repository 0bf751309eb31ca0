#include "vz-records/group_events.h"

#include <cmath>

double vz::json::Codec<vz::records::group::Rate>::to_repr(const vz::records::group::Rate& r) {
    return std::isfinite(r.value) ? r.value : 1.0;
}
