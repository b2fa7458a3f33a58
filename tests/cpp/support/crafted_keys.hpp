// Rule keys crafted to collide, as someone who writes rules against a known hash would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace morvex::test_support {

// `count` distinct keys of sixteen ASCII bytes (no separator among them) that
// all share one value of the standard library's std::hash<std::string_view>,
// which is unkeyed: the same in every process. Built from libstdc++'s hash,
// a MurmurHash2 variant, by solving for each key's second word; empty when the
// standard library hashes otherwise, as checked on the keys themselves.
std::vector<std::string> keys_sharing_std_hash(std::size_t count);

// `count` distinct keys of sixteen ASCII bytes (no separator among them) for
// which `wanted` holds, found by trying keys in turn; `wanted` should hold
// for a fair share of them.
std::vector<std::string> keys_where(std::size_t count,
                                    const std::function<bool(std::string_view)>& wanted);

}  // namespace morvex::test_support
