/*
 * Checks MappedFile under each Residency value. The whole file's bytes appear unchanged at data().
 * An empty file maps to zero bytes. Moving a mapping keeps its address and leaves the source at
 * size zero. Opening a missing path or a folder throws an engine::Error whose message holds the
 * path. Each test writes its input through TempDir, so its files are removed when the test ends.
 */
#include "TempDir.h"

#include "common/Error.h"
#include "common/MappedFile.h"

#include <gtest/gtest.h>

#include <string>

using engine::MappedFile;
using engine::Residency;

class MappedFileTest : public ::testing::TestWithParam<Residency> {};

TEST_P(MappedFileTest, HoldsTheWholeFile)
{
    TempDir dir;
    // The explicit length of 7 keeps the embedded NUL; constructing from the bare literal would
    // stop at it and give 3 bytes.
    const auto path = dir.write("a.bin", std::string("abc\0def", 7));

    MappedFile file(path, GetParam());
    ASSERT_EQ(file.size(), 7u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data()), file.size()), std::string("abc\0def", 7));
    EXPECT_EQ(file.path(), path);

    // Larger than a huge page and not a multiple of one: every byte in its place.
    std::string large(3 * (1 << 20) + 5, '\0');
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<char>(i * 131 % 251);
    MappedFile big(dir.write("big.bin", large), GetParam());
    ASSERT_EQ(big.size(), large.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(big.data()), big.size()), large);
}

TEST_P(MappedFileTest, EmptyFileGivesEmptyMapping)
{
    TempDir dir;
    MappedFile file(dir.write("empty.bin", ""), GetParam());
    EXPECT_EQ(file.size(), 0u);
    EXPECT_TRUE(file.bytes().empty());
}

TEST_P(MappedFileTest, MoveKeepsTheAddress)
{
    TempDir dir;
    MappedFile first(dir.write("a.bin", "0123456789"), GetParam());
    const std::byte* address = first.data();

    MappedFile second(std::move(first));
    EXPECT_EQ(second.data(), address);
    EXPECT_EQ(first.size(), 0u);

    MappedFile third(dir.write("b.bin", "xy"), GetParam());
    third = std::move(second);
    EXPECT_EQ(third.data(), address);
    EXPECT_EQ(third.size(), 10u);
}

TEST_P(MappedFileTest, ErrorsNameTheFile)
{
    TempDir dir;
    // The second path is the temporary folder itself, which must also fail to map and be named in
    // the error.
    for (const auto& path : {dir / "missing.bin", dir.path()}) {
        try {
            MappedFile file(path, GetParam());
            FAIL() << "no error for " << path;
        } catch (const engine::Error& error) {
            EXPECT_NE(std::string(error.what()).find(path.string()), std::string::npos) << error.what();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Residencies, MappedFileTest, ::testing::Values(Residency::Mapped, Residency::Resident),
                         [](const auto& info) { return info.param == Residency::Mapped ? "Mapped" : "Resident"; });
