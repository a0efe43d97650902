/*
 * Evaluates arithmetic by recursive descent straight over the text, computing each value as it
 * reads and building no tree. The levels expr, term and factor call downwards, so x and / bind
 * tighter than + and -, and a parenthesis leads from factor back to expr. They share one view of
 * the text and consume it from the front; on failure that view stays where it stopped.
 */
#include "MacroExpression.h"
#include "Text.h"

#include <cmath>

namespace rastra {

namespace {

class ExprParser {
public:
    ExprParser(std::string_view s, const std::vector<double>& vars) : s_(s), vars_(vars) {}

    bool parse(double& v) {
        // Success needs the whole text used up, so "1 2" fails, and a finite result, so "1/0"
        // fails here rather than at the division.
        if (!expr(v, 0))
            return false;
        skip();
        return s_.empty() && std::isfinite(v);
    }

private:
    void skip() {
        while (!s_.empty() && isSpace(s_.front()))
            s_.remove_prefix(1);
    }
    bool expr(double& v, int depth) {
        // The depth limit bounds recursion through nested parentheses and chains of signs, which
        // could otherwise exhaust the stack.
        if (depth > 64 || !term(v, depth))
            return false;
        for (;;) {
            skip();
            if (s_.empty() || (s_.front() != '+' && s_.front() != '-'))
                return true;
            const char op = s_.front();
            s_.remove_prefix(1);
            double r = 0;
            if (!term(r, depth))
                return false;
            v = op == '+' ? v + r : v - r;
        }
    }
    bool term(double& v, int depth) {
        if (!factor(v, depth))
            return false;
        for (;;) {
            skip();
            if (s_.empty() || (s_.front() != 'x' && s_.front() != 'X' && s_.front() != '/'))
                return true;
            const char op = s_.front();
            s_.remove_prefix(1);
            double r = 0;
            if (!factor(r, depth))
                return false;
            // Operators of one level apply left to right: "8/2x4" gives 16.
            v = op == '/' ? v / r : v * r;
        }
    }
    bool factor(double& v, int depth) {
        skip();
        if (s_.empty() || depth > 64)
            return false;
        const char c = s_.front();
        if (c == '+' || c == '-') {
            s_.remove_prefix(1);
            if (!factor(v, depth + 1))
                return false;
            if (c == '-')
                v = -v;
            return true;
        }
        if (c == '(') {
            s_.remove_prefix(1);
            if (!expr(v, depth + 1))
                return false;
            skip();
            if (s_.empty() || s_.front() != ')')
                return false;
            s_.remove_prefix(1);
            return true;
        }
        if (c == '$') {
            s_.remove_prefix(1);
            std::size_t n = 0, i = 0;
            // At most six digits are read; a seventh stays in the text and makes the parse fail.
            while (i < s_.size() && isDigit(s_[i]) && i < 6)
                n = n * 10 + static_cast<std::size_t>(s_[i++] - '0');
            if (i == 0)
                return false;
            s_.remove_prefix(i);
            // A variable beyond the end of the list counts as 0.
            v = n < vars_.size() ? vars_[n] : 0.0;
            return true;
        }
        if (isDigit(c) || c == '.')
            return takeNumber(s_, v);
        return false;
    }

    std::string_view s_;
    const std::vector<double>& vars_;
};

} // namespace

bool evalMacroExpression(std::string_view expr, const std::vector<double>& vars, double& value) {
    ExprParser p(expr, vars);
    return p.parse(value);
}

} // namespace rastra
