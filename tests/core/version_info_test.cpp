/*
 * Checks how version numbers and named resources are read from program files, from single 32-bit
 * halves up to a whole ELF image. The tests kept from Windows builds pass files that are cut short
 * or altered to readResource, and the altered ones are compared with the block of the intact
 * program. ElfImage holds that program's bytes and lets a test edit headers before saving a copy.
 * The last test skips files and gives hand-built blocks straight to decodeVersionBlock. Unusable
 * input must give an empty optional or a zero version.
 */
#include "core/platform.h"
#include "core/version_info.h"
#include "support/file_bytes.h"
#include "support/temp_home.h"
#include "support/version_cases.h"

#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <elf.h>
#include <link.h>
#endif

namespace cartwell {
namespace {

namespace fs = std::filesystem;

using test::ReadFileBytes;
using test::WriteFileBytes;

TEST(VersionInfoTest, VersionToTextWithAndWithoutBuild) {
    for (const auto& c : test::kVersionTextCases) {
        EXPECT_EQ(VersionToText(c.rec, true), c.withBuild);
        EXPECT_EQ(VersionToText(c.rec, false), c.withoutBuild);
    }
}

// Each 32-bit value carries two numbers, high half first: 0x00010002 gives 1 and 2, 0x00030004
// gives 3 and 4. The last case sets the top bits, so a half widened with its sign would turn
// 0x8000 into -32768 instead of 32768.
TEST(VersionInfoTest, FixedVersionHalvesSplitIntoFourNumbers) {
    EXPECT_EQ(versionFromFixed(0x00000001, 0x00060000), (TVersRec{0, 1, 6, 0}));
    EXPECT_EQ(versionFromFixed(0x00010002, 0x00030004), (TVersRec{1, 2, 3, 4}));
    EXPECT_EQ(versionFromFixed(0xFFFFFFFF, 0x8000FFFF), (TVersRec{65535, 65535, 32768, 65535}));
}

TEST(VersionInfoTest, ProgramWithoutVersionBlockGivesFourZeros) {
    EXPECT_EQ(GetAppVersion(), TVersRec{});
    EXPECT_EQ(VersionToText(GetAppVersion(), false), "0.0.0");
    const VersionInfo info = readOwnVersionInfo();
    EXPECT_TRUE(info.strings.empty());
    EXPECT_EQ(info.text("CompanyName"), "");
}

TEST(VersionInfoTest, ReadsTheBlockAndResourcesOfAnotherProgramFile) {
    const VersionInfo info = readVersionInfo(CARTWELL_BLOCK_PROGRAM);
    EXPECT_EQ(VersionToText(info.fileVersion, true), CARTWELL_EXPECTED_VERSION);
    EXPECT_EQ(info.text("CompanyName"), "Fenbyworks");
    EXPECT_EQ(info.text("Comments"), "Shared log of ammunition reloads");
    EXPECT_EQ(info.strings.size(), 8u);

    // An optional equals a plain string only when it holds a value, so this checks both that the
    // resource was found and that its bytes match.
    EXPECT_EQ(platform::readResource(CARTWELL_BLOCK_PROGRAM, "CWTEST"),
              ReadFileBytes(CARTWELL_RESOURCE_FIXTURE));
    // A name must match in full and in case: one letter short, one letter long, lower case and
    // empty all find nothing.
    for (const char* name : {"CWTES", "CWTESTX", "cwtest", ""}) {
        EXPECT_FALSE(platform::readResource(CARTWELL_BLOCK_PROGRAM, name).has_value()) << name;
    }
}

TEST(VersionInfoTest, OwnProgramPathNamesThisTestProgram) {
    const std::string path = platform::ownProgramPath();
    ASSERT_FALSE(path.empty());
    EXPECT_TRUE(fs::path(path).is_absolute());
    EXPECT_TRUE(fs::is_regular_file(path));
    EXPECT_EQ(fs::path(path).stem(), "cartwell_core_tests");
}

#ifndef _WIN32

TEST(VersionInfoTest, FilesThatAreNoProgramHoldNothing) {
    test::TempDir dir;
    struct Case {
        const char* name;
        std::optional<std::string> content; // nothing: no file at all
    };
    // The zeroed header is 7 + 57 = 64 bytes, the size of a 64-bit ELF header, so it is long
    // enough to be read but has a section table offset of 0. The PE bytes need the explicit length
    // 4 because the literal holds a NUL that would otherwise end the string.
    const Case cases[] = {
        {"missing", std::nullopt},
        {"empty", std::string()},
        {"text", std::string("#!/bin/sh\necho hello\n")},
        {"magic only", std::string("\177ELF")},
        {"zeroed header", std::string("\177ELF\x02\x01\x01", 7) + std::string(57, '\0')},
        {"PE file", std::string("MZ\x90\0", 4) + std::string(200, '\x01')},
    };
    for (const auto& c : cases) {
        const fs::path file = dir.path() / c.name;
        if (c.content) {
            WriteFileBytes(file, *c.content);
        }
        EXPECT_FALSE(platform::readResource(file.string(), "VERSION").has_value()) << c.name;
        EXPECT_EQ(readVersionInfo(file.string()).fileVersion, TVersRec{}) << c.name;
    }
    EXPECT_FALSE(platform::readResource(dir.path().string(), "VERSION").has_value());
}

// The program that carries a block, with room to damage its headers.
class ElfImage {
public:
    ElfImage() : bytes_(ReadFileBytes(CARTWELL_BLOCK_PROGRAM)) {}

    std::size_t size() const { return bytes_.size(); }
    ElfW(Ehdr) header() const { return at<ElfW(Ehdr)>(0); }
    ElfW(Shdr) section(std::size_t index) const { return at<ElfW(Shdr)>(sectionOffset(index)); }
    // Compares each section's name, found at sh_name inside the names section, with the wanted
    // one. Index 0 means not found; ELF reserves that entry for the null section, so callers can
    // test for a result above 0. The headers must still be intact, since no offset is checked
    // here.
    std::size_t sectionIndex(std::string_view name) const {
        const ElfW(Shdr) names = section(header().e_shstrndx);
        for (std::size_t i = 0; i < header().e_shnum; ++i) {
            if (bytes_.c_str() + names.sh_offset + section(i).sh_name == name) {
                return i;
            }
        }
        return 0;
    }

    void setHeader(const ElfW(Ehdr) & value) { put(0, value); }
    void setSection(std::size_t index, const ElfW(Shdr) & value) {
        put(sectionOffset(index), value);
    }
    void change(const std::function<void(ElfW(Ehdr) &)>& edit) {
        auto value = header();
        edit(value);
        setHeader(value);
    }
    void changeSection(std::size_t index, const std::function<void(ElfW(Shdr) &)>& edit) {
        auto value = section(index);
        edit(value);
        setSection(index, value);
    }
    std::string save(const fs::path& file, std::size_t length) const {
        WriteFileBytes(file, std::string_view(bytes_).substr(0, length));
        return file.string();
    }

private:
    // Worked out from the current header at each call, so an edit to e_shoff or e_shentsize moves
    // where later section edits land.
    std::size_t sectionOffset(std::size_t index) const {
        return header().e_shoff + index * header().e_shentsize;
    }
    // Copying with memcpy works at any offset, whereas a cast pointer would need the bytes to be
    // aligned for T. The caller must keep offset plus the size of T within bytes_.
    template <class T> T at(std::size_t offset) const {
        T value;
        std::memcpy(&value, bytes_.data() + offset, sizeof value);
        return value;
    }
    template <class T> void put(std::size_t offset, const T& value) {
        std::memcpy(bytes_.data() + offset, &value, sizeof value);
    }

    std::string bytes_;
};

TEST(VersionInfoTest, TruncatedProgramFileHoldsNothing) {
    test::TempDir dir;
    const ElfImage image;
    const std::size_t tableStart = image.header().e_shoff;
    ASSERT_GT(image.sectionIndex(".cwres.VERSION"), 0u);
    // The cuts fall in and after the magic, around the end of the header, halfway, at the start of
    // the section table and 3 bytes into its second entry. Losing just the last byte must also
    // lose the block.
    const std::size_t cuts[] = {0,
                                1,
                                4,
                                16,
                                sizeof(ElfW(Ehdr)) - 1,
                                sizeof(ElfW(Ehdr)),
                                image.size() / 2,
                                tableStart,
                                tableStart + sizeof(ElfW(Shdr)) + 3,
                                image.size() - 1};
    for (const std::size_t length : cuts) {
        const std::string file = image.save(dir.path() / "cut", length);
        EXPECT_FALSE(platform::readResource(file, "VERSION").has_value()) << length;
        EXPECT_EQ(readVersionInfo(file).fileVersion, TVersRec{}) << length;
    }
}

TEST(VersionInfoTest, DamagedProgramHeadersNeverReachOutsideTheFile) {
    test::TempDir dir;
    const ElfImage original;
    const std::size_t resource = original.sectionIndex(".cwres.VERSION");
    const std::size_t names = original.header().e_shstrndx;
    const std::size_t count = original.header().e_shnum;
    const std::uint64_t size = original.size();
    ASSERT_GT(resource, 0u);
    const std::string realBlock = *platform::readResource(CARTWELL_BLOCK_PROGRAM, "VERSION");

    struct Case {
        const char* name;
        std::function<void(ElfImage&)> damage;
        bool found; // whether the real block can still be read
    };
    using Eh = ElfW(Ehdr);
    using Sh = ElfW(Shdr);
    // Cases marked true are the intact file and two legal but rare layouts. A resource at size - 2
    // starts inside the file but has only two bytes left, and SHT_NOBITS marks a section that
    // takes no room in the file.
    const Case cases[] = {
        {"intact", [](ElfImage&) {}, true},
        {"extended section count",
         [&](ElfImage& e) {
             // With e_shnum at 0, ELF keeps the real section count in sh_size of section 0, so
             // both edits are needed for a valid file.
             e.change([](Eh& h) { h.e_shnum = 0; });
             e.changeSection(0, [&](Sh& s) { s.sh_size = count; });
         },
         true},
        {"extended names index",
         [&](ElfImage& e) {
             // SHN_XINDEX says that the index of the names section is in sh_link of section 0.
             e.change([](Eh& h) { h.e_shstrndx = SHN_XINDEX; });
             e.changeSection(0, [&](Sh& s) { s.sh_link = static_cast<ElfW(Word)>(names); });
         },
         true},
        {"bad magic", [](ElfImage& e) { e.change([](Eh& h) { h.e_ident[EI_MAG1] = 'X'; }); },
         false},
        {"unknown class", [](ElfImage& e) { e.change([](Eh& h) { h.e_ident[EI_CLASS] = 9; }); },
         false},
        {"other class",
         [](ElfImage& e) {
             e.change([](Eh& h) {
                 h.e_ident[EI_CLASS] = h.e_ident[EI_CLASS] == ELFCLASS64 ? ELFCLASS32 : ELFCLASS64;
             });
         },
         false},
        {"other byte order",
         [](ElfImage& e) {
             e.change([](Eh& h) {
                 h.e_ident[EI_DATA] = h.e_ident[EI_DATA] == ELFDATA2LSB ? ELFDATA2MSB : ELFDATA2LSB;
             });
         },
         false},
        {"no section table", [](ElfImage& e) { e.change([](Eh& h) { h.e_shoff = 0; }); }, false},
        {"table past the end", [&](ElfImage& e) { e.change([&](Eh& h) { h.e_shoff = size; }); },
         false},
        {"table offset wrapping",
         [](ElfImage& e) { e.change([](Eh& h) { h.e_shoff = ~ElfW(Off){0} - 7; }); }, false},
        {"entry size zero", [](ElfImage& e) { e.change([](Eh& h) { h.e_shentsize = 0; }); }, false},
        {"entry size too small",
         [](ElfImage& e) { e.change([](Eh& h) { h.e_shentsize = sizeof(Sh) - 1; }); }, false},
        {"count larger than the file",
         [&](ElfImage& e) {
             e.change([](Eh& h) { h.e_shnum = 0; });
             // In a 64-bit file, 2^40 entries of 64 bytes make 2^46 bytes. That does not overflow
             // 64 bits, so the count has to be measured against the file size.
             e.changeSection(0, [](Sh& s) { s.sh_size = ElfW(Xword){1} << 40; });
         },
         false},
        {"names index out of range",
         [&](ElfImage& e) {
             e.change([&](Eh& h) { h.e_shstrndx = static_cast<ElfW(Half)>(count); });
         },
         false},
        {"extended names index out of range",
         [](ElfImage& e) {
             e.change([](Eh& h) { h.e_shstrndx = SHN_XINDEX; });
             e.changeSection(0, [](Sh& s) { s.sh_link = 0xFFFFFF; });
         },
         false},
        {"names not a string table",
         [&](ElfImage& e) { e.changeSection(names, [](Sh& s) { s.sh_type = SHT_PROGBITS; }); },
         false},
        {"names past the end",
         [&](ElfImage& e) { e.changeSection(names, [&](Sh& s) { s.sh_offset = size; }); }, false},
        {"names size wrapping",
         [&](ElfImage& e) { e.changeSection(names, [](Sh& s) { s.sh_size = ~ElfW(Xword){0}; }); },
         false},
        {"names cut before the terminator",
         [&](ElfImage& e) {
             const auto nameAt = e.section(resource).sh_name;
             // Five bytes keep just ".cwre" of ".cwres.VERSION", so the names end before the NUL
             // and a search for it would run on into bytes that are not names.
             e.changeSection(names, [&](Sh& s) { s.sh_size = nameAt + 5; });
         },
         false},
        {"name offset past the names",
         [&](ElfImage& e) {
             const auto namesSize = e.section(names).sh_size;
             e.changeSection(resource,
                             [&](Sh& s) { s.sh_name = static_cast<ElfW(Word)>(namesSize + 3); });
         },
         false},
        {"resource past the end",
         [&](ElfImage& e) { e.changeSection(resource, [&](Sh& s) { s.sh_offset = size - 2; }); },
         false},
        {"resource size wrapping",
         [&](ElfImage& e) {
             e.changeSection(resource, [](Sh& s) {
                 // In a 64-bit file the sum wraps: 16 + (2^64 - 9) comes out as 7, which looks
                 // like an end inside the file. Comparing the size with what is left after the
                 // offset avoids the sum.
                 s.sh_offset = 16;
                 s.sh_size = ~ElfW(Xword){0} - 8;
             });
         },
         false},
        {"resource without content",
         [&](ElfImage& e) { e.changeSection(resource, [](Sh& s) { s.sh_type = SHT_NOBITS; }); },
         false},
    };
    for (const auto& c : cases) {
        ElfImage image;
        c.damage(image);
        const std::string file = image.save(dir.path() / "damaged", image.size());
        const auto block = platform::readResource(file, "VERSION");
        if (c.found) {
            EXPECT_EQ(block, realBlock) << c.name;
        } else {
            EXPECT_FALSE(block.has_value()) << c.name;
        }
    }
}

// Builds a block of the magic, five 32-bit numbers and the string table; with a 4-byte magic the
// header is 24 bytes.
std::string blockBytes(std::string_view magic, std::uint32_t layout, std::string_view strings) {
    std::string bytes(magic);
    for (const std::uint32_t value : {layout, 0x00020001u, 0x00040003u, 0u, 0u}) {
        // Lowest byte first whatever the host's byte order: 0x00020001 becomes 01 00 02 00.
        for (int shift = 0; shift < 32; shift += 8) {
            bytes.push_back(static_cast<char>((value >> shift) & 0xFF));
        }
    }
    bytes.append(strings);
    return bytes;
}

TEST(VersionInfoTest, DecodesOnlyAWellFormedBlock) {
    using namespace std::string_literals;
    // The s suffix keeps the NULs that split names from values. Empty has an empty value, the next
    // empty name ends the table, and the padding after it is ignored.
    const auto good = platform::decodeVersionBlock(
        blockBytes("CWVB", 1, "CompanyName\0Fenbyworks\0Empty\0\0\0padding"s));
    ASSERT_TRUE(good.has_value());
    EXPECT_EQ(versionFromFixed(good->fileVersionMs, good->fileVersionLs), (TVersRec{2, 1, 4, 3}));
    EXPECT_EQ(good->strings, (std::map<std::string, std::string, std::less<>>{
                                 {"CompanyName", "Fenbyworks"}, {"Empty", ""}}));

    const auto noStrings = platform::decodeVersionBlock(blockBytes("CWVB", 1, "\0"s));
    ASSERT_TRUE(noStrings.has_value());
    EXPECT_TRUE(noStrings->strings.empty());

    // The header is 24 bytes, so 23 is one short. A full pair without the closing empty name is
    // refused too, so a table that stops early cannot pass for a shorter one.
    const std::pair<const char*, std::string> bad[] = {
        {"wrong magic", blockBytes("CWVX", 1, "\0"s)},
        {"later layout", blockBytes("CWVB", 2, "\0"s)},
        {"header cut", blockBytes("CWVB", 1, "").substr(0, 23)},
        {"no string table", blockBytes("CWVB", 1, "")},
        {"no end name", blockBytes("CWVB", 1, "CompanyName\0Fenbyworks\0"s)},
        {"name without value", blockBytes("CWVB", 1, "CompanyName\0"s)},
        {"value cut", blockBytes("CWVB", 1, "CompanyName\0Fenby"s)},
    };
    for (const auto& [name, bytes] : bad) {
        EXPECT_FALSE(platform::decodeVersionBlock(bytes).has_value()) << name;
    }
}

#endif

} // namespace
} // namespace cartwell
