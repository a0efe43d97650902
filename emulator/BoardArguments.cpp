/*
 * Turns the texts of the board options into checked values and copies them into the camera's
 * options. The two parsers fill their result only after every check has passed, and refusals
 * report their reason through one small helper. The resolution has to be known before the board is
 * loaded, because a copper and drill pair is rendered at it. The same resolution must then go to
 * withBoard, which derives the steps per pixel from it; a different value would give the board a
 * wrong size on the bed.
 */
#include "emulator/BoardArguments.h"

#include "emulator/BoardFilePair.h"

#include <QFileInfo>
#include <QString>

#include <charconv>
#include <cmath>
#include <system_error>

namespace qoremu {

namespace {

constexpr double kDefaultStepsPer10Mm = 283.0;

// Returns false so that a parser can refuse in a single statement; with a null error the reason is
// dropped.
bool fail(std::string* error, const std::string& why) {
    if (error)
        *error = why;
    return false;
}

// A whole decimal number in C notation, nothing before or after it.
bool number(const std::string& text, double& out) {
    if (text.empty() || text.size() > 64)
        return false;
    const char* end = text.data() + text.size();
    // The fixed format leaves an exponent unread, so 1e3 stops at the e and fails the ptr == end
    // test. from_chars also accepts inf and nan, which isfinite turns away.
    const auto [ptr, ec] = std::from_chars(text.data(), end, out, std::chars_format::fixed);
    return ec == std::errc() && ptr == end && std::isfinite(out);
}

bool isFile(const std::string& path) {
    const QFileInfo info(QString::fromStdString(path));
    return !path.empty() && info.isFile();
}

} // namespace

bool parseBoardPlacement(const std::string& text, BoardPlacement& out, std::string* error) {
    const std::string form = "the placement must be X,Y,DEG (steps, steps, degrees), e.g. 800,1500,0.5";
    const size_t a = text.find(',');
    // In 800,1500,0.5 the commas are at a = 3 and b = 8. Without a first comma b becomes npos too,
    // so one test covers both missing commas.
    const size_t b = a == std::string::npos ? a : text.find(',', a + 1);
    if (b == std::string::npos || text.find(',', b + 1) != std::string::npos)
        return fail(error, form);
    // Filled apart from out, so a refused text leaves the caller's placement as it was.
    BoardPlacement p;
    if (!number(text.substr(0, a), p.x) || !number(text.substr(a + 1, b - a - 1), p.y) ||
        !number(text.substr(b + 1), p.rotationDeg))
        return fail(error, form);
    if (std::abs(p.x) > 1e9 || std::abs(p.y) > 1e9)
        return fail(error, "the board position must lie within 1e9 steps");
    if (std::abs(p.rotationDeg) > 360)
        return fail(error, "the board rotation must lie between -360 and 360 degrees");
    out = p;
    return true;
}

bool parseBoardDpi(const std::string& text, double& out, std::string* error) {
    double v = 0;
    if (!number(text, v) || v < 25 || v > 25400)
        return fail(error, "the board resolution must be a number of 25 to 25400 dots per inch");
    out = v;
    return true;
}

std::shared_ptr<const VirtualBoard> loadBoardArgument(const std::string& text, double dpi,
                                                      std::string* error) {
    if (text.empty()) {
        fail(error, "no board file given");
        return nullptr;
    }
    // The whole text is tried as a path first, so a picture with commas in its name still opens.
    if (isFile(text)) {
        std::string why;
        auto board = VirtualBoard::fromFile(text, &why);
        if (!board)
            fail(error, text + ": " + why);
        return board;
    }
    const size_t first = text.find(',');
    if (first == std::string::npos) {
        fail(error, "cannot read the board picture " + text + " (no such file)");
        return nullptr;
    }
    size_t comma = first;
    // File names may hold commas: a,b.gbr,c.drl is tried as a with b.gbr,c.drl, then as a,b.gbr
    // with c.drl.
    for (size_t c = first; c != std::string::npos; c = text.find(',', c + 1)) {
        if (isFile(text.substr(0, c)) && isFile(text.substr(c + 1))) {
            comma = c;
            break;
        }
    }
    const std::string copper = text.substr(0, comma), drill = text.substr(comma + 1);
    for (const std::string& f : {copper, drill}) {
        if (!isFile(f)) {
            fail(error,
                 "cannot read the board file " + (f.empty() ? std::string("\"\"") : f) + " (no such file)");
            return nullptr;
        }
    }
    std::string why;
    auto board = loadBoardFilePair(copper, drill, dpi, &why);
    if (!board)
        fail(error, why);
    return board;
}

double boardStepsPerPixelAt(double dpi) {
    // At 2540 dpi this gives 28.3 * 25.4 / 2540 = 0.283 steps a pixel.
    return kDefaultStepsPer10Mm / 10.0 * 25.4 / dpi;
}

VirtualCameraOptions withBoard(VirtualCameraOptions options, std::shared_ptr<const VirtualBoard> board,
                               double dpi, const BoardPlacement* placement) {
    if (board) {
        options.board = std::move(board);
        options.boardStepsPerPixel = boardStepsPerPixelAt(dpi);
    }
    if (placement) {
        options.boardX = placement->x;
        options.boardY = placement->y;
        options.boardRotationDeg = placement->rotationDeg;
    }
    return options;
}

} // namespace qoremu
