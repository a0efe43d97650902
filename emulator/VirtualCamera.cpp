#include "emulator/VirtualCamera.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace qoremu {

namespace {

constexpr size_t kNoiseLength = size_t(1) << 18;                // samples in the strip
constexpr size_t kNoiseTail = 3 * VirtualCamera::kMaxFrameSide; // so a row never wraps
uint32_t bedSurfaceWord() {
    return VirtualBoard::surfaceWord(VirtualBoard::kBedColour);
}

uint64_t mix(uint64_t x) { // splitmix64 finaliser
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Gaussian samples by Box-Muller over mt19937 words: the same on every platform for a seed. Four
// a pixel (R, G, B and an unused zero), so that a pixel's noise is one load.
std::vector<int16_t> makeNoise(uint32_t seed, double sigma) {
    std::vector<int16_t> noise(4 * (kNoiseLength + kNoiseTail), 0);
    if (sigma > 0) {
        std::mt19937 gen(seed);
        auto uniform = [&gen] { return (double(gen()) + 0.5) / 4294967296.0; };
        std::vector<double> normal(3 * kNoiseLength);
        for (size_t i = 0; i < normal.size(); i += 2) {
            const double r = std::sqrt(-2.0 * std::log(uniform())) * sigma;
            const double a = 2.0 * std::numbers::pi * uniform();
            normal[i] = r * std::cos(a);
            normal[i + 1] = r * std::sin(a);
        }
        for (size_t i = 0; i < kNoiseLength; ++i) {
            for (size_t k = 0; k < 3; ++k) {
                noise[4 * i + k] = int16_t(std::clamp(std::lround(normal[3 * i + k]), -127l, 127l));
            }
        }
        std::copy_n(noise.begin(), 4 * kNoiseTail, noise.begin() + 4 * kNoiseLength);
    }
    return noise;
}

#if !(defined(__SSE2__) || defined(_M_X64))
constexpr uint32_t kRB = 0x00FF00FFu;

// a + (b - a) * f / 256 for the four bytes of two pixels at once, f in 0..256.
inline uint32_t lerp(uint32_t a, uint32_t b, uint32_t f) {
    const uint32_t g = 256 - f;
    const uint32_t rb = (((a & kRB) * g + (b & kRB) * f) >> 8) & kRB;
    const uint32_t ag = (((a >> 8) & kRB) * g + ((b >> 8) & kRB) * f) & ~kRB;
    return rb | ag;
}
#endif

// One frame row: the sampling position steps across the board surface (words of R, G, B, X bytes),
// each pixel is bilinearly sampled, scaled by the gain, given its noise and stored as R, G, B.
struct Row {
    const uint32_t* pixels = nullptr;
    int64_t surfaceWidth = 0, surfaceHeight = 0;
    int64_t qx = 0, qy = 0, stepX = 0, stepY = 0; // 16.16 surface position and step
    const int16_t* noise = nullptr;               // 4 samples a pixel (R, G, B, unused)
    uint8_t* out = nullptr;
    int width = 0;
    int gain = 256; // 8.8 fixed point
};

#if defined(__SSE2__) || defined(_M_X64)
// Blending weights 0..127 (7-bit fractions of a surface pixel), each in all eight lanes.
struct WeightTable {
    alignas(16) int16_t w[128][8];
    WeightTable() {
        for (int f = 0; f < 128; ++f) {
            std::fill(std::begin(w[f]), std::end(w[f]), int16_t(f));
        }
    }
};
const WeightTable kWeights;

// The pixel's colour as bytes R, G, B, x. Lanes 0-3 of a register hold the left texel, 4-7 the right
// one; rows are blended first, then columns, in 7-bit fixed point (the sums stay within int16).
inline uint32_t shade(const Row& r, int64_t qx, int64_t qy, int i, __m128i bed7, __m128i gain) {
    const int64_t ix = qx >> 16, iy = qy >> 16;
    __m128i h7 = bed7;
    if (uint64_t(ix) < uint64_t(r.surfaceWidth - 1) && uint64_t(iy) < uint64_t(r.surfaceHeight - 1)) {
        const uint32_t* p = r.pixels + iy * r.surfaceWidth + ix;
        const __m128i zero = _mm_setzero_si128();
        const __m128i wy = _mm_load_si128(reinterpret_cast<const __m128i*>(kWeights.w[(qy >> 9) & 127]));
        const __m128i wx = _mm_load_si128(reinterpret_cast<const __m128i*>(kWeights.w[(qx >> 9) & 127]));
        const __m128i top = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
        const __m128i bottom =
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + r.surfaceWidth)), zero);
        const __m128i v = _mm_srai_epi16(
            _mm_add_epi16(_mm_slli_epi16(top, 7), _mm_mullo_epi16(_mm_sub_epi16(bottom, top), wy)), 7);
        h7 = _mm_add_epi16(_mm_slli_epi16(v, 7), _mm_mullo_epi16(_mm_sub_epi16(_mm_srli_si128(v, 8), v), wx));
    }
    __m128i c = _mm_mulhi_epu16(h7, gain); // (value << 7) x (gain << 9) >> 16 = value x gain
    c = _mm_add_epi16(c, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(r.noise + 4 * i)));
    return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(c, c)));
}

void renderRow(const Row& r) {
    const __m128i gain = _mm_set1_epi16(int16_t(r.gain * 2));
    const __m128i bed7 =
        _mm_slli_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(bedSurfaceWord())), _mm_setzero_si128()), 7);
    int64_t qx = r.qx, qy = r.qy;
    uint8_t* out = r.out;
    const int last = r.width - 1;
    for (int i = 0; i < last; ++i, qx += r.stepX, qy += r.stepY, out += 3) {
        const uint32_t word = shade(r, qx, qy, i, bed7, gain);
        std::memcpy(out, &word, 4); // the fourth byte is the next pixel's, written next
    }
    const uint32_t word = shade(r, qx, qy, last, bed7, gain);
    std::memcpy(out, &word, 3);
}
#else
void renderRow(const Row& r) {
    const int64_t sw = r.surfaceWidth, sh = r.surfaceHeight;
    int64_t qx = r.qx, qy = r.qy;
    uint8_t* out = r.out;
    for (int i = 0; i < r.width; ++i, qx += r.stepX, qy += r.stepY, out += 3) {
        const int64_t ix = qx >> 16, iy = qy >> 16;
        uint32_t c = bedSurfaceWord();
        if (uint64_t(ix) < uint64_t(sw - 1) && uint64_t(iy) < uint64_t(sh - 1)) {
            const uint32_t* p = r.pixels + iy * sw + ix;
            const uint32_t fx = uint32_t(qx >> 8) & 0xFFu, fy = uint32_t(qy >> 8) & 0xFFu;
            c = lerp(lerp(p[0], p[1], fx), lerp(p[sw], p[sw + 1], fx), fy);
        }
        for (int k = 0; k < 3; ++k) {
            const int v = ((int((c >> (8 * k)) & 0xFF) * r.gain) >> 8) + r.noise[4 * i + k];
            out[k] = uint8_t(std::clamp(v, 0, 255));
        }
    }
}
#endif

bool finite(double v) {
    return std::isfinite(v);
}

} // namespace

std::string VirtualCamera::check(const VirtualCameraOptions& o) {
    if (!finite(o.boardStepsPerPixel) || o.boardStepsPerPixel <= 1e-4 || o.boardStepsPerPixel > 1e4) {
        return "the board scale must lie between 0.0001 and 10000 steps a pixel";
    }
    if (!finite(o.stepsPerPixelX) || !finite(o.stepsPerPixelY) || o.stepsPerPixelX <= 1e-4 ||
        o.stepsPerPixelY <= 1e-4 || o.stepsPerPixelX > 1e4 || o.stepsPerPixelY > 1e4) {
        return "the camera scale must lie between 0.0001 and 10000 steps a pixel";
    }
    const double limit = 1e9;
    if (!finite(o.boardX) || !finite(o.boardY) || !finite(o.offsetX) || !finite(o.offsetY) ||
        std::abs(o.boardX) > limit || std::abs(o.boardY) > limit || std::abs(o.offsetX) > limit ||
        std::abs(o.offsetY) > limit) {
        return "the board position and the camera offset must be finite and within 1e9 steps";
    }
    if (!finite(o.boardRotationDeg) || std::abs(o.boardRotationDeg) > 360) {
        return "the board rotation must lie between -360 and 360 degrees";
    }
    if (o.blurPasses < 0 || o.blurPasses > 8) {
        return "the blur must be 0 to 8 passes";
    }
    if (!finite(o.noiseSigma) || o.noiseSigma < 0 || o.noiseSigma > 64) {
        return "the noise must lie between 0 and 64 grey levels";
    }
    if (!finite(o.ambient) || o.ambient < 0 || o.ambient > 1) {
        return "the ambient light must lie between 0 and 1";
    }
    return {};
}

VirtualCamera::VirtualCamera(VirtualCameraOptions options) : FOptions(std::move(options)) {
    if (!FOptions.board) {
        FOptions.board = VirtualBoard::defaultBoard();
    }
    FSurface = FOptions.board->surface(FOptions.blurPasses);
    const double a = FOptions.boardRotationDeg * std::numbers::pi / 180.0;
    FCos = std::cos(a);
    FSin = std::sin(a);
    FNoise = makeNoise(FOptions.noiseSeed, FOptions.noiseSigma);
}

QPointF VirtualCamera::boardToBed(QPointF b) const {
    const double s = FOptions.boardStepsPerPixel;
    const double u = b.x(), v = FOptions.board->height() - b.y(); // from the bottom-left corner, y up
    return {FOptions.boardX + s * (FCos * u - FSin * v), FOptions.boardY + s * (FSin * u + FCos * v)};
}

QPointF VirtualCamera::bedToBoard(QPointF bed) const {
    const double s = FOptions.boardStepsPerPixel;
    const double dx = bed.x() - FOptions.boardX, dy = bed.y() - FOptions.boardY;
    return {(FCos * dx + FSin * dy) / s, FOptions.board->height() - (-FSin * dx + FCos * dy) / s};
}

QPointF VirtualCamera::bedToImage(QPointF bed, double carriageX, double carriageY, int width,
                                  int height) const {
    return {width / 2.0 - (bed.x() - (carriageX - FOptions.offsetX)) / FOptions.stepsPerPixelX,
            height / 2.0 + (bed.y() - (carriageY - FOptions.offsetY)) / FOptions.stepsPerPixelY};
}

QPointF VirtualCamera::imageToBed(QPointF image, double carriageX, double carriageY, int width,
                                  int height) const {
    return {carriageX - FOptions.offsetX - (image.x() - width / 2.0) * FOptions.stepsPerPixelX,
            carriageY - FOptions.offsetY + (image.y() - height / 2.0) * FOptions.stepsPerPixelY};
}

double VirtualCamera::gain(int light1, int light2) const {
    const double l1 = std::clamp(light1, 0, 100), l2 = std::clamp(light2, 0, 100);
    return FOptions.ambient + (1.0 - FOptions.ambient) * (l1 + l2 / 2.0) / 100.0;
}

QImage VirtualCamera::render(int width, int height, double carriageX, double carriageY, int light1,
                             int light2, int64_t frameNumber) const {
    if (width < 1 || height < 1 || width > kMaxFrameSide || height > kMaxFrameSide) {
        return {};
    }
    QImage image(width, height, QImage::Format_RGB888);
    render(image.bits(), image.bytesPerLine(), width, height, carriageX, carriageY, light1, light2,
           frameNumber);
    return image;
}

bool VirtualCamera::render(uint8_t* rgb, int64_t bytesPerLine, int width, int height, double carriageX,
                           double carriageY, int light1, int light2, int64_t frameNumber) const {
    if (rgb == nullptr || width < 1 || height < 1 || width > kMaxFrameSide || height > kMaxFrameSide ||
        bytesPerLine < int64_t(width) * 3) {
        return false;
    }
    // Image pixel centre -> surface sampling position (surface = board + 1-pixel border, sampled
    // between pixel centres, so board + 0.5), as one affine map stepped in 16.16 fixed point.
    // The map is affine, so its steps per image column and row are taken from the geometry above
    // over the whole frame (one place for the conventions, little rounding).
    const auto surfaceAt = [&](double x, double y) {
        return bedToBoard(imageToBed({x, y}, carriageX, carriageY, width, height)) + QPointF(0.5, 0.5);
    };
    const QPointF q0 = surfaceAt(0.5, 0.5);
    const QPointF du = (surfaceAt(0.5 + width, 0.5) - q0) / width;
    const QPointF dv = (surfaceAt(0.5, 0.5 + height) - q0) / height;
    const double duX = du.x(), duY = du.y(), dvX = dv.x(), dvY = dv.y();
    const auto fixed = [](double v) { return int64_t(std::llround(v * 65536.0)); };

    Row row;
    row.pixels = FSurface->pixels.data();
    row.surfaceWidth = FSurface->width;
    row.surfaceHeight = FSurface->height;
    row.stepX = fixed(duX);
    row.stepY = fixed(duY);
    row.width = width;
    row.gain = int(std::lround(gain(light1, light2) * 256.0));
    const uint64_t frameKey = mix(uint64_t(frameNumber) ^ (uint64_t(FOptions.noiseSeed) << 32));
    for (int j = 0; j < height; ++j) {
        row.out = rgb + int64_t(j) * bytesPerLine;
        row.noise = FNoise.data() + 4 * (mix(frameKey + uint64_t(j)) % kNoiseLength);
        row.qx = fixed(q0.x() + j * dvX);
        row.qy = fixed(q0.y() + j * dvY);
        renderRow(row);
    }
    return true;
}

} // namespace qoremu
