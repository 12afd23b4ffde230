// scattering_table: makes the cloud march's table of multiply-scattered light by Monte Carlo and writes it.
//
//   scattering_table [file] [threads] [collisions per run]
//       file        default cloud_scattering_table.bin in the current folder
//       threads     default 4
//       collisions  default 20000000 (each of the table's slabs and suns is one run)
//
// The project's textures/cloud_scattering_table.bin was made with the defaults; the tests rerun a cut-down
// generation and check the shipped table against it.
#include "tools/scatteringtable/scatteringtablegenerator.h"

#include "platform/base/fileloader.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    using namespace orvel::scatteringtable;
    const std::string path = argc > 1 ? argv[1] : "cloud_scattering_table.bin";
    GeneratorSettings settings;
    if (argc > 2)
        settings.threads = std::max(1, std::atoi(argv[2]));
    if (argc > 3)
        settings.collisionsPerRun = std::strtoull(argv[3], nullptr, 10);
    const auto start = std::chrono::steady_clock::now();
    const orvel::clouds::CloudScatteringTable table = GenerateCloudScatteringTable(settings, [&](int done, int total) {
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::fprintf(stderr, "\r%d / %d runs, %.0f s", done, total, s);
    });
    std::fprintf(stderr, "\n");
    const std::vector<uint8_t> bytes = orvel::clouds::EncodeCloudScatteringTable(table);
    std::string error;
    if (!orvel::base::FileLoader::GetFileLoader()->Save(path, bytes.data(), bytes.size(), &error))
    {
        std::fprintf(stderr, "scattering_table: cannot write %s: %s\n", path.c_str(), error.c_str());
        return 1;
    }
    std::printf("%s: %zu bytes, %.0f s on %d threads\n", path.c_str(), bytes.size(),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), settings.threads);
    return 0;
}
