// Renders one Gerber or Excellon file through the exported functions of Rastra_x32, as QOR calls them:
//   rastra_render gerber|excellon <input> <output.bmp> <dpi>
// Prints the result code, the offsets (and the hole count) and the picture size.
#include "rastra/rastra.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s gerber|excellon <input> <output.bmp> <dpi>\n", argv[0]);
        return 2;
    }
    const std::string kind = argv[1];
    const double dpi = std::atof(argv[4]);
    int32_t ox = 0, oy = 0, holes = 0;
    int32_t code = 0;
    if (kind == "gerber")
        code = processGerber(dpi, 0, 0, 0, 0, 0, 0, 0, 1.0, 1.0, argv[3], argv[2], &ox, &oy);
    else if (kind == "excellon")
        code = processExcellon(dpi, 0, 0.0, 0, 0.0, 1.0, 1.0, 0, 1, 0.5, argv[3], argv[2], &holes, &ox, &oy);
    else {
        std::fprintf(stderr, "unknown kind %s\n", kind.c_str());
        return 2;
    }
    std::printf("result %d offset %d %d holes %d\n", code, ox, oy, holes);
    return code == 0 ? 0 : 1;
}
