#include "TempDir.h"

#include "common/Error.h"
#include "common/MappedFile.h"

#include <gtest/gtest.h>

#include <string>

using engine::MappedFile;

TEST(MappedFile, MapsTheWholeFile)
{
    TempDir dir;
    const auto path = dir.write("a.bin", std::string("abc\0def", 7));

    MappedFile file(path);
    ASSERT_EQ(file.size(), 7u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data()), file.size()), std::string("abc\0def", 7));
    EXPECT_EQ(file.path(), path);
}

TEST(MappedFile, EmptyFileGivesEmptyMapping)
{
    TempDir dir;
    MappedFile file(dir.write("empty.bin", ""));
    EXPECT_EQ(file.size(), 0u);
    EXPECT_TRUE(file.bytes().empty());
}

TEST(MappedFile, MoveKeepsTheAddress)
{
    TempDir dir;
    MappedFile first(dir.write("a.bin", "0123456789"));
    const std::byte* address = first.data();

    MappedFile second(std::move(first));
    EXPECT_EQ(second.data(), address);
    EXPECT_EQ(first.size(), 0u);

    MappedFile third(dir.write("b.bin", "xy"));
    third = std::move(second);
    EXPECT_EQ(third.data(), address);
    EXPECT_EQ(third.size(), 10u);
}

TEST(MappedFile, ErrorsNameTheFile)
{
    TempDir dir;
    for (const auto& path : {dir / "missing.bin", dir.path()}) {
        try {
            MappedFile file(path);
            FAIL() << "no error for " << path;
        } catch (const engine::Error& error) {
            EXPECT_NE(std::string(error.what()).find(path.string()), std::string::npos) << error.what();
        }
    }
}
