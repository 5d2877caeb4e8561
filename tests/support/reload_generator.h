#pragma once

#include "core/orm_reload.h"

#include <cstddef>
#include <cstdint>

namespace cartwell::test {

// Realistic reloads: a few dozen calibers, powders and bullets, free-text notes of varied length,
// time stamps over several years. The same seed gives the same records.
TOrmReloadObjArray GenerateReloads(std::size_t count, std::uint32_t seed = 1);

} // namespace cartwell::test
