#pragma once
// Arithmetic of aperture macros: numbers, $n variables, unary signs, + - x / and parentheses.
#include <string_view>
#include <vector>

namespace rastra {

// Evaluates an aperture macro arithmetic expression ("$1x0.75+(2-$2)/3"); exposed for tests.
// Returns false on a syntax error; `vars` holds $1, $2, ... at index 1, 2, ...
bool evalMacroExpression(std::string_view expr, const std::vector<double>& vars, double& value);

} // namespace rastra
