// The import page's path for one Gerber or Excellon file, as the operator meets it: from the file
// chosen to the layer shown, on the page's own controller. bench/rastra_vs_gerbv.sh runs it against
// gerbv.
// Usage: bench_import FILE [DPI]   (default 2400; Excellon by the suffixes the import page offers)
#include "ImportRig.h"
#include "shell/LangDictionary.h"

#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_import FILE [DPI]\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (!qor::TLangDictionary::Instance().LoadFromFile(QStringLiteral(":/sysdata.bin")))
        return 1;
    bench::TImportRig rig;
    const double s = rig.Import(QString::fromLocal8Bit(argv[1]), argc > 2 ? std::atoi(argv[2]) : 2400);
    if (s < 0)
        return 1;
    const QImage& bitmap = rig.Layers().Layer(1).Bitmap;
    std::printf("layer: %d x %d px\n", bitmap.width(), bitmap.height());
    std::printf("import_s: %.4f\n", s);
    return 0;
}
