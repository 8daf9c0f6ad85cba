#pragma once
// Suggestions for misspelt names.
#include <string>
#include <vector>

namespace retrace {

// "; did you mean 'x'?" when one of `known` is close enough to `name` to be
// what was meant (letter case aside), else "".
std::string did_you_mean(const std::string& name, const std::vector<std::string>& known);

}  // namespace retrace
