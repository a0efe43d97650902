// Writes the emulated machine's own board (the picture its camera sees by default) to a PNG file, so
// that an operator scenario can import it as the artwork of that board.
// Usage: qor-op-board-picture FILE.png
#include "emulator/VirtualBoard.h"

#include <QGuiApplication>
#include <cstdio>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: qor-op-board-picture FILE.png\n");
        return 2;
    }
    return qoremu::VirtualBoard::defaultBoard()->picture().save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
