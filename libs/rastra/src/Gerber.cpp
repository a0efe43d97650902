/*
 * Reads Gerber text in one pass and fills an Artwork with shapes in pixels. The text is cut into
 * word blocks ended by '*' and extended commands enclosed in '%'; both change the graphics state
 * kept in the reader, and the draw, move and flash operations combine that state with the selected
 * aperture. Geometry is computed in millimetres. A finished shape goes to emit, which stores it in
 * the innermost open block aperture or, when none is open, maps it to pixels and adds it to the
 * artwork. Order matters throughout: a command affects what follows it, and the closing step at
 * the end of the input completes regions, repeats and blocks still open.
 */
#include "Gerber.h"
#include "ApertureMacro.h"
#include "ApertureShapes.h"
#include "NumberScan.h"
#include "ReadFailure.h"
#include "Text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>

namespace rastra {

namespace {

// Syntax and range errors use the default code; callers that hit a resource limit pass
// kMemoryLimit instead.
[[noreturn]] void fail(std::string msg, int code = kGerberError) {
    failWith(code, std::move(msg));
}

// ---------------------------------------------------------------------------------------------------

struct Format {
    int xi = 2, xd = 4, yi = 2, yd = 4;
    bool trailingOmitted = false;
    // Set by FS, but G90 and G91 can change it later without touching the digit counts.
    bool incremental = false;
};

enum class Interp { Linear, CW, CCW };

// Holds references to the options and the artwork and a view of the text, so all three must
// outlive it. The line counter, graphics state and held objects carry on from block to block, so
// one reader serves one run.
class GerberReader {
public:
    GerberReader(std::string_view text, const ReadOptions& opt, Artwork& art)
        : text_(text), opt_(opt), art_(art) {
        // The y factor is negative because Gerber y grows upwards while image rows grow downwards.
        // At 10 pixels per mm and unit scales, the point (1, 2) mm maps to (10, -20).
        pixelMap_ = Affine::scaling(opt.pixelsPerMm * opt.scaleX, -opt.pixelsPerMm * opt.scaleY);
        // Divides by the larger scale so that the pixel tolerance also holds along the finer axis.
        // With 10 pixels per mm and scales 1 and 2, a tolerance of 0.2 pixel becomes 0.2 / 20 =
        // 0.01 mm.
        tolMm_ = opt.tolerancePx / (opt.pixelsPerMm * std::max(opt.scaleX, opt.scaleY));
        // Needed even when no image parameter ever appears, since emit and the stroke frame read
        // the map and pixel sizes computed here.
        updateMap();
    }

    void run() {
        std::size_t pos = 0;
        const std::size_t n = text_.size();
        // Skips a UTF-8 byte order mark, which would otherwise be taken for the start of a word
        // block.
        if (n >= 3 && static_cast<unsigned char>(text_[0]) == 0xEF &&
            static_cast<unsigned char>(text_[1]) == 0xBB && static_cast<unsigned char>(text_[2]) == 0xBF)
            pos = 3;
        // The whole text is scanned before any command runs, so binary input fails before it can
        // add anything to the artwork. Bytes from 0x80 up are let through, as comments and names
        // may hold them.
        for (std::size_t i = pos; i < n; ++i) {
            const auto c = static_cast<unsigned char>(text_[i]);
            if ((c < 0x20 && !isSpace(static_cast<char>(c))) || c == 0x7F) {
                // The main loop has not counted any lines yet, so the line of the offending byte
                // is worked out here for the error report.
                line_ = 1 + static_cast<int>(
                                std::count(text_.begin(), text_.begin() + static_cast<long>(i), '\n'));
                fail("binary data in the file");
            }
        }
        while (pos < n && !stopped_) {
            const char c = text_[pos];
            if (isSpace(c)) {
                if (c == '\n')
                    ++line_;
                ++pos;
                continue;
            }
            if (c == '%') {
                const std::size_t end = text_.find('%', pos + 1);
                if (end == std::string_view::npos)
                    fail("extended command without its closing %");
                const std::string_view body = text_.substr(pos + 1, end - pos - 1);
                extended(body);
                // Lines inside the body are counted only after it has run, so an error in a long
                // command is reported at the line where the command starts. Word blocks follow the
                // same order.
                line_ += static_cast<int>(std::count(body.begin(), body.end(), '\n'));
                pos = end + 1;
                continue;
            }
            // The last block may lack its '*'. It then runs to the end of the text, and the
            // position moves past n, which ends the loop.
            std::size_t end = text_.find('*', pos);
            const bool last = end == std::string_view::npos;
            if (last)
                end = n;
            std::string_view block = text_.substr(pos, end - pos);
            // A stray '%' inside a word block means the block was never terminated; a comment may hold one.
            const bool comment =
                block.size() >= 3 && block[0] == 'G' &&
                ((block[1] == '0' && block[2] == '4') || (block[1] == '4' && !isDigit(block[2])));
            const std::size_t pct = comment ? std::string_view::npos : block.find('%');
            if (pct != std::string_view::npos) {
                block = block.substr(0, pct);
                // Steps back by one so that the next position lands on the '%' itself. For
                // "X1Y1D01%LPD*%" at position 0, pct is 7, end becomes 6 and reading resumes at 7
                // with the extended command. pct cannot be 0, since a leading '%' was handled
                // above.
                end = pos + pct - 1;
            }
            wordBlock(block);
            line_ += static_cast<int>(std::count(block.begin(), block.end(), '\n'));
            pos = end + 1;
        }
        // Also runs after a stop code, so contours and repeats left open before it are still
        // completed.
        finish();
    }

    // Where the current block or command began, or the line of the bad byte after the binary
    // check.
    int line() const { return line_; }
    bool stopped() const { return stopped_; }

private:
    // ------------------------------------------------------------------ extended commands
    void extended(std::string_view body) {
        // Splits the body at '*'. The loop runs once even for an empty body, so blocks.front()
        // exists, and the usual final '*' yields one empty piece that is skipped below.
        std::vector<std::string_view> blocks;
        std::size_t start = 0;
        while (start <= body.size()) {
            std::size_t star = body.find('*', start);
            if (star == std::string_view::npos)
                star = body.size();
            blocks.push_back(body.substr(start, star - start));
            start = star + 1;
        }
        // Leading line breaks and spaces before the command code are harmless.
        std::string first = stripSpaces(blocks.front());
        // A macro takes the whole body: the pieces after its name are its statements and must not
        // be run as commands of their own.
        if (first.size() >= 2 && first.compare(0, 2, "AM") == 0) {
            std::vector<std::string> stmts;
            for (std::size_t i = 1; i < blocks.size(); ++i) {
                std::string st = stripLineBreaks(blocks[i]);
                std::size_t a = 0;
                while (a < st.size() && isSpace(st[a]))
                    ++a;
                st.erase(0, a);
                if (!st.empty())
                    stmts.push_back(std::move(st));
            }
            const std::string name = first.substr(2);
            if (name.empty())
                fail("aperture macro without a name");
            // A repeated name replaces the macro for later AD commands only; apertures already
            // defined from it keep their evaluated shape.
            macros_[name] = std::move(stmts);
            ++understood_;
            return;
        }
        // One pair of '%' may hold several commands, so "MOMM*LPD*" sets the unit and then the
        // polarity.
        for (auto b : blocks) {
            // Attributes and names may hold spaces; everything else is read without them.
            std::string raw = stripLineBreaks(b);
            std::size_t a = 0;
            while (a < raw.size() && isSpace(raw[a]))
                ++a;
            raw.erase(0, a);
            if (raw.empty())
                continue;
            extendedCommand(raw);
        }
    }

    void extendedCommand(const std::string& raw) {
        const std::string s = stripSpaces(raw);
        if (s.size() < 2)
            fail("unknown extended command '" + raw + "'");
        const std::string code = s.substr(0, 2);
        // G0 and G4 are listed so that a G04 comment written between '%' signs is accepted.
        if (code == "TF" || code == "TA" || code == "TO" || code == "TD" || code == "IN" || code == "LN" ||
            code == "IJ" || code == "PF" || code == "KO" || code == "IO" || code == "G0" || code == "G4") {
            ++understood_;
            return; // attributes, names and unsupported deprecated cosmetics: no effect on the image
        }
        std::string_view arg = std::string_view(s).substr(2);
        // Counted before the dispatch and taken back in its last branch, so that finish can tell a
        // file with known commands from one without.
        ++understood_;
        if (code == "FS")
            formatSpec(arg);
        else if (code == "MO") {
            if (arg == "IN")
                inch_ = true;
            else if (arg == "MM")
                inch_ = false;
            else
                fail("bad MO command");
        } else if (code == "AD")
            apertureDefinition(arg);
        else if (code == "AB")
            blockAperture(arg);
        else if (code == "LP") {
            if (arg == "D")
                clear_ = false;
            else if (arg == "C")
                clear_ = true;
            else
                fail("bad LP command");
        } else if (code == "LM") {
            if (arg == "N")
                mirrorX_ = mirrorY_ = false;
            else if (arg == "X")
                mirrorX_ = true, mirrorY_ = false;
            else if (arg == "Y")
                mirrorX_ = false, mirrorY_ = true;
            else if (arg == "XY")
                mirrorX_ = mirrorY_ = true;
            else
                fail("bad LM command");
        } else if (code == "LR") {
            if (!parseNumber(arg, rotation_))
                fail("bad LR command");
        } else if (code == "LS") {
            // The scale must be positive because mirroring has its own command. Writing the test
            // as !(scale_ > 0) also rejects NaN.
            if (!parseNumber(arg, scale_) || !(scale_ > 0))
                fail("bad LS command");
        } else if (code == "SR")
            stepRepeat(arg);
        else if (code == "IP") {
            // Polarity here belongs to the artwork as a whole, unlike LP, which applies to the
            // objects that follow it.
            if (arg == "POS")
                art_.negative = false;
            else if (arg == "NEG")
                art_.negative = true;
            else
                fail("bad IP command");
        } else if (code == "MI") {
            // MI, OF and SF replace their parameter completely: an axis left out of the command
            // returns to no mirroring, offset 0 or factor 1 rather than keeping its earlier value.
            bool a = false, b = false;
            pairs(arg, "AB", [&](char k, double v) { (k == 'A' ? a : b) = v != 0; });
            imgMirrorA_ = a;
            imgMirrorB_ = b;
            // Objects already in the artwork were mapped when they were emitted, so a new image
            // parameter changes only later ones.
            updateMap();
        } else if (code == "OF") {
            double a = 0, b = 0;
            pairs(arg, "AB", [&](char k, double v) { (k == 'A' ? a : b) = v * unit(); });
            imgOffset_ = Pt{a, b};
            updateMap();
        } else if (code == "SF") {
            double a = 1, b = 1;
            pairs(arg, "AB", [&](char k, double v) { (k == 'A' ? a : b) = v; });
            // A zero factor would collapse the map to a line and leave no size for a pixel.
            // Negative factors are accepted and mirror the image.
            if (!(a != 0) || !(b != 0))
                fail("bad SF command");
            imgScale_ = Pt{a, b};
            updateMap();
        } else if (code == "AS") {
            if (arg == "AXBY")
                imgSwap_ = false;
            else if (arg == "AYBX")
                imgSwap_ = true;
            else
                fail("bad AS command");
            updateMap();
        } else if (code == "IR") {
            double r = 0;
            if (!parseNumber(arg, r))
                fail("bad IR command");
            imgRotation_ = r;
            updateMap();
        } else {
            --understood_; // unknown extended commands are skipped
        }
    }

    // Reads letter and number pairs such as "A1B0" and hands each to f. A letter outside keys
    // fails before f is called, which is why the callers may treat anything other than A as B.
    // When a letter is repeated, the last value wins.
    template <class F>
    void pairs(std::string_view arg, const char* keys, F&& f) {
        while (!arg.empty()) {
            const char k = arg.front();
            if (!std::strchr(keys, k))
                fail(std::string("bad parameter in '") + std::string(arg) + "'");
            arg.remove_prefix(1);
            double v = 0;
            if (!takeNumber(arg, v))
                fail("bad number");
            f(k, v);
        }
    }

    // Starts from the defaults, not from the previous FS, and replaces the current format only
    // after the whole command has parsed. "LAX24Y24" gives omitted leading zeros, absolute
    // coordinates and 2 integer plus 4 decimal digits on both axes.
    void formatSpec(std::string_view a) {
        Format f;
        bool sawX = false;
        while (!a.empty()) {
            const char c = a.front();
            a.remove_prefix(1);
            switch (c) {
            case 'L':
                f.trailingOmitted = false;
                break;
            case 'T':
                f.trailingOmitted = true;
                break;
            case 'D': // explicit decimal point (deprecated); numbers carry their point
                if (!a.empty() && isDigit(a.front()))
                    a.remove_prefix(1);
                break;
            case 'A':
                f.incremental = false;
                break;
            case 'I':
                f.incremental = true;
                break;
            // These letters carry a digit that has no bearing on how coordinates are read here, so
            // it is only stepped over.
            case 'N':
            case 'G':
            case 'M':
                if (!a.empty() && isDigit(a.front()))
                    a.remove_prefix(1);
                break;
            case 'X':
            case 'Y': {
                if (a.size() < 2 || !isDigit(a[0]) || !isDigit(a[1]))
                    fail("bad FS coordinate format");
                const int i = a[0] - '0', d = a[1] - '0';
                a.remove_prefix(2);
                // An integer of up to 15 decimal digits is exact in a double; a format with no
                // digits at all could describe no number.
                if (i + d > 15 || i + d == 0)
                    fail("FS coordinate format out of range");
                if (c == 'X') {
                    f.xi = i;
                    f.xd = d;
                    sawX = true;
                } else {
                    f.yi = i;
                    f.yd = d;
                }
                break;
            }
            default:
                fail("bad FS command");
            }
        }
        if (!sawX)
            fail("FS command without X format");
        fmt_ = f;
    }

    // Takes the text after "AD", for example "D10C,0.5X0.2": aperture 10, template C, parameters
    // 0.5 and 0.2. The shape is built in millimetres around the origin, and the position and the
    // LM, LR and LS settings are applied when it is used. Defining a number again replaces the
    // earlier aperture.
    void apertureDefinition(std::string_view a) {
        if (a.empty() || a.front() != 'D')
            fail("bad AD command");
        a.remove_prefix(1);
        int id = 0, nd = 0;
        // Nine digits at most, so that id cannot overflow an int. A tenth digit stays in the text
        // and becomes part of the template name.
        while (!a.empty() && isDigit(a.front()) && nd < 9) {
            id = id * 10 + (a.front() - '0');
            a.remove_prefix(1);
            ++nd;
        }
        if (nd == 0)
            fail("AD command without aperture number");
        const std::size_t comma = a.find(',');
        const std::string name(a.substr(0, comma));
        std::vector<double> p;
        if (comma != std::string_view::npos) {
            std::string_view rest = a.substr(comma + 1);
            while (true) {
                double v = 0;
                if (!takeNumber(rest, v) || !std::isfinite(v))
                    fail("bad aperture parameter");
                p.push_back(v);
                if (rest.empty())
                    break;
                if (rest.front() != 'X' && rest.front() != 'x')
                    fail("bad aperture parameter separator");
                rest.remove_prefix(1);
            }
        }
        if (name.empty())
            fail("AD command without template");
        Aperture ap;
        const double u = unit();
        // Checks the parameter count and signs before the branches index into p. P is exempt from
        // the sign test because its third parameter is a rotation and may be negative; its sizes
        // are checked in its own branch.
        auto need = [&](std::size_t lo, std::size_t hi) {
            if (p.size() < lo || p.size() > hi)
                fail("wrong parameter count for aperture " + name);
            for (double v : p)
                if (v < 0 && name != "P")
                    fail("negative aperture size");
        };
        // `at` is the index of the first hole parameter: one value gives a round hole, two a
        // rectangular one, and a missing or zero value none. "C,1X0.4" in millimetres becomes a
        // disc of radius 0.5 with a disc of radius 0.2 removed. The composite cuts the hole out of
        // the aperture alone, so artwork beneath a flash still shows through it.
        auto withHole = [&](Shape outer, std::size_t at) {
            if (p.size() <= at || !(p[at] > 0))
                return outer;
            Shape hole = p.size() > at + 1 && p[at + 1] > 0 ? rectShape(0, 0, p[at] * u, p[at + 1] * u)
                                                            : Shape::circle(Pt{0, 0}, p[at] * u / 2);
            Shape c = Shape::composite();
            c.addKid(std::move(outer), true);
            c.addKid(std::move(hole), false);
            return c;
        };
        if (name == "C") {
            need(1, 3);
            ap.type = 'C';
            ap.d[0] = p[0] * u;
            ap.flash = withHole(Shape::circle(Pt{0, 0}, ap.d[0] / 2), 1);
        } else if (name == "R") {
            need(2, 4);
            ap.type = 'R';
            ap.d[0] = p[0] * u;
            ap.d[1] = p[1] * u;
            ap.flash = withHole(rectShape(0, 0, ap.d[0], ap.d[1]), 2);
        } else if (name == "O") {
            need(2, 4);
            ap.type = 'O';
            ap.d[0] = p[0] * u;
            ap.d[1] = p[1] * u;
            ap.flash = withHole(obroundShape(ap.d[0], ap.d[1]), 2);
        } else if (name == "P") {
            need(2, 5);
            if (p[0] < 0 || (p.size() > 3 && p[3] < 0) || (p.size() > 4 && p[4] < 0))
                fail("negative aperture size");
            // The vertex count is written like any other number, so it is rounded; the upper limit
            // bounds the size of the polygon.
            const int n = static_cast<int>(roundCount(p[1]));
            if (n < 3 || n > 1000)
                fail("polygon aperture with a bad vertex count");
            ap.type = 'P';
            ap.d[0] = p[0] * u;
            ap.d[1] = n;
            // A rotation angle, so it is not multiplied by the unit as the diameter is.
            ap.d[2] = p.size() > 2 ? p[2] : 0.0;
            // The hole starts at index 3, so a polygon with a hole has to state its rotation
            // first, even when that is 0.
            ap.flash = withHole(Shape::convex(regularPolygon(Pt{0, 0}, ap.d[0], n, ap.d[2])), 3);
        } else {
            // Reached only when no built-in template matches, so a macro named C, R, O or P is not
            // used. The macro has to be defined before the AD command that refers to it.
            const auto it = macros_.find(name);
            if (it == macros_.end())
                fail("aperture " + std::to_string(id) + " uses the undefined macro " + name);
            ap.type = 'M';
            // Parameters are passed as written, together with the unit, because only the macro's
            // statements tell which values are lengths. The callback charges shapes to the memory
            // limit.
            ap.flash = evalMacro(it->second, p, unit(), tolMm_, [this](const Shape& s) { addHeldWeight(s); });
        }
        apertures_[id] = std::move(ap);
    }

    // ------------------------------------------------------------------ block apertures, step and repeat
    void blockAperture(std::string_view a) {
        // An empty argument closes the innermost block; finish uses the same call for blocks still
        // open at the end.
        if (a.empty()) {
            if (blocks_.empty())
                fail("AB close without an open block");
            Block b = std::move(blocks_.back());
            blocks_.pop_back();
            Aperture ap;
            ap.type = 'B';
            ap.block = std::move(b.objects);
            // The number is bound only on closing, so a flash inside the block finds the earlier
            // aperture of that number or none, and a block can never contain itself.
            apertures_[b.id] = std::move(ap);
            return;
        }
        if (a.front() != 'D' || a.size() < 2)
            fail("bad AB command");
        a.remove_prefix(1);
        int id = 0, nd = 0;
        while (!a.empty() && isDigit(a.front()) && nd < 9) {
            id = id * 10 + (a.front() - '0');
            a.remove_prefix(1);
            ++nd;
        }
        if (nd == 0 || !a.empty())
            fail("bad AB command");
        // A further block is refused once 65 are open.
        if (blocks_.size() > 64)
            fail("block apertures nested too deep");
        blocks_.push_back(Block{id, {}});
    }

    void stepRepeat(std::string_view a) {
        // A new SR ends the one before it. A bare SR leaves both counts at 1, so it does nothing
        // beyond this closing.
        closeRepeat();
        long nx = 1, ny = 1;
        double dx = 0, dy = 0;
        while (!a.empty()) {
            const char k = a.front();
            a.remove_prefix(1);
            double v = 0;
            // The negated comparison also rejects NaN and infinity before the value is rounded to
            // a count.
            if (!takeNumber(a, v) || !(std::fabs(v) < 1e9))
                fail("bad SR command");
            switch (k) {
            case 'X':
                nx = roundCount(v);
                break;
            case 'Y':
                ny = roundCount(v);
                break;
            case 'I':
                dx = v * unit();
                break;
            case 'J':
                dy = v * unit();
                break;
            default:
                fail("bad SR command");
            }
        }
        if (nx < 1 || ny < 1)
            fail("SR with a repeat count below 1");
        if (nx > 1000000 || ny > 1000000 || nx * ny > 1000000)
            fail("SR with more than a million copies", kMemoryLimit);
        if (nx == 1 && ny == 1)
            return;
        // Remembers the nesting depth and the number of objects already in the block, so that
        // closing copies only what was added after this point.
        repeat_ =
            Repeat{true, nx, ny, dx, dy, blocks_.size(), blocks_.empty() ? 0 : blocks_.back().objects.size()};
        // At the top level the artwork keeps track of the repeated objects itself; inside a block
        // the reader makes the copies.
        if (blocks_.empty())
            art_.beginRepeat();
    }

    void closeRepeat() {
        if (!repeat_.open)
            return;
        repeat_.open = false;
        if (repeat_.depth != blocks_.size())
            return; // the block that held the repeat is gone; its copies were never asked for
        if (!blocks_.empty()) {
            auto& objs = blocks_.back().objects;
            // Fixed before any copy is appended; otherwise the loop would copy its own copies.
            const std::size_t end = objs.size();
            for (long i = 0; i < repeat_.nx; ++i)
                for (long j = 0; j < repeat_.ny; ++j) {
                    // The originals already stand at this position. A 2 by 2 repeat therefore adds
                    // three copies of each object.
                    if (i == 0 && j == 0)
                        continue;
                    const Affine t = Affine::translation(Pt{i * repeat_.dx, j * repeat_.dy});
                    // Goes by index because emplace_back may move the vector's storage, which
                    // would invalidate iterators.
                    for (std::size_t k = repeat_.start; k < end; ++k) {
                        Shape s = objs[k].first;
                        transform(s, t, tolMm_);
                        addHeldWeight(s);
                        objs.emplace_back(std::move(s), objs[k].second);
                    }
                }
            return;
        }
        std::vector<Pt> offsets;
        offsets.reserve(static_cast<std::size_t>(repeat_.nx * repeat_.ny));
        // Offsets are differences between positions, so only the linear part of the map applies;
        // its translation is already in the stored objects. A 5 mm step in y at 10 pixels per mm
        // becomes (0, -50). Unlike the block case, the list includes the zero offset of the
        // originals.
        for (long i = 0; i < repeat_.nx; ++i)
            for (long j = 0; j < repeat_.ny; ++j)
                offsets.push_back(map_.applyLinear(Pt{i * repeat_.dx, j * repeat_.dy}));
        art_.endRepeat(std::move(offsets));
    }

    // ------------------------------------------------------------------ word blocks
    void wordBlock(std::string_view raw) {
        const std::string b = stripSpaces(raw);
        if (b.empty())
            return;
        // The block is split completely before any word acts, so an unreadable word fails before
        // the state changes.
        Word words[32];
        int nw = 0;
        std::string_view s = b;
        while (!s.empty()) {
            Word w{};
            if (!std::strchr("GDMXYIJN", s.front()) || !takeWord(s, w) || w.value.empty() || w.value == "+" ||
                w.value == "-")
                fail(std::string("cannot read the data block '") + std::string(b.substr(0, 40)) + "'");
            if (w.letter == 'G' && intOf(w.value) == 4)
                break; // G04: the rest of the block is a comment
            if (nw == 32)
                fail("data block with too many words");
            words[nw++] = w;
        }
        // A block that holds nothing but a G04 comment counts as well.
        ++understood_;
        bool hasX = false, hasY = false, hasI = false, hasJ = false;
        double vx = 0, vy = 0, vi = 0, vj = 0;
        int op = 0;
        // Codes act in written order, so a unit change applies to the coordinates after it in the
        // same block. The operation itself waits until all words are read, wherever its D code
        // stands.
        for (int k = 0; k < nw; ++k) {
            const Word& w = words[k];
            switch (w.letter) {
            case 'G':
                gCode(intOf(w.value));
                break;
            case 'D': {
                const long d = intOf(w.value);
                // D01 to D03 are operations and numbers from 10 up select an aperture; other D
                // numbers have no effect.
                if (d >= 1 && d <= 3)
                    op = static_cast<int>(d);
                else if (d >= 10)
                    current_ = static_cast<int>(d);
                break;
            }
            case 'M': {
                const long m = intOf(w.value);
                if (m == 0 || m == 2)
                    stopped_ = true;
                break;
            }
            case 'X':
                hasX = true;
                vx = coord(w.value, fmt_.xi, fmt_.xd);
                break;
            case 'Y':
                hasY = true;
                vy = coord(w.value, fmt_.yi, fmt_.yd);
                break;
            case 'I':
                hasI = true;
                vi = coord(w.value, fmt_.xi, fmt_.xd);
                break;
            case 'J':
                hasJ = true;
                vj = coord(w.value, fmt_.yi, fmt_.yd);
                break;
            default:
                break; // N: sequence number
            }
        }
        // A stop code cancels the operation of its own block, even when coordinates are present.
        if (stopped_)
            return;
        const bool hasCoord = hasX || hasY || hasI || hasJ;
        // Without coordinates only an explicit operation goes on: a lone D03 flashes at the
        // current point, while a lone aperture selection ends here.
        if (op == 0 && !hasCoord)
            return;
        // Coordinates alone repeat the previous operation, so "X1D01*X2*" draws twice. Before any
        // operation they merely move.
        if (op == 0)
            op = lastOp_ ? lastOp_ : 2; // deprecated modal operation
        lastOp_ = op;
        // An axis that is not given keeps its current value. With x at 10, X-2 leads to 8 in
        // incremental mode and to -2 in absolute mode.
        Pt to = cur_;
        if (hasX)
            to.x = fmt_.incremental ? cur_.x + vx : vx;
        if (hasY)
            to.y = fmt_.incremental ? cur_.y + vy : vy;
        operation(op, to, Pt{hasI ? vi : 0.0, hasJ ? vj : 0.0});
    }

    static long intOf(std::string_view num) {
        long v = 0;
        if (!scanCode(num, v))
            fail("bad code number '" + std::string(num) + "'");
        return v;
    }

    // With a 2.4 format and leading zeros omitted, 15000 stands for 1.5, which in inches returns
    // 38.1 mm.
    double coord(std::string_view num, int ip, int dp) const {
        double v = 0;
        if (!scanCoordinate(num, ip, dp,
                            fmt_.trailingOmitted ? OmittedZeros::Trailing : OmittedZeros::Leading, v))
            fail("bad coordinate '" + std::string(num) + "'");
        return v * unit();
    }

    void gCode(long g) {
        switch (g) {
        case 1:
        case 10:
        case 11:
        case 12:
            interp_ = Interp::Linear;
            break;
        case 2:
            interp_ = Interp::CW;
            break;
        case 3:
            interp_ = Interp::CCW;
            break;
        case 36:
            region_ = true;
            contour_.clear();
            break;
        case 37:
            // The last contour has no move after it to close it, so leaving the region must do so.
            closeContour();
            region_ = false;
            break;
        case 70:
            inch_ = true;
            break;
        case 71:
            inch_ = false;
            break;
        case 74:
            multiQuadrant_ = false;
            break;
        case 75:
            multiQuadrant_ = true;
            break;
        case 90:
            fmt_.incremental = false;
            break;
        case 91:
            fmt_.incremental = true;
            break;
        default:
            break; // G54, G55 and others: no effect
        }
    }

    // ------------------------------------------------------------------ operations
    void operation(int op, Pt to, Pt ij) {
        if (op == 1) {
            if (region_) {
                // The start point is added with the first edge rather than at G36, because a move
                // usually comes between them and decides where the contour begins.
                if (contour_.empty())
                    contour_.push_back(cur_);
                if (interp_ == Interp::Linear) {
                    contour_.push_back(to);
                } else {
                    ArcPath a;
                    // The arc's start is already the last point of the contour, so it is not
                    // appended again. An arc that degenerates becomes a straight edge.
                    if (resolveArc(cur_, to, ij, interp_ == Interp::CW, multiQuadrant_, a))
                        appendArc(contour_, a.c, a.r0, a.r1, a.a0, a.sweep, tolMm_, false);
                    else
                        contour_.push_back(to);
                    // Puts the exact end point in place of the computed one. Rounding in the arc
                    // would otherwise make the comparison of first and last point in closeContour
                    // fail.
                    contour_.back() = to;
                }
                // The open contour is in neither weight total until it is emitted, so it is
                // checked on its own, one unit per point.
                if (contour_.size() > opt_.limits.maxWeight)
                    fail("region too large", kMemoryLimit);
            } else {
                // Looked up only outside regions, since a region is filled without an aperture.
                const Aperture& ap = aperture();
                const StrokeFrame frame = strokeFrame();
                ArcPath a;
                if (interp_ != Interp::Linear &&
                    resolveArc(cur_, to, ij, interp_ == Interp::CW, multiQuadrant_, a))
                    emit(strokeArc(ap, a, cur_, to, frame), !clear_);
                else
                    emit(strokeLine(ap, cur_, to, frame), !clear_);
            }
        } else if (op == 2) {
            // A move ends the contour, and the next edge starts another. Each contour becomes its
            // own object, so overlapping contours of one region stay filled instead of cutting
            // holes.
            if (region_)
                closeContour();
        } else if (op == 3) {
            // Inside a region a flash draws nothing, yet the current point still moves.
            if (!region_)
                flash(aperture(), to);
        }
        // Updated last, because drawing above needs the old point as its start.
        cur_ = to;
    }

    const Aperture& aperture() {
        const auto it = apertures_.find(current_);
        // Selection accepts only numbers from 10 up, so 0 reliably means that none has been
        // selected and picks the second message.
        if (it == apertures_.end())
            fail(current_ ? "aperture D" + std::to_string(current_) + " is used but not defined"
                          : std::string("an operation before any aperture was selected"));
        return it->second;
    }

    // The linear part of the aperture transformation (LM, then LR, then LS).
    Affine apertureLinear() const {
        // Mirroring has to come before rotation. With x mirrored and a turn of 90 degrees, (1, 0)
        // goes to (-1, 0) and then (0, -1); in the reverse order it would end at (0, 1).
        Affine m = Affine::scaling(mirrorX_ ? -1 : 1, mirrorY_ ? -1 : 1);
        if (rotation_ != 0)
            m = m.then(Affine::rotationDeg(rotation_));
        if (scale_ != 1)
            m = m.then(Affine::scaling(scale_, scale_));
        return m;
    }

    void flash(const Aperture& ap, Pt at) {
        // The translation comes last, so the aperture is mirrored, turned and scaled about its own
        // origin and not about that of the artwork.
        const Affine t = apertureLinear().then(Affine::translation(at));
        if (ap.type == 'B') {
            for (const auto& [shape, dark] : ap.block) {
                Shape s = shape;
                transform(s, t, tolMm_);
                // Clear polarity inverts the whole block: its dark objects erase and its clear
                // ones draw. Under dark polarity they keep their own sense.
                emit(std::move(s), dark != clear_);
            }
            return;
        }
        const StrokeFrame frame = strokeFrame();
        if (belowOnePixel(ap, frame)) {
            // Zero-size and smaller-than-a-pixel pads (fiducial dots, outline corners) stay visible.
            emit(pixelDot(at, frame), !clear_);
            return;
        }
        // Works on a copy, as the aperture's shape is needed unchanged for the next flash.
        Shape s = ap.flash;
        transform(s, t, tolMm_);
        emit(std::move(s), !clear_);
    }

    // How the aperture transformation and the output grid shape a stroke now.
    StrokeFrame strokeFrame() const {
        return {apertureLinear(), scale_, onePixelMm_, map_, pixelX_, pixelY_, tolMm_};
    }

    void closeContour() {
        // A polygon contour is closed implicitly, so a repeated first point is dropped. If fewer
        // than three points remain, there is no area and nothing is emitted.
        if (contour_.size() >= 2 && contour_.front() == contour_.back())
            contour_.pop_back();
        if (contour_.size() >= 3) {
            // The count is taken before the points are moved out of the contour.
            const auto cnt = static_cast<std::uint32_t>(contour_.size());
            emit(Shape::polygon(std::move(contour_), {cnt}), !clear_);
        }
        // After the move the vector's content is unspecified; clearing makes it usable for the
        // next contour.
        contour_.clear();
    }

    // ------------------------------------------------------------------ output
    struct Block {
        // Aperture number that the block receives when it closes.
        int id;
        // Shapes in millimetres, each with true for dark and false for clear.
        std::vector<std::pair<Shape, bool>> objects;
    };

    void addHeldWeight(const Shape& s) {
        // Counts shapes the reader keeps outside the artwork. The sum is never lowered, not even
        // when an aperture is replaced, so it limits the total taken on over the whole run.
        heldWeight_ += s.weight();
        if (heldWeight_ + art_.weight() > opt_.limits.maxWeight)
            fail("too many objects", kMemoryLimit);
    }

    void emit(Shape s, bool dark) {
        if (isVoid(s))
            return;
        // Objects of a block stay in millimetres. The image map is applied when the block is
        // flashed at the top level; applying it here too would map them twice.
        if (!blocks_.empty()) {
            addHeldWeight(s);
            blocks_.back().objects.emplace_back(std::move(s), dark);
            return;
        }
        transform(s, map_, tolMm_);
        if (!art_.add(std::move(s), dark))
            fail("coordinate out of range");
        if (art_.weight() + heldWeight_ > opt_.limits.maxWeight)
            fail("too many objects", kMemoryLimit);
    }

    void updateMap() {
        // Deprecated image parameters, applied in the order AS, MI, SF, OF, IR; then the pixel grid.
        Affine m;
        // The matrix exchanges the axes: x' = y and y' = x.
        if (imgSwap_)
            m = Affine{0, 1, 1, 0, 0, 0};
        m = m.then(Affine::scaling(imgMirrorA_ ? -1 : 1, imgMirrorB_ ? -1 : 1));
        m = m.then(Affine::scaling(imgScale_.x, imgScale_.y));
        m = m.then(Affine::translation(imgOffset_));
        if (imgRotation_ != 0)
            m = m.then(Affine::rotationDeg(imgRotation_));
        map_ = m.then(pixelMap_);
        const double det = map_.a * map_.d - map_.b * map_.c;
        // Side of a square with the area of one pixel, in millimetres. With 10 pixels per mm in x
        // and 20 in y, det is -200 and the side is about 0.071. A map without an inverse gives 0
        // instead of a division by zero.
        onePixelMm_ = det != 0 ? 1.0 / std::sqrt(std::fabs(det)) : 0.0;
        // The sides of one output pixel in millimetres: the inverse map of the pixel's unit vectors.
        pixelX_ = det != 0 ? Pt{map_.d / det, -map_.c / det} : Pt{};
        // In the same example pixelX_ is (0.1, 0) and pixelY_ is (0, -0.05), negative because the
        // map flips y.
        pixelY_ = det != 0 ? Pt{-map_.b / det, map_.a / det} : Pt{};
    }

    void finish() {
        // The order is fixed: the last contour must be emitted before the repeat closes to be
        // copied with it, and the repeat must close while its block is still open, since
        // closeRepeat compares the depth.
        if (region_)
            closeContour();
        closeRepeat();
        while (!blocks_.empty())
            blockAperture("");
        if (understood_ == 0)
            fail("no Gerber commands in the file");
    }

    // Numbers are converted as they are read, so a later unit change leaves stored apertures and
    // positions alone.
    double unit() const { return inch_ ? 25.4 : 1.0; }

    std::string_view text_;
    const ReadOptions& opt_;
    Artwork& art_;
    int line_ = 1;
    bool stopped_ = false;
    long understood_ = 0;

    Format fmt_;
    // Inches apply until MO or G71 says otherwise.
    bool inch_ = true;
    Interp interp_ = Interp::Linear;
    bool multiQuadrant_ = false;
    bool region_ = false;
    // Points of the region contour being drawn, in millimetres; empty between contours.
    std::vector<Pt> contour_;
    Pt cur_;
    int current_ = 0;
    int lastOp_ = 0;
    bool clear_ = false;
    bool mirrorX_ = false, mirrorY_ = false;
    double rotation_ = 0, scale_ = 1;

    bool imgSwap_ = false, imgMirrorA_ = false, imgMirrorB_ = false;
    Pt imgScale_{1, 1}, imgOffset_{0, 0};
    double imgRotation_ = 0;

    // map_ is the image parameters followed by pixelMap_ and is rebuilt by updateMap; pixelMap_
    // stays as the constructor set it.
    Affine pixelMap_, map_;
    double tolMm_ = 0.001;
    double onePixelMm_ = 0.0;
    Pt pixelX_, pixelY_;

    // Statements are kept as text, because their values depend on the parameters and the unit of
    // each AD command.
    std::map<std::string, std::vector<std::string>> macros_;
    std::unordered_map<int, Aperture> apertures_;
    std::vector<Block> blocks_;
    std::uint64_t heldWeight_ = 0;

    // Only one repeat can be open at a time. depth is the number of open blocks when it began, and
    // start the index of its first object within the innermost block.
    struct Repeat {
        bool open = false;
        long nx = 1, ny = 1;
        double dx = 0, dy = 0;
        std::size_t depth = 0;
        std::size_t start = 0;
    } repeat_;
};

} // namespace

ReadResult readGerber(std::string_view text, const ReadOptions& opt, Artwork& art) {
    GerberReader reader(text, opt, art);
    // The line is passed as a function because its value is known only once reading has ended or
    // failed.
    ReadResult r = runReader<ReadResult>([&] { reader.run(); }, [&] { return reader.line(); });
    // The reader lives outside the callbacks, so it can still be asked whether M00 or M02 was met.
    r.endCode = reader.stopped();
    return r;
}

} // namespace rastra
