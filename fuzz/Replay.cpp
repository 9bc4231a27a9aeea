// Replays inputs through a fuzz target's entry function without libFuzzer, as the tests do with
// the regression inputs and the seed corpus of each target. Each argument is a file, or a
// directory whose files are replayed in name order; a missing directory holds no inputs. A broken
// invariant aborts (and names the input first); otherwise the exit status is 0.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size);

int main(int argc, char** argv) {
   namespace fs = std::filesystem;
   std::vector<fs::path> inputs;
   for (int i = 1; i < argc; ++i) {
      fs::path const p(argv[i]);
      if (fs::is_directory(p)) {
         for (auto const& e : fs::directory_iterator(p)) {
            if (e.is_regular_file() && e.path().filename().string()[0] != '.') {
               inputs.push_back(e.path());
            }
         }
      } else if (fs::exists(p)) {
         inputs.push_back(p);
      }
   }
   std::sort(inputs.begin(), inputs.end());
   for (fs::path const& p : inputs) {
      std::ifstream f(p, std::ios::binary);
      std::vector<char> const bytes((std::istreambuf_iterator<char>(f)),
                                    std::istreambuf_iterator<char>());
      if (!f.eof() && f.fail()) {
         std::fprintf(stderr, "cannot read %s\n", p.c_str());
         return 1;
      }
      std::fprintf(stderr, "replaying %s\n", p.c_str());
      LLVMFuzzerTestOneInput(reinterpret_cast<std::uint8_t const*>(bytes.data()), bytes.size());
   }
   std::printf("replayed %zu inputs\n", inputs.size());
   return 0;
}
