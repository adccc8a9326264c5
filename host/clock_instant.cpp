/*
 * Reckons midnight of the build date through CivilSeconds, with no zone offset.
 */
#include "host/clock_instant.h"

#include "host/build_date.h"
#include "host/civil_time.h"

namespace tamrel {

std::int64_t BuildFloor() { return CivilSeconds({kBuildYear, kBuildMonth, kBuildDay}, {0, 0, 0}); }

}  // namespace tamrel
