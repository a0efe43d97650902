/*
 * Turns an aperture macro, given as statements plus call parameters, into one Shape. evalMacro
 * walks the statements in order, keeping a table of variables that definitions write and later
 * expressions read. For each primitive it evaluates the arguments to plain numbers and hands them
 * to macroPrimitive, which builds the geometry and reports whether it adds or removes ink. The
 * results are stacked in a composite in statement order, and that order matters because a clear
 * primitive cuts into what came before it. Malformed input ends in failWith with the Gerber error
 * code.
 */
#include "ApertureMacro.h"
#include "ApertureShapes.h"
#include "MacroExpression.h"
#include "ReadFailure.h"
#include "Text.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

namespace rastra {

namespace {

// Only a value that rounds to 1 gives dark; 0, 2 and everything else give clear.
bool exposure(double e) {
    // 1 on, 0 off; 2 ("reverse", from early revisions) reverses the dark default.
    const long v = roundCount(e);
    return v == 1;
}

} // namespace

// Overwrites s and dark with the geometry and polarity of one primitive. The factor u scales
// coordinates and sizes, but not counts or angles. Sizes go through fabs, so a negative width acts
// like a positive one. Rotation is applied after the shape has been placed, so it turns about the
// macro origin and moves an off-centre shape.
void macroPrimitive(int code, const std::vector<double>& a, double u, double tolMm, Shape& s, bool& dark) {
    // Must precede the indexing of a in each case, and relies on failWith not returning. Surplus
    // parameters are ignored.
    auto need = [&](std::size_t n) {
        if (a.size() < n)
            failWith(kGerberError, "macro primitive " + std::to_string(code) + " with too few parameters");
    };
    // The rotation is the last parameter and may be left out, which means 0 degrees.
    auto rot = [&](std::size_t idx) { return a.size() > idx ? a[idx] : 0.0; };
    switch (code) {
    case 1: { // circle: exposure, diameter, x, y[, rotation]
        need(4);
        dark = exposure(a[0]);
        s = Shape::circle(Pt{a[2] * u, a[3] * u}, std::fabs(a[1]) * u / 2);
        transform(s, Affine::rotationDeg(rot(4)), tolMm);
        return;
    }
    case 2:
    case 20: { // vector line: exposure, width, x1, y1, x2, y2, rotation
        need(6);
        dark = exposure(a[0]);
        const Pt p{a[2] * u, a[3] * u}, q{a[4] * u, a[5] * u};
        const double w = std::fabs(a[1]) * u;
        const double len = std::hypot(q.x - p.x, q.y - p.y);
        // A line without length has no direction, and the division by len below would fail, so it
        // becomes an empty shape.
        if (!(len > 0)) {
            s = Shape::convex({});
        } else {
            // n is the normal scaled to half the width. From (0,0) to (10,0) with w = 2 it is
            // (0,1), giving corners (0,1), (10,1), (10,-1) and (0,-1).
            const Pt n{-(q.y - p.y) / len * w / 2, (q.x - p.x) / len * w / 2};
            s = Shape::convex({p + n, q + n, q - n, p - n});
        }
        transform(s, Affine::rotationDeg(rot(6)), tolMm);
        return;
    }
    case 21: { // centre line: exposure, width, height, x, y, rotation
        need(5);
        dark = exposure(a[0]);
        s = rectShape(a[3] * u, a[4] * u, std::fabs(a[1]) * u, std::fabs(a[2]) * u);
        transform(s, Affine::rotationDeg(rot(5)), tolMm);
        return;
    }
    case 22: { // lower-left line (deprecated): exposure, width, height, x, y, rotation
        need(5);
        dark = exposure(a[0]);
        const double w = std::fabs(a[1]) * u, h = std::fabs(a[2]) * u;
        // rectShape takes the centre, so half the size is added: corner (1,2) with size 4 x 2
        // gives centre (3,3).
        s = rectShape(a[3] * u + w / 2, a[4] * u + h / 2, w, h);
        transform(s, Affine::rotationDeg(rot(5)), tolMm);
        return;
    }
    case 4: { // outline: exposure, n, x0, y0, ..., xn, yn, rotation
        need(2);
        dark = exposure(a[0]);
        const long n = roundCount(a[1]);
        if (n < 1 || n > 1000000)
            failWith(kGerberError, "outline primitive with a bad vertex count");
        // n does not count the start point, so n + 1 pairs follow. With n = 3 the pairs fill a[2]
        // to a[9] and the optional rotation is a[10]. The range check above must come first, since
        // a negative n would wrap in the cast.
        need(2 + 2 * static_cast<std::size_t>(n + 1));
        std::vector<Pt> pts;
        pts.reserve(static_cast<std::size_t>(n) + 1);
        for (long k = 0; k <= n; ++k)
            pts.push_back(Pt{a[2 + 2 * k] * u, a[3 + 2 * k] * u});
        // A closing point that repeats the start is dropped; an outline that does not close
        // exactly keeps all its points.
        if (pts.size() > 1 && pts.front() == pts.back())
            pts.pop_back();
        // Counted before pts is moved from.
        const auto cnt = static_cast<std::uint32_t>(pts.size());
        s = Shape::polygon(std::move(pts), {cnt});
        transform(s, Affine::rotationDeg(rot(4 + 2 * static_cast<std::size_t>(n))), tolMm);
        return;
    }
    case 5: { // polygon: exposure, vertices, x, y, diameter, rotation
        need(5);
        dark = exposure(a[0]);
        const long n = roundCount(a[1]);
        if (n < 3 || n > 1000)
            failWith(kGerberError, "polygon primitive with a bad vertex count");
        s = Shape::convex(
            regularPolygon(Pt{a[2] * u, a[3] * u}, std::fabs(a[4]) * u, static_cast<int>(n), 0.0));
        transform(s, Affine::rotationDeg(rot(5)), tolMm);
        return;
    }
    case 6: { // moire (deprecated): x, y, outer diameter, ring thickness, gap, rings, cross thickness,
              // cross length, rotation
        need(8);
        dark = true;
        const Pt c{a[0] * u, a[1] * u};
        const double od = std::fabs(a[2]) * u, th = std::fabs(a[3]) * u, gap = std::fabs(a[4]) * u;
        const long rings = roundCount(a[5]);
        const double ct = std::fabs(a[6]) * u, cl = std::fabs(a[7]) * u;
        if (rings < 0 || rings > 10000)
            failWith(kGerberError, "moire primitive with a bad ring count");
        s = Shape::composite();
        double d = od;
        // Each ring is a dark disc with a smaller clear disc on top. With outer diameter 10,
        // thickness 1 and gap 1, the discs are 10 less 8, 6 less 4, then a full disc of 2, and the
        // loop stops at -2.
        for (long k = 0; k < rings && d > 0; ++k) {
            s.addKid(Shape::circle(c, d / 2), true);
            const double inner = d - 2 * th;
            if (inner > 0)
                s.addKid(Shape::circle(c, inner / 2), false);
            d -= 2 * (th + gap);
        }
        // The cross comes after the rings so that their clear discs do not cut it.
        s.addKid(rectShape(c.x, c.y, cl, ct), true);
        s.addKid(rectShape(c.x, c.y, ct, cl), true);
        transform(s, Affine::rotationDeg(rot(8)), tolMm);
        return;
    }
    case 7: { // thermal: x, y, outer diameter, inner diameter, gap, rotation
        need(5);
        dark = true;
        const Pt c{a[0] * u, a[1] * u};
        const double od = std::fabs(a[2]) * u, id = std::fabs(a[3]) * u, gap = std::fabs(a[4]) * u;
        s = Shape::composite();
        s.addKid(Shape::circle(c, od / 2), true);
        if (id > 0)
            s.addKid(Shape::circle(c, id / 2), false);
        if (gap > 0) {
            // The clear bars are longer than the disc is wide, so they cut right through the ring
            // on both sides of the centre, leaving four segments.
            s.addKid(rectShape(c.x, c.y, 2 * od + 1, gap), false);
            s.addKid(rectShape(c.x, c.y, gap, 2 * od + 1), false);
        }
        transform(s, Affine::rotationDeg(rot(5)), tolMm);
        return;
    }
    default:
        failWith(kGerberError, "unknown macro primitive " + std::to_string(code));
    }
}

// Variables stay in the macro's own units; scaling by u happens only in macroPrimitive. A macro
// without any dark primitive yields an empty composite.
Shape evalMacro(const std::vector<std::string>& stmts, const std::vector<double>& params, double u,
                double tolMm, const std::function<void(const Shape&)>& onPrimitive) {
    // Slot 0 is padding so that $1 is vars[1]: parameters {2, 0.5} give {0, 2, 0.5}.
    std::vector<double> vars(params.size() + 1, 0.0);
    for (std::size_t i = 0; i < params.size(); ++i)
        vars[i + 1] = params[i];
    Shape out = Shape::composite();
    for (const std::string& st : stmts) {
        if (st.empty())
            continue;
        if (st[0] == '$') {
            const std::size_t eq = st.find('=');
            if (eq == std::string::npos)
                failWith(kGerberError, "bad macro variable definition '" + st + "'");
            const std::string lhs = stripSpaces(st.substr(1, eq - 1));
            // Five digits at most keep stoi from overflowing and limit the table to 100000
            // entries.
            if (lhs.empty() || lhs.size() > 5 || !std::all_of(lhs.begin(), lhs.end(), isDigit))
                failWith(kGerberError, "bad macro variable '" + st + "'");
            const std::size_t idx = static_cast<std::size_t>(std::stoi(lhs));
            double v = 0;
            if (!evalMacroExpression(st.substr(eq + 1), vars, v))
                failWith(kGerberError, "bad macro expression '" + st + "'");
            // Skipped variables in between become 0.
            if (vars.size() <= idx)
                vars.resize(idx + 1, 0.0);
            vars[idx] = v;
            continue;
        }
        // Primitive code, then comma-separated expressions.
        std::size_t i = 0;
        int code = 0;
        // Reads at most four digits; a fifth stays in rest and fails the comma check below, unless
        // the code so far is 0.
        while (i < st.size() && isDigit(st[i]) && i < 4)
            code = code * 10 + (st[i++] - '0');
        if (i == 0)
            failWith(kGerberError, "bad macro primitive '" + st + "'");
        if (code == 0)
            continue; // comment
        std::vector<double> a;
        std::string_view rest = std::string_view(st).substr(i);
        while (!rest.empty() && isSpace(rest.front()))
            rest.remove_prefix(1);
        if (!rest.empty()) {
            if (rest.front() != ',')
                failWith(kGerberError, "bad macro primitive '" + st + "'");
            rest.remove_prefix(1);
            for (;;) {
                const std::size_t comma = rest.find(',');
                double v = 0;
                if (!evalMacroExpression(rest.substr(0, comma), vars, v))
                    failWith(kGerberError, "bad macro expression in '" + st + "'");
                a.push_back(v);
                if (comma == std::string_view::npos)
                    break;
                rest.remove_prefix(comma + 1);
            }
        }
        Shape prim;
        bool dark = true;
        macroPrimitive(code, a, u, tolMm, prim, dark);
        // Called before prim is moved into the composite, and also for clear primitives, including
        // those dropped just below.
        if (onPrimitive)
            onPrimitive(prim);
        if (!dark && out.kids.empty())
            continue; // nothing to take away yet
        out.addKid(std::move(prim), dark);
    }
    // A lone dark primitive is returned as itself, without the composite around it.
    if (out.kids.size() == 1 && out.kidDark[0])
        return std::move(out.kids[0]);
    return out;
}

} // namespace rastra
