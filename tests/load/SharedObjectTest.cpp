// The built shared objects as files: the sonames a program links against, and the library's
// .zel.type section, which the runtime's loader and tools read without loading the library.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Just enough of an ELF64 reader to find a section by name and the dynamic soname; every offset
// is checked against the file, so a damaged file fails the test instead of the program.
class ElfFile {
public:
   // The whole file is read into memory. One that cannot be opened gives no bytes, so the
   // constructor returns early with valid_ still false.
   explicit ElfFile(fs::path const& path) {
      std::ifstream f(path, std::ios::binary);
      bytes_.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
      if (bytes_.size() < sizeof(Elf64_Ehdr)) return;
      std::memcpy(&header_, bytes_.data(), sizeof header_);
      // Checked once so that later code can index headers freely: the whole section header table
      // lies inside the file, and the name table's index is one of its entries. The product cannot
      // overflow, as e_shnum has 16 bits and is widened first.
      valid_ = std::memcmp(header_.e_ident, ELFMAG, SELFMAG) == 0 &&
               header_.e_ident[EI_CLASS] == ELFCLASS64 &&
               header_.e_shentsize == sizeof(Elf64_Shdr) &&
               fits(header_.e_shoff, Elf64_Off(header_.e_shnum) * sizeof(Elf64_Shdr)) &&
               header_.e_shstrndx < header_.e_shnum;
   }

   bool valid() const { return valid_; }

   // The result is a view into bytes_, so it must not outlive this ElfFile.
   std::optional<std::string_view> section(std::string_view name) const {
      if (!valid_) return std::nullopt;
      for (unsigned i = 0; i < header_.e_shnum; ++i) {
         Elf64_Shdr s = sectionHeader(i);
         if (sectionName(s) == name) return contents(s);
      }
      return std::nullopt;
   }

   std::optional<std::string> soname() const {
      if (!valid_) return std::nullopt;
      for (unsigned i = 0; i < header_.e_shnum; ++i) {
         Elf64_Shdr s = sectionHeader(i);
         // For a dynamic section, sh_link is the index of the string table its entries refer to.
         // It comes from the file, so it is checked before use.
         if (s.sh_type != SHT_DYNAMIC || s.sh_link >= header_.e_shnum) continue;
         auto dynamic = contents(s);
         auto strings = contents(sectionHeader(s.sh_link));
         if (!dynamic || !strings) return std::nullopt;
         // Reads whole entries only: with 16-byte entries, a 40-byte section gives those at 0 and
         // 16, and the last 8 bytes are ignored.
         for (std::size_t at = 0; at + sizeof(Elf64_Dyn) <= dynamic->size();
              at += sizeof(Elf64_Dyn)) {
            Elf64_Dyn d;
            std::memcpy(&d, dynamic->data() + at, sizeof d);
            if (d.d_tag == DT_NULL) break;
            if (d.d_tag == DT_SONAME && d.d_un.d_val < strings->size()) {
               return std::string(strings->data() + d.d_un.d_val);
            }
         }
      }
      return std::nullopt;
   }

private:
   // Subtracting avoids a sum that wraps. In a file of 200 bytes, offset 100 and size 2^64-1 would
   // add up to 99 and pass; here the size is compared with 100 and refused.
   bool fits(Elf64_Off offset, Elf64_Off size) const {
      return offset <= bytes_.size() && size <= bytes_.size() - offset;
   }
   // Checks nothing itself: the file must be valid and i below e_shnum. Copying out avoids reading
   // a struct at a misaligned address.
   Elf64_Shdr sectionHeader(unsigned i) const {
      Elf64_Shdr s;
      std::memcpy(&s, bytes_.data() + header_.e_shoff + i * sizeof(Elf64_Shdr), sizeof s);
      return s;
   }
   std::optional<std::string_view> contents(Elf64_Shdr const& s) const {
      if (s.sh_type == SHT_NOBITS || !fits(s.sh_offset, s.sh_size)) return std::nullopt;
      return std::string_view(bytes_.data() + s.sh_offset, s.sh_size);
   }
   std::string_view sectionName(Elf64_Shdr const& s) const {
      auto names = contents(sectionHeader(header_.e_shstrndx));
      if (!names || s.sh_name >= names->size()) return {};
      return std::string_view(names->data() + s.sh_name);
   }

   std::vector<char> bytes_;
   Elf64_Ehdr header_{};
   bool valid_ = false;
};

// libHostwatch is built in <build>/src, the runtime libraries in <build>/runtime/<library>.
fs::path buildDir() { return fs::path(HOSTWATCH_LIBRARY).parent_path().parent_path(); }

TEST(SharedObject, TypeSectionListsTheFiveFullNamesInOrder) {
   ElfFile library(HOSTWATCH_LIBRARY);
   ASSERT_TRUE(library.valid()) << HOSTWATCH_LIBRARY;
   auto section = library.section(".zel.type");
   ASSERT_TRUE(section) << "no .zel.type section";
   using namespace std::string_view_literals;
   // The sv literal counts its embedded NULs and the explicit last one, so all five names and
   // their terminators are compared. A plain C string would stop after the first name.
   EXPECT_EQ(*section,
             "Hostwatch::MacEvent\0Hostwatch::GeneralStatus\0Hostwatch::IntfStatus\0"
             "Hostwatch::FdbStatus\0Hostwatch::Status\0"sv);
}

TEST(SharedObject, EveryLibraryCarriesItsVersionZeroSoname) {
   struct Case {
      fs::path file;
      char const* soname;
   };
   Case const cases[] = {
       {fs::path(HOSTWATCH_LIBRARY), "libHostwatch.so.0"},
       {buildDir() / "runtime" / "zel" / "libzel.so.0", "libzel.so.0"},
       {buildDir() / "runtime" / "linkos" / "libLinkos.so.0", "libLinkos.so.0"},
       {buildDir() / "runtime" / "swixel" / "libSwixel.so.0", "libSwixel.so.0"},
   };
   for (auto const& c : cases) {
      SCOPED_TRACE(c.file.string());
      ASSERT_TRUE(fs::exists(c.file));
      ElfFile f(c.file);
      ASSERT_TRUE(f.valid());
      // A file without a soname yields nullopt, which differs from the expected value and fails
      // here.
      EXPECT_EQ(f.soname(), std::optional<std::string>(c.soname));
   }
}

}  // namespace
