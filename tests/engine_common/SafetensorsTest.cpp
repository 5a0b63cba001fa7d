/*
 * Tests the safetensors reader, writer and sharded-model loader on two kinds of input.
 * SafetensorsWriter output is used for round trips, and rawFile builds hand-made bytes that each
 * break one rule. SafetensorsFile opens a path, while parseSafetensors reads a byte span.
 * SafetensorsModel joins several files, either through an index JSON or by taking every
 * .safetensors file in a folder. errorOf catches each failure, and the checks confirm that the
 * message names the file and, where one is at fault, the tensor.
 */
#include "TempDir.h"

#include "common/Error.h"
#include "common/MappedFile.h"
#include "common/Safetensors.h"
#include "common/SafetensorsWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

using engine::DType;
using engine::Error;
using engine::MappedFile;
using engine::SafetensorsFile;
using engine::SafetensorsModel;
using engine::SafetensorsWriter;

namespace {

// The bytes of a safetensors file with this header text and data area; the length
// field is the header's own length unless given.
std::string rawFile(const std::string& header, const std::string& data,
                    std::optional<std::uint64_t> headerLength = std::nullopt)
{
    // The loop writes the 8-byte length field lowest byte first: a 58-byte header gives 0x3a and
    // then seven zero bytes. Passing headerLength lets a case claim a length that disagrees with
    // the header text.
    const std::uint64_t length = headerLength.value_or(header.size());
    std::string bytes;
    for (int i = 0; i < 8; ++i)
        bytes.push_back(static_cast<char>((length >> (8 * i)) & 0xff));
    return bytes + header + data;
}

std::span<const std::byte> asBytes(const std::string& text)
{
    // The span views the string's own characters and copies nothing, so the string must outlive
    // it.
    return std::as_bytes(std::span(text));
}

template <typename T>
std::span<const std::byte> asBytes(const std::vector<T>& values)
{
    // The span views the vector's elements as raw bytes in host order: six floats give 24 bytes.
    return std::as_bytes(std::span(values));
}

// Runs action and returns the what() text of an engine Error it throws; other exceptions pass
// through. If nothing is thrown, it returns the marker "(no error)", which none of the fragments
// expected here contain.
std::string errorOf(auto&& action)
{
    try {
        action();
    } catch (const Error& error) {
        return error.what();
    }
    return "(no error)";
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

} // namespace

// Covers a 2-D float matrix, raw half floats, a rank-0 scalar, booleans and a zero-element BF16
// tensor, then reads each back.
TEST(Safetensors, WriterAndReaderRoundTrip)
{
    TempDir dir;
    const std::vector<float> weights{1.0f, -2.5f, 3.25f, 4.0f, 5.0f, 6.0f};
    const std::vector<std::uint16_t> halves{0x3c00, 0xc000, 0x7bff};
    const std::vector<std::int64_t> scalar{-7};
    const std::vector<std::uint8_t> flags{1, 0, 1};

    SafetensorsWriter writer;
    writer.add("encoder.weight", DType::F32, {2, 3}, asBytes(weights));
    writer.add("half", DType::F16, {3}, asBytes(halves));
    // An empty shape is a scalar with one element, so the 8 bytes of the single int64 are its
    // data.
    writer.add("step", DType::I64, {}, asBytes(scalar));
    writer.add("mask", DType::BOOL, {3}, asBytes(flags));
    // Shape {0, 4} has no elements, so an empty span is its whole data.
    writer.add("empty", DType::BF16, {0, 4}, {});
    writer.setMetadata("format", "pt");
    const auto path = dir / "model.safetensors";
    writer.write(path);

    SafetensorsFile file(path);
    EXPECT_EQ(file.tensors().size(), 5u);
    EXPECT_EQ(file.metadata().at("format"), "pt");

    // The dtype and shape passed here are checked against the file; the returned view records the
    // path string it came from.
    const auto& matrix = file.tensor("encoder.weight", DType::F32, {2, 3});
    ASSERT_EQ(matrix.byteSize, weights.size() * sizeof(float));
    EXPECT_EQ(std::memcmp(matrix.data, weights.data(), matrix.byteSize), 0);
    EXPECT_EQ(matrix.file, path.string());

    const auto& half = file.tensor("half", DType::F16, {3});
    EXPECT_EQ(std::memcmp(half.data, halves.data(), half.byteSize), 0);
    const auto& step = file.tensor("step", DType::I64, {});
    EXPECT_EQ(step.elementCount(), 1u);
    EXPECT_EQ(std::memcmp(step.data, scalar.data(), 8), 0);
    // Looked up by name alone, the tensor still reports its stored dtype.
    EXPECT_EQ(file.tensor("mask").dtype, DType::BOOL);
    EXPECT_EQ(file.tensor("empty", DType::BF16, {0, 4}).byteSize, 0u);
    // Each tensor's data address must be a multiple of its element size, for example 4 for F32 and
    // 8 for I64.
    for (const auto& [name, tensor] : file.tensors())
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(tensor.data) % engine::dtypeSize(tensor.dtype), 0u) << name;

    // The header is padded so that the data area starts on an 8-byte boundary, and no
    // temporary file is left beside the result.
    MappedFile raw(path);
    std::uint64_t headerLength = 0;
    // The first 8 bytes hold the header length; the data area starts at 8 + length, so a length
    // that is a multiple of 8 puts it on an 8-byte boundary.
    std::memcpy(&headerLength, raw.data(), 8);
    EXPECT_EQ(headerLength % 8, 0u);
    // Counting every directory entry means a leftover file of any name would fail this.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(Safetensors, TensorsAreViewsIntoTheBytes)
{
    // A one-tensor file of the two U8 bytes "xy". The view must point at the last two bytes of
    // this very string, which shows the parse keeps pointers into its input.
    const std::string bytes = rawFile(R"({"a":{"dtype":"U8","shape":[2],"data_offsets":[0,2]}})", "xy");
    const auto table = engine::parseSafetensors(asBytes(bytes), "in-memory");
    const auto& view = table.tensors.at("a");
    EXPECT_EQ(reinterpret_cast<const char*>(view.data), bytes.data() + bytes.size() - 2);
    EXPECT_EQ(view.byteSize, 2u);
}

TEST(Safetensors, MalformedFilesGiveErrorsNamingFileAndTensor)
{
    struct Case {
        const char* what;
        std::string bytes;
        std::string message; // part of the expected error
    };
    // A valid header for a 2x2 F32 tensor of 16 bytes; most cases below change one thing in it or
    // in the length field.
    const std::string good = R"({"w":{"dtype":"F32","shape":[2,2],"data_offsets":[0,16]}})";
    // Sixteen zero bytes fill the data area that the good header describes.
    const std::string sixteen(16, '\0');
    // Each case gives the fault, the bytes and a fragment its error must contain. Shape [2,3] of
    // F32 needs 2*3*4 = 24 bytes, but the offsets give 16. A header length of ~0 makes 8 + length
    // wrap to 7 in 64 bits, yet it must still be reported as running past the end. 4294967296
    // squared already exceeds 64 bits, and 2^62 F64 elements need 2^65 bytes. Offsets [0,8] in a
    // 16-byte area leave 8 bytes unowned, and [0,9] then [8,16] overlap at byte 8.
    const Case cases[] = {
        {"shorter than the length field", "abc", "too short"},
        {"truncated header", rawFile(good, "").substr(0, 30), "runs past the end of the file"},
        {"header length past the file", rawFile(good, sixteen, 1ull << 40), "runs past the end of the file"},
        {"header length wraps around", rawFile(good, sixteen, ~0ull), "runs past the end of the file"},
        {"bad JSON", rawFile(R"({"w":{"dtype":)", sixteen), "not valid JSON"},
        {"header not an object", rawFile("[1,2]", sixteen), "not a JSON object"},
        {"entry not an object", rawFile(R"({"w":3})", sixteen), "tensor 'w': entry is not an object"},
        {"unknown dtype", rawFile(R"({"w":{"dtype":"F128","shape":[2,2],"data_offsets":[0,16]}})", sixteen),
         "tensor 'w': unknown dtype 'F128'"},
        {"missing dtype", rawFile(R"({"w":{"shape":[2,2],"data_offsets":[0,16]}})", sixteen), "tensor 'w': missing dtype"},
        {"missing shape", rawFile(R"({"w":{"dtype":"F32","data_offsets":[0,16]}})", sixteen), "tensor 'w': missing shape"},
        {"shape/size mismatch", rawFile(R"({"w":{"dtype":"F32","shape":[2,3],"data_offsets":[0,16]}})", sixteen),
         "tensor 'w': shape [2, 3] of F32 needs 24 bytes, data_offsets give 16"},
        {"negative extent", rawFile(R"({"w":{"dtype":"F32","shape":[-2,2],"data_offsets":[0,16]}})", sixteen),
         "tensor 'w': shape holds"},
        {"fractional extent", rawFile(R"({"w":{"dtype":"F32","shape":[2.5],"data_offsets":[0,16]}})", sixteen),
         "tensor 'w': shape holds"},
        {"offset past the file", rawFile(R"({"w":{"dtype":"F32","shape":[2,2],"data_offsets":[8,24]}})", sixteen),
         "tensor 'w': data runs past the end of the file"},
        {"offsets reversed", rawFile(R"({"w":{"dtype":"U8","shape":[0],"data_offsets":[9,1]}})", sixteen),
         "tensor 'w': data_offsets are not an ordered pair"},
        {"offsets not a pair", rawFile(R"({"w":{"dtype":"U8","shape":[1],"data_offsets":[0]}})", sixteen),
         "tensor 'w': missing data_offsets"},
        {"shape overflows 64 bits",
         rawFile(R"({"w":{"dtype":"U8","shape":[4294967296,4294967296,16],"data_offsets":[0,16]}})", sixteen),
         "tensor 'w': shape is too large"},
        {"byte count overflows 64 bits",
         rawFile(R"({"w":{"dtype":"F64","shape":[4611686018427387904],"data_offsets":[0,16]}})", sixteen),
         "tensor 'w': shape is too large"},
        {"extent beyond 64 bits", rawFile(R"({"w":{"dtype":"U8","shape":[1e30],"data_offsets":[0,16]}})", sixteen),
         "tensor 'w': shape holds"},
        {"metadata not strings", rawFile(R"({"__metadata__":{"n":1}})", ""), "__metadata__ entry 'n' is not a string"},
        {"header nested too deep", rawFile(R"({"__metadata__":)" + std::string(100000, '[') + std::string(100000, ']') + "}", ""),
         "the header nests its arrays and objects deeper than any model file"},
        {"a gap before a tensor", rawFile(R"({"w":{"dtype":"U8","shape":[8],"data_offsets":[8,16]}})", sixteen),
         "tensor 'w': does not start where the tensor before it ends (a gap at byte 0"},
        {"overlapping tensors",
         rawFile(R"({"v":{"dtype":"U8","shape":[9],"data_offsets":[0,9]},"w":{"dtype":"U8","shape":[8],"data_offsets":[8,16]}})",
                 sixteen),
         "tensor 'w': does not start where the tensor before it ends (an overlap at byte 8"},
        {"bytes after the last tensor", rawFile(R"({"w":{"dtype":"U8","shape":[8],"data_offsets":[0,8]}})", sixteen),
         "8 bytes after the last tensor belong to no tensor"},
    };
    // All cases reuse one file name; TempDir::write truncates, so each file holds only its own
    // case's bytes.
    TempDir dir;
    for (const Case& c : cases) {
        const auto path = dir.write("bad.safetensors", c.bytes);
        // The file is opened inside errorOf, so the error caught comes from the constructor.
        const std::string message = errorOf([&] { SafetensorsFile file(path); });
        EXPECT_TRUE(contains(message, c.message)) << c.what << ": " << message;
        // Every message must carry the path, including those for faults that name no tensor.
        EXPECT_TRUE(contains(message, path.string())) << c.what << ": " << message;
    }
}

TEST(Safetensors, NothingOutsideTheTensorsIsReadIntoMemory)
{
    // A sparse pad of 4 GiB after the last tensor: refused before the file is read.
    TempDir dir;
    const std::vector<float> values(4, 1.0f);
    SafetensorsWriter writer;
    writer.add("w", DType::F32, {4}, asBytes(values));
    const auto path = dir / "padded.safetensors";
    writer.write(path);
    // 4ull << 30 adds 4294967296 bytes, the exact count that the expected message quotes. The
    // added range is sparse, so the file takes little disk space.
    std::filesystem::resize_file(path, std::filesystem::file_size(path) + (4ull << 30));
    const std::string message = errorOf([&] { SafetensorsFile file(path, engine::Residency::Resident); });
    EXPECT_EQ(message, path.string() + ": 4294967296 bytes after the last tensor belong to no tensor");
}

TEST(Safetensors, HeaderLengthIsBounded)
{
    // A sparse file: large enough to hold the claimed header, yet it takes no space.
    TempDir dir;
    // One byte more than the reader's limit, with an empty header text.
    const std::uint64_t length = engine::kMaxSafetensorsHeaderBytes + 1;
    const auto path = dir.write("huge.safetensors", rawFile("", "", length));
    // Growing the file to 8 + length + 16 bytes keeps the claimed header inside the file, so the
    // size limit is the only fault left.
    std::filesystem::resize_file(path, 8 + length + 16);

    const std::string message = errorOf([&] { SafetensorsFile file(path); });
    EXPECT_TRUE(contains(message, "is larger than allowed")) << message;
}

TEST(Safetensors, LookupErrorsNameTensorAndFile)
{
    TempDir dir;
    const std::vector<float> values(6, 1.0f);
    SafetensorsWriter writer;
    writer.add("w", DType::F32, {2, 3}, asBytes(values));
    const auto path = dir / "m.safetensors";
    writer.write(path);
    SafetensorsFile file(path);

    // find reports an unknown name as null, while tensor throws. A missing-tensor message puts the
    // path last; mismatch messages start with it.
    EXPECT_EQ(file.find("nothing"), nullptr);
    EXPECT_EQ(errorOf([&] { file.tensor("nothing"); }), "missing tensor nothing in " + path.string());
    EXPECT_EQ(errorOf([&] { file.tensor("w", DType::F16, {2, 3}); }),
              path.string() + ": tensor 'w': is F32 [2, 3], expected F16 [2, 3]");
    // expectShape on a found tensor reports the stored shape before the expected one.
    EXPECT_EQ(errorOf([&] { file.tensor("w").expectShape({3, 2}); }),
              path.string() + ": tensor 'w': has shape [2, 3], expected [3, 2]");
}

TEST(Safetensors, ShardedModelOpensEachShardOnce)
{
    TempDir dir;
    const std::vector<float> a{1, 2}, b{3}, c{4, 5, 6};
    SafetensorsWriter first;
    first.add("a", DType::F32, {2}, asBytes(a));
    first.add("b", DType::F32, {1}, asBytes(b));
    first.write(dir / "model-00001-of-00002.safetensors");
    SafetensorsWriter second;
    second.add("c", DType::F32, {3}, asBytes(c));
    second.write(dir / "model-00002-of-00002.safetensors");
    // The index maps each tensor to its shard; total_size 24 is the six floats across both shards.
    // Shard one holds two tensors, yet files() must count it once.
    dir.write("model.safetensors.index.json", R"({"metadata":{"total_size":24},"weight_map":{
        "a":"model-00001-of-00002.safetensors","b":"model-00001-of-00002.safetensors",
        "c":"model-00002-of-00002.safetensors"}})");

    SafetensorsModel model(dir.path());
    EXPECT_EQ(model.files().size(), 2u);
    EXPECT_EQ(model.tensors().size(), 3u);
    EXPECT_EQ(model.tensor("c", DType::F32, {3}).file, (dir / "model-00002-of-00002.safetensors").string());
    EXPECT_EQ(reinterpret_cast<const float*>(model.tensor("b").data)[0], 3.0f);
    // A tensor missing from a model is reported against the folder, not a shard.
    EXPECT_EQ(errorOf([&] { model.tensor("d"); }), "missing tensor d in " + dir.path().string());
}

TEST(Safetensors, BadShardIndexesAreRejected)
{
    struct Case {
        const char* what;
        std::string index;
        std::string message;
    };
    // A ../ path and a non-string value both count as naming no valid file. A shard that cannot be
    // opened must be named, and a name absent from its shard must be reported.
    const Case cases[] = {
        {"not JSON", "{", "not a valid JSON object"},
        {"no weight map", R"({"metadata":{}})", "missing weight_map"},
        {"shard outside the folder", R"({"weight_map":{"a":"../outside.safetensors"}})", "tensor 'a' names no valid file"},
        {"shard not a string", R"({"weight_map":{"a":7}})", "tensor 'a' names no valid file"},
        {"missing shard", R"({"weight_map":{"a":"gone.safetensors"}})", "gone.safetensors"},
        {"tensor not in its shard", R"({"weight_map":{"zz":"one.safetensors"}})", "missing tensor zz in"},
    };
    TempDir dir;
    const std::vector<float> a{1};
    SafetensorsWriter writer;
    writer.add("a", DType::F32, {1}, asBytes(a));
    writer.write(dir / "one.safetensors");
    for (const Case& c : cases) {
        // Each case rewrites the same index beside the one real shard, one.safetensors, which
        // holds tensor a.
        dir.write("model.safetensors.index.json", c.index);
        const std::string message = errorOf([&] { SafetensorsModel model(dir.path()); });
        EXPECT_TRUE(contains(message, c.message)) << c.what << ": " << message;
    }
}

TEST(Safetensors, ModelWithoutIndexReadsEveryFile)
{
    TempDir dir;
    // A folder with neither an index nor a .safetensors file is an error.
    EXPECT_TRUE(contains(errorOf([&] { SafetensorsModel model(dir.path()); }), "no .safetensors file"));

    const std::vector<float> a{1};
    SafetensorsWriter writer;
    writer.add("a", DType::F32, {1}, asBytes(a));
    writer.write(dir / "model.safetensors");
    // A file without the .safetensors extension is not taken as a shard, so the model below counts
    // one file.
    dir.write("notes.txt", "not a model file");
    SafetensorsModel single(dir.path());
    EXPECT_EQ(single.files().size(), 1u);
    EXPECT_NE(single.find("a"), nullptr);

    // The same writer writes again, so two files both hold a tensor named a, and joining them must
    // fail on the duplicate.
    writer.write(dir / "extra.safetensors");
    const std::string message = errorOf([&] { SafetensorsModel twice(dir.path()); });
    EXPECT_TRUE(contains(message, "tensor 'a': appears in more than one file")) << message;
}

TEST(Safetensors, WriterRejectsBadTensorsAndReportsWriteErrors)
{
    const std::vector<float> three{1, 2, 3};
    SafetensorsWriter writer;
    EXPECT_TRUE(contains(errorOf([&] { writer.add("w", DType::F32, {2, 2}, asBytes(three)); }), "do not match"));
    // 1ull << 62 times 8 is 2^65 elements, past 64 bits; the error must still be the mismatch one.
    EXPECT_TRUE(contains(errorOf([&] { writer.add("w", DType::F32, {1ull << 62, 8}, asBytes(three)); }), "do not match"));
    // __metadata__ is the header key that holds metadata, so the writer refuses it as a tensor
    // name.
    EXPECT_TRUE(contains(errorOf([&] { writer.add("__metadata__", DType::F32, {3}, asBytes(three)); }), "cannot store"));
    writer.add("w", DType::F32, {3}, asBytes(three));
    EXPECT_TRUE(contains(errorOf([&] { writer.add("w", DType::F32, {3}, asBytes(three)); }), "added twice"));

    TempDir dir;
    const auto unreachable = dir / "no-such-folder" / "m.safetensors";
    // A write into a folder that does not exist must fail with the target path in its message.
    EXPECT_TRUE(contains(errorOf([&] { writer.write(unreachable); }), unreachable.string()));

    // Writing over an existing file replaces it whole.
    const auto path = dir.write("m.safetensors", "old contents");
    writer.write(path);
    EXPECT_EQ(SafetensorsFile(path).tensor("w", DType::F32, {3}).byteSize, 12u);
    // Only m.safetensors remains: the old contents were replaced, and no temporary file is left.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}
