/*
 * Interprets an Excellon drill program line by line and adds its holes, slots and routed cuts to
 * an Artwork. Each line is stripped of comments and blanks, matched against whole-word commands,
 * then split into letter/value words for the handler of its first letter. The handlers share modal
 * state: units, number format, tool, position, and drill or rout mode, so the order of lines
 * matters. Geometry is kept in millimetres until emit() maps it to pixels. Errors leave through
 * fail() and become a ReadResult in readExcellon.
 */
#include "Excellon.h"
#include "NumberScan.h"
#include "ReadFailure.h"
#include "Text.h"

#include <cmath>
#include <map>
#include <numbers>
#include <string>
#include <vector>

namespace rastra {

namespace {

constexpr double kPi = std::numbers::pi;

[[noreturn]] void fail(std::string msg, int code = kExcellonError) {
    failWith(code, std::move(msg));
}

// Splits "X0Y0G85X5000Y0" into letter/value words; false when the line is not made of such words.
bool splitWords(std::string_view s, std::vector<Word>& out) {
    out.clear();
    Word w{};
    // The line may have 64 words at most; a 65th makes it unreadable.
    while (!s.empty()) {
        if (!takeWord(s, w) || out.size() == 64)
            return false;
        out.push_back(w);
    }
    return true;
}

// One object reads one text, once. It holds references to the options, artwork and counts and a
// view of the text, all of which must outlive it.
class ExcellonReader {
public:
    ExcellonReader(std::string_view text, const ReadOptions& opt, const ExcellonOptions& ex, Artwork& art,
                   ExcellonCounts& counts)
        : text_(text), opt_(opt), ex_(ex), art_(art), counts_(counts) {
        // Y is negated because drill coordinates grow upwards while picture rows are counted from
        // the top.
        map_ = Affine::scaling(opt.pixelsPerMm * opt.scaleX, -opt.pixelsPerMm * opt.scaleY);
        // The tolerance is given in pixels; dividing by the larger scale keeps it within that
        // bound on both axes.
        tolMm_ = opt.tolerancePx / (opt.pixelsPerMm * std::max(opt.scaleX, opt.scaleY));
        setUnits(ex.defaultMetric);
    }

    void run() {
        std::size_t pos = 0;
        const std::size_t n = text_.size();
        // The whole text is checked before the first command runs, so binary input fails with
        // nothing drawn. Bytes from 0x80 up are let through.
        for (std::size_t i = 0; i < n; ++i) {
            const auto c = static_cast<unsigned char>(text_[i]);
            if ((c < 0x20 && !isSpace(static_cast<char>(c))) || c == 0x7F)
                fail("binary data in the file");
        }
        while (pos < n && !stopped_) {
            std::size_t end = pos;
            while (end < n && text_[end] != '\n' && text_[end] != '\r')
                ++end;
            line(text_.substr(pos, end - pos));
            // Only a line feed counts. With CR LF the CR ends the line and the LF ends an empty
            // one, so the number goes up once, and after line() has run, so that a failure names
            // the right line.
            if (end < n && text_[end] == '\n')
                ++line_;
            pos = end + 1;
        }
        // Text in which some line happened to look like a command is still refused when it has no
        // header, no holes and no tools.
        if (recognised_ == 0 || (!sawHeader_ && counts_.holes() == 0 && tools_.empty()))
            fail("no Excellon commands in the file");
    }

    int lineNumber() const { return line_; }
    bool stopped() const { return stopped_; }

private:
    // Reduces the line to capitals without blanks or comments, so "x 100 y 200 (pad)" becomes
    // "X100Y200", and then dispatches it. Whole-word commands are tested first because splitting
    // them into letter/value words would misread or reject them.
    void line(std::string_view raw) {
        // Comments: ";..." (some carry the number format) and "(...)".
        std::string s;
        s.reserve(raw.size());
        int paren = 0;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            const char c = raw[i];
            if (c == ';') {
                comment(raw.substr(i + 1));
                break;
            }
            if (c == '(') {
                ++paren;
                continue;
            }
            // Parentheses may nest; a closing one without an opening one is kept as text.
            if (c == ')' && paren > 0) {
                --paren;
                continue;
            }
            if (paren > 0 || isSpace(c))
                continue;
            s.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
        }
        if (s.empty())
            return;
        if (s == "M48") {
            header_ = true;
            sawHeader_ = true;
            ++recognised_;
            return;
        }
        // Either of these ends the header; from then on a T word also selects its tool.
        if (s == "%" || s == "M95") {
            header_ = false;
            ++recognised_;
            return;
        }
        if (s.rfind("METRIC", 0) == 0 || s.rfind("INCH", 0) == 0) {
            units(s);
            ++recognised_;
            return;
        }
        // Known commands that have no effect on the geometry here. "R," needs its comma in the
        // test, since R followed by a number is the repeat command.
        if (s.rfind("FMAT", 0) == 0 || s.rfind("VER", 0) == 0 || s.rfind("DETECT", 0) == 0 ||
            s.rfind("ATC", 0) == 0 || s.rfind("BLKD", 0) == 0 || s.rfind("SBK", 0) == 0 ||
            s.rfind("TCST", 0) == 0 || s.rfind("OM48", 0) == 0 || s.rfind("R,", 0) == 0 ||
            s.rfind("SG", 0) == 0 || s.rfind("AFS", 0) == 0 || s.rfind("CCW", 0) == 0 ||
            s.rfind("CP,", 0) == 0 || s.rfind("TYPE", 0) == 0 || s.rfind("NCSL", 0) == 0 ||
            s.rfind("PSS", 0) == 0) {
            ++recognised_;
            return;
        }
        if (s.rfind("ICI", 0) == 0) {
            incremental_ = s.find("ON") != std::string::npos;
            ++recognised_;
            return;
        }
        // An unreadable line is counted and skipped, not treated as an error.
        if (!splitWords(s, words_)) {
            ++unknown_;
            return;
        }
        switch (words_.front().letter) {
        case 'T':
            tool();
            break;
        case 'X':
        case 'Y':
            coordinates(0);
            break;
        case 'G':
            gLine();
            break;
        case 'M':
            mLine();
            break;
        case 'R':
            repeat();
            break;
        default:
            ++unknown_;
            return;
        }
        ++recognised_;
    }

    void comment(std::string_view c) {
        // ";FILE_FORMAT=2:4" (Eagle and others) gives the integer and decimal digits.
        std::string u;
        for (char ch : c)
            if (!isSpace(ch))
                u.push_back(ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch);
        const std::size_t k = u.find("FILE_FORMAT=");
        if (k == std::string::npos)
            return;
        std::string_view f = std::string_view(u).substr(k + 12);
        if (f.size() >= 3 && isDigit(f[0]) && f[1] == ':' && isDigit(f[2])) {
            intDigits_ = f[0] - '0';
            decDigits_ = f[2] - '0';
            // From now on setUnits() leaves the digits alone, so a later METRIC or INCH changes
            // only the unit.
            explicitDigits_ = true;
        }
    }

    // "METRIC,LZ,000.00" selects millimetres, kept leading zeros, and 3 integer and 2 decimal
    // digits. The unit is set first so that a digit pattern on the same line overrides its default
    // digits.
    void units(const std::string& s) {
        setUnits(s.rfind("METRIC", 0) == 0);
        std::size_t pos = s.find(',');
        while (pos != std::string::npos) {
            std::size_t next = s.find(',', pos + 1);
            const std::string part =
                s.substr(pos + 1, next == std::string::npos ? std::string::npos : next - pos - 1);
            if (part == "LZ")
                zeros_ = Zeros::Leading;
            else if (part == "TZ")
                zeros_ = Zeros::Trailing;
            else if (!part.empty() && part.find_first_not_of("0.") == std::string::npos) {
                // "000.000": digits before and after the point.
                const std::size_t dot = part.find('.');
                if (dot != std::string::npos) {
                    intDigits_ = static_cast<int>(dot);
                    decDigits_ = static_cast<int>(part.size() - dot - 1);
                    explicitDigits_ = true;
                }
            }
            pos = next;
        }
    }

    void setUnits(bool metric) {
        metric_ = metric;
        // Defaults are 3:3 for metric and 2:4 for inches, used until the file states its own
        // digits.
        if (!explicitDigits_) {
            intDigits_ = metric_ ? 3 : 2;
            decDigits_ = metric_ ? 3 : 4;
        }
    }

    double unit() const { return metric_ ? 1.0 : 25.4; }

    // Returns millimetres. A coordinate may lack its decimal point, so the digit counts and the
    // zero rule go into reading it. LZ says the leading zeros are kept, which means the trailing
    // ones were omitted; a file that states neither is read like TZ.
    double number(std::string_view v, bool coordinate) const {
        double d = 0;
        if (v.empty())
            fail("missing number");
        if (!coordinate) {
            if (!parseNumber(v, d))
                fail("bad number '" + std::string(v) + "'");
        } else if (!scanCoordinate(v, intDigits_, decDigits_,
                                   zeros_ == Zeros::Leading ? OmittedZeros::Trailing : OmittedZeros::Leading,
                                   d)) {
            fail("bad coordinate '" + std::string(v) + "'");
        }
        return d * unit();
    }

    // With `uniform` set the tool table is not consulted, so even an undefined tool works.
    // Otherwise the allowance is added and the result held at zero or more: 0.3 mm with an
    // allowance of -0.4 gives 0.
    double diameterOf(int t) const {
        if (ex_.uniform)
            return ex_.uniformDiameterMm;
        const auto it = tools_.find(t);
        if (it == tools_.end())
            fail("tool T" + std::to_string(t) + " is used but has no diameter");
        return std::max(0.0, it->second + ex_.diameterAllowanceMm);
    }

    void tool() {
        const std::string_view tv = words_.front().value;
        // Nine digits at most, so that the sum below fits an int.
        if (tv.empty() || tv.size() > 9 || tv.find_first_not_of("0123456789") != std::string_view::npos)
            fail("bad tool number");
        int t = 0;
        for (char c : tv)
            t = t * 10 + (c - '0');
        // "T0101": tool 01 with offset 01 in some dialects, when no diameter follows.
        for (std::size_t i = 1; i < words_.size(); ++i) {
            if (words_[i].letter == 'C') {
                double d = 0;
                if (!parseNumber(words_[i].value, d) || d < 0)
                    fail("bad tool diameter");
                // Converted with the unit in force here, so a later unit change does not alter the
                // tool: C0.0315 in inches is stored as 0.8001 mm.
                tools_[t] = d * unit();
            }
        }
        // In the header a T line only defines; in the body it selects, and may define as well.
        if (!header_)
            tool_ = t;
    }

    // Reads X/Y (and I/J/A) words starting at word `k`; returns the index after them.
    std::size_t readXY(std::size_t k, Pt& p, bool& any) {
        any = false;
        // Starts from the current position, so an axis that is not named keeps its value. From
        // (10, 5), "X20" gives (20, 5) in absolute mode with no zero offset and (30, 5) in
        // incremental mode. pos_ itself is left to the caller.
        Pt q = pos_;
        for (; k < words_.size(); ++k) {
            const Word& w = words_[k];
            if (w.letter == 'X') {
                const double v = number(w.value, true);
                q.x = incremental_ ? q.x + v : v + zero_.x;
                any = true;
            } else if (w.letter == 'Y') {
                const double v = number(w.value, true);
                q.y = incremental_ ? q.y + v : v + zero_.y;
                any = true;
            } else {
                break;
            }
        }
        p = q;
        return k;
    }

    void coordinates(std::size_t k) {
        Pt p;
        bool any = false;
        k = readXY(k, p, any);
        if (k < words_.size() && words_[k].letter == 'G' && intOf(words_[k].value) == 85) {
            Pt q;
            bool any2 = false;
            // The slot's start must become the position before its end is read: in "X0Y0G85X5000"
            // the end takes its Y from the start, and incremental ends are measured from it.
            pos_ = p;
            readXY(k + 1, q, any2);
            slot(p, q);
            pos_ = q;
            return;
        }
        // Arc words and others after the coordinates.
        Pt ij;
        double radius = 0;
        bool hasA = false, hasIJ = false;
        for (; k < words_.size(); ++k) {
            const Word& w = words_[k];
            if (w.letter == 'A') {
                radius = number(w.value, true);
                hasA = true;
            } else if (w.letter == 'I') {
                ij.x = number(w.value, true);
                hasIJ = true;
            } else if (w.letter == 'J') {
                ij.y = number(w.value, true);
                hasIJ = true;
            } else if (w.letter == 'G' || w.letter == 'M' || w.letter == 'T' || w.letter == 'F' ||
                       w.letter == 'S') {
                // feeds, speeds and trailing codes: no geometry
            } else {
                fail("cannot read the coordinates");
            }
        }
        if (!any)
            return;
        // The same X/Y line is a cut or a move in rout mode and a hole in drill mode.
        if (mode_ == Mode::Rout) {
            move(p, hasA, radius, hasIJ, ij);
            return;
        }
        hit(p);
    }

    // Code numbers are unsigned here.
    static long intOf(std::string_view v) {
        long r = 0;
        if (v.empty() || !isDigit(v.front()) || !scanCode(v, r))
            fail("bad code number");
        return r;
    }

    // Changes the modal state, then handles any X/Y on the same line under the new state. G85 and
    // G93 consume their own coordinates and return early.
    void gLine() {
        const long g = intOf(words_.front().value);
        std::size_t k = 1;
        switch (g) {
        case 0:
            mode_ = Mode::Rout;
            motion_ = 0;
            down_ = true; // a plunge is implied by the next cut unless M16 lifts the tool
            // The next cut counts as a new route.
            path_ = false;
            break;
        case 1:
        case 2:
        case 3:
            // Entering from drill mode puts the tool down and starts a new path. Within rout mode
            // down_ stays as it is, so a tool lifted by M16 remains lifted.
            if (mode_ != Mode::Rout) {
                mode_ = Mode::Rout;
                down_ = true;
                path_ = false;
            }
            motion_ = static_cast<int>(g);
            break;
        case 5:
        case 81:
            mode_ = Mode::Drill;
            break;
        case 85: // "G85X..Y.." without a start: a slot from the current position
        {
            Pt q;
            bool any = false;
            readXY(1, q, any);
            if (any) {
                slot(pos_, q);
                pos_ = q;
            }
            return;
        }
        case 90:
            incremental_ = false;
            break;
        case 91:
            incremental_ = true;
            break;
        // The offset replaces the former one, and an axis not named becomes 0. It is added to
        // absolute coordinates read later; the current position does not move.
        case 93: { // zero set
            Pt q{0, 0};
            for (std::size_t i = 1; i < words_.size(); ++i) {
                if (words_[i].letter == 'X')
                    q.x = number(words_[i].value, true);
                else if (words_[i].letter == 'Y')
                    q.y = number(words_[i].value, true);
            }
            zero_ = q;
            return;
        }
        default:
            break; // dwell, cutter compensation, canned cycles: no geometry
        }
        if (k < words_.size() && (words_[k].letter == 'X' || words_[k].letter == 'Y')) {
            // G00 only repositions: nothing is cut on the way.
            if (g == 0) {
                Pt p;
                bool any = false;
                readXY(k, p, any);
                pos_ = p;
                return;
            }
            coordinates(k);
        }
    }

    void mLine() {
        const long m = intOf(words_.front().value);
        switch (m) {
        // Ends the run loop; readExcellon reports this as the end code.
        case 30:
        case 0:
            stopped_ = true;
            break;
        case 15:
            down_ = true;
            path_ = false;
            break;
        case 16:
        case 17:
            down_ = false;
            break;
        case 71:
            setUnits(true);
            break;
        case 72:
            setUnits(false);
            break;
        // M25 starts recording hits, M01 ends it, and M02 with X or Y draws the recorded hits
        // again at an offset.
        case 25:
            recording_ = true;
            pattern_.clear();
            break;
        case 1:
            recording_ = false;
            break;
        case 2: {
            // A distance, so zero_ is not applied. M02 without X or Y draws nothing.
            Pt d{0, 0};
            bool any = false;
            for (std::size_t i = 1; i < words_.size(); ++i) {
                if (words_[i].letter == 'X')
                    d.x = number(words_[i].value, true), any = true;
                else if (words_[i].letter == 'Y')
                    d.y = number(words_[i].value, true), any = true;
            }
            if (any) {
                const std::vector<std::pair<Pt, int>> copy = pattern_;
                for (const auto& [p, t] : copy) {
                    // drill() takes its diameter from tool_, so the tool of the recorded hit is
                    // put in for the call. A hit recorded at (1, 2) with offset (10, 0) is drilled
                    // at (11, 2); pos_ and pattern_ stay unchanged.
                    const int keep = tool_;
                    tool_ = t;
                    drill(p + d);
                    tool_ = keep;
                }
            }
            break;
        }
        default:
            break;
        }
    }

    void repeat() {
        const long n = intOf(words_.front().value);
        if (n > 1000000)
            fail("repeat count too large", kMemoryLimit);
        Pt d{0, 0};
        for (std::size_t i = 1; i < words_.size(); ++i) {
            if (words_[i].letter == 'X')
                d.x = number(words_[i].value, true);
            else if (words_[i].letter == 'Y')
                d.y = number(words_[i].value, true);
            else
                fail("bad repeat command");
        }
        // Each hole is measured from the one before: from (5, 5), "R3" with a step of 2 in X
        // drills at x = 7, 9 and 11. Going through hit() also records them in an open pattern.
        for (long k = 0; k < n; ++k) {
            pos_ = pos_ + d;
            hit(pos_);
        }
    }

    void hit(Pt p) {
        pos_ = p;
        if (recording_)
            pattern_.emplace_back(p, tool_);
        drill(p);
    }

    void drill(Pt p) {
        // Looked up before counting, so a tool without a diameter fails with no hit counted.
        const double d = diameterOf(tool_);
        ++counts_.hits;
        emit(Shape::circle(p, d / 2));
    }

    void slot(Pt p, Pt q) {
        const double d = diameterOf(tool_);
        ++counts_.slots;
        emit(Shape::capsule(p, q, d / 2));
    }

    // One routing step from pos_ to p. It cuts only with the tool down and a motion of 1 (line), 2
    // (clockwise) or 3 (counter-clockwise).
    void move(Pt p, bool hasA, double radius, bool hasIJ, Pt ij) {
        if (!down_ || motion_ == 0) {
            pos_ = p;
            return;
        }
        const double r = diameterOf(tool_) / 2;
        // A route is a whole run of cuts: three cuts after one G00 count as one.
        if (!path_) {
            ++counts_.routes;
            path_ = true;
        }
        const Pt a = pos_;
        pos_ = p;
        // An arc code without centre or radius is cut straight. Equal end points also stop here,
        // which keeps h above zero in the divisions below.
        if (motion_ == 1 || (!hasA && !hasIJ) || a == p) {
            emit(Shape::capsule(a, p, r));
            return;
        }
        const bool cw = motion_ == 2;
        Pt c;
        if (hasIJ) {
            c = a + ij;
        } else {
            // Radius form: the centre on the side that gives the shorter arc (longer for a negative radius).
            const double R = std::fabs(radius);
            const Pt m{(a.x + p.x) / 2, (a.y + p.y) / 2};
            const double h = std::hypot(p.x - a.x, p.y - a.y) / 2;
            // Distance from the chord's middle to the centre. From (0, 0) to (6, 8), h is 5, so
            // radius 13 gives 12; counter-clockwise, the centre is then (-6.6, 11.2). A radius
            // shorter than h puts the centre on the chord's middle.
            const double dist = R > h ? std::sqrt(R * R - h * h) : 0.0;
            const Pt u{-(p.y - a.y) / (2 * h), (p.x - a.x) / (2 * h)};
            // For a counter-clockwise minor arc the centre lies left of the chord.
            const bool left = (!cw) == (radius >= 0);
            c = left ? m + u * dist : m - u * dist;
        }
        const double r0 = std::hypot(a.x - c.x, a.y - c.y), r1 = std::hypot(p.x - c.x, p.y - c.y);
        const double a0 = std::atan2(a.y - c.y, a.x - c.x), a1 = std::atan2(p.y - c.y, p.x - c.x);
        double sweep = a1 - a0;
        // The difference of two angles may have the wrong sign for the direction.
        // Counter-clockwise from 170 to -170 degrees is -340, which becomes 20; clockwise it stays
        // -340.
        if (cw) {
            while (sweep >= 0)
                sweep -= 2 * kPi;
        } else {
            while (sweep <= 0)
                sweep += 2 * kPi;
        }
        if (!(r > 0))
            return;
        emit(roundArcStroke(c, r0, r1, a0, sweep, r, a, p, tolMm_));
    }

    // The one way into the artwork: maps the millimetre shape to pixels, adds it, and checks the
    // weight after each shape so that a huge file stops soon after passing the limit.
    void emit(Shape s) {
        transform(s, map_, tolMm_);
        if (!art_.add(std::move(s), true))
            fail("coordinate out of range");
        if (art_.weight() > opt_.limits.maxWeight)
            fail("too many holes", kMemoryLimit);
    }

    enum class Zeros { Unspecified, Leading, Trailing }; // which zeros the file keeps (LZ, TZ)
    enum class Mode { Drill, Rout };

    std::string_view text_;
    const ReadOptions& opt_;
    const ExcellonOptions& ex_;
    Artwork& art_;
    ExcellonCounts& counts_;
    Affine map_;
    double tolMm_ = 0.001;
    int line_ = 1;
    bool stopped_ = false;
    bool header_ = false;
    bool sawHeader_ = false;
    long recognised_ = 0;
    long unknown_ = 0;
    bool metric_ = false;
    Zeros zeros_ = Zeros::Unspecified;
    // Digits before and after the implied decimal point.
    int intDigits_ = 2, decDigits_ = 4;
    bool explicitDigits_ = false;
    bool incremental_ = false;
    std::map<int, double> tools_;
    // Stays 0 until the body selects a tool, so drilling before that fails unless T0 is defined or
    // a uniform diameter is set.
    int tool_ = 0;
    // Both in millimetres, before map_ is applied.
    Pt pos_, zero_;
    Mode mode_ = Mode::Drill;
    int motion_ = 0;
    bool down_ = false;
    bool path_ = false;
    bool recording_ = false;
    // Recorded hits with the tool each was drilled with.
    std::vector<std::pair<Pt, int>> pattern_;
    // Words of the current line, read by the handlers and replaced on the next split.
    std::vector<Word> words_;
};

} // namespace

ReadResult readExcellon(std::string_view text, const ReadOptions& opt, const ExcellonOptions& ex,
                        Artwork& art, ExcellonCounts& counts) {
    // Cleared first, because the reader counts straight into the caller's object.
    counts = ExcellonCounts{};
    ExcellonReader reader(text, opt, ex, art, counts);
    // The line number is passed as a function because its value is known only when reading has
    // ended or failed.
    ReadResult r = runReader<ReadResult>([&] { reader.run(); }, [&] { return reader.lineNumber(); });
    r.endCode = reader.stopped();
    return r;
}

} // namespace rastra
