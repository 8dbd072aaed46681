// Runs a fuzz target over files without libFuzzer: each argument is a file or a
// folder whose files (sorted, not recursive) are fed to the target once each.
// This is how compilers without libFuzzer replay the seed corpus in the test suite.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size);

namespace {

bool RunFile(const std::filesystem::path& Path) {
    std::ifstream In(Path, std::ios::binary);
    if (!In) {
        std::fprintf(stderr, "cannot read %s\n", Path.c_str());
        return false;
    }
    const std::vector<char> Bytes{std::istreambuf_iterator<char>(In), {}};
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int Runs = 0;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path Arg(argv[i]);
        std::vector<std::filesystem::path> Files;
        if (std::filesystem::is_directory(Arg)) {
            for (const auto& Entry : std::filesystem::directory_iterator(Arg)) {
                if (Entry.is_regular_file()) {
                    Files.push_back(Entry.path());
                }
            }
            std::sort(Files.begin(), Files.end());
        } else {
            Files.push_back(Arg);
        }
        for (const auto& F : Files) {
            if (!RunFile(F)) {
                return 1;
            }
            ++Runs;
        }
    }
    // Feeding nothing is a fault of the caller: an empty corpus tests nothing.
    if (Runs == 0) {
        std::fprintf(stderr, "no inputs\n");
        return 1;
    }
    std::printf("%d inputs replayed\n", Runs);
    return 0;
}
