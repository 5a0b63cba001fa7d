/*
 * Parses the safetensors layout into views over file memory and gathers the tensors of a model
 * folder, whether or not an index splits them into shards. parseSafetensors() bounds the header's
 * length, size and nesting before parsing it. It then checks each entry against the data area, and
 * finally checks that the tensors tile that area exactly. The views it returns point into the
 * bytes it was given. SafetensorsFile keeps a file's memory together with its table, and
 * SafetensorsModel owns one SafetensorsFile per shard and maps each tensor name to a view inside
 * one of them.
 */
#include "Safetensors.h"

#include "Error.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>
#include <set>

namespace engine {

namespace {

using Json = nlohmann::json;

// Formats a shape for messages: {2, 3} gives "[2, 3]", and an empty shape gives "[]".
std::string shapeText(std::span<const std::size_t> shape)
{
    std::string text = "[";
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (i > 0)
            text += ", ";
        text += std::to_string(shape[i]);
    }
    return text + "]";
}

Error tensorError(const std::string& file, const std::string& tensor, const std::string& what)
{
    return Error(file + ": tensor '" + tensor + "': " + what);
}

// A JSON number that is a non-negative integer, or nothing.
std::optional<std::uint64_t> unsignedValue(const Json& value)
{
    // Integers may arrive as unsigned or signed JSON numbers, so both kinds are checked.
    // Floating-point numbers match neither and give nothing.
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>();
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(value.get<std::int64_t>());
    return std::nullopt;
}

TensorView parseTensor(const std::string& file, const std::string& name, const Json& entry,
                       const std::byte* dataArea, std::size_t dataSize)
{
    if (!entry.is_object())
        throw tensorError(file, name, "entry is not an object");

    const auto dtypeEntry = entry.find("dtype");
    if (dtypeEntry == entry.end() || !dtypeEntry->is_string())
        throw tensorError(file, name, "missing dtype");
    const std::string& dtypeText = dtypeEntry->get_ref<const std::string&>();
    const std::optional<DType> dtype = dtypeFromName(dtypeText);
    if (!dtype)
        throw tensorError(file, name, "unknown dtype '" + dtypeText + "'");

    const auto shapeEntry = entry.find("shape");
    if (shapeEntry == entry.end() || !shapeEntry->is_array())
        throw tensorError(file, name, "missing shape");
    std::vector<std::size_t> shape;
    // An empty shape keeps this at 1, a single-element scalar; any zero extent makes it 0.
    std::uint64_t elements = 1;
    for (const Json& dimension : *shapeEntry) {
        const std::optional<std::uint64_t> extent = unsignedValue(dimension);
        if (!extent)
            throw tensorError(file, name, "shape holds something other than a non-negative integer");
        // The division tests the product before it is formed. A zero extent skips the test, since
        // it cannot overflow and cannot be divided by.
        if (*extent != 0 && elements > std::numeric_limits<std::uint64_t>::max() / *extent)
            throw tensorError(file, name, "shape is too large");
        elements *= *extent;
        shape.push_back(static_cast<std::size_t>(*extent));
    }
    const std::uint64_t elementSize = dtypeSize(*dtype);
    if (elements > std::numeric_limits<std::uint64_t>::max() / elementSize)
        throw tensorError(file, name, "shape is too large");
    // For an F16 tensor of shape [1280, 5120] this is 6,553,600 elements times 2, or 13,107,200
    // bytes.
    const std::uint64_t expectedBytes = elements * elementSize;

    const auto offsetsEntry = entry.find("data_offsets");
    if (offsetsEntry == entry.end() || !offsetsEntry->is_array() || offsetsEntry->size() != 2)
        throw tensorError(file, name, "missing data_offsets");
    const std::optional<std::uint64_t> begin = unsignedValue((*offsetsEntry)[0]);
    const std::optional<std::uint64_t> end = unsignedValue((*offsetsEntry)[1]);
    if (!begin || !end || *begin > *end)
        throw tensorError(file, name, "data_offsets are not an ordered pair of non-negative integers");
    // Offsets count from the start of the data area, after the header. With end inside the area
    // and begin no larger than end, the whole range lies inside it.
    if (*end > dataSize)
        throw tensorError(file, name, "data runs past the end of the file (ends at " + std::to_string(*end)
                                          + ", data area holds " + std::to_string(dataSize) + " bytes)");
    // The length must match the shape exactly, so data and byteSize together always describe bytes
    // inside the data area.
    if (*end - *begin != expectedBytes)
        throw tensorError(file, name, "shape " + shapeText(shape) + " of " + dtypeText + " needs "
                                          + std::to_string(expectedBytes) + " bytes, data_offsets give "
                                          + std::to_string(*end - *begin));

    TensorView view;
    view.name = name;
    view.file = file;
    view.dtype = *dtype;
    view.shape = std::move(shape);
    view.data = dataArea + *begin;
    view.byteSize = static_cast<std::size_t>(expectedBytes);
    return view;
}

Json readIndex(const std::filesystem::path& path)
{
    const std::optional<std::string> text = readModelFile(path, kMaxSettingsFileBytes);
    // Unlike readModelFile(), which gives nothing, an index that exists but cannot be read is an
    // error here.
    if (!text)
        throw Error("cannot open " + path.string());
    checkModelJson(*text, path.string(), kMaxSettingsFileBytes);
    // With exceptions off, bad JSON gives a discarded value, which is turned into engine::Error
    // here.
    Json index = Json::parse(*text, nullptr, false);
    if (index.is_discarded() || !index.is_object())
        throw Error(path.string() + ": not a valid JSON object");
    return index;
}

// The tensors must lie back to back from the start of the data area to its end: a gap
// or bytes after the last tensor would be read into memory for nothing (a sparse pad
// of gigabytes costs no disk), and overlapping tensors are no model.
void checkCoverage(const std::map<std::string, TensorView, std::less<>>& tensors, const std::byte* dataArea,
                   std::size_t dataSize, const std::string& file)
{
    std::vector<const TensorView*> order;
    for (const auto& [name, view] : tensors)
        order.push_back(&view);
    // Tensors are sorted by start, then by length, so zero-length tensors come before a tensor
    // starting at the same byte.
    std::ranges::sort(order, {}, [](const TensorView* view) { return std::pair(view->data, view->byteSize); });
    std::size_t covered = 0;
    for (const TensorView* view : order) {
        const auto begin = static_cast<std::size_t>(view->data - dataArea);
        // Take tensors at [0, 100) and [100, 300) of a 300-byte area: each begin meets covered,
        // and covered ends at 300. A second tensor starting at 120 instead would be reported as a
        // gap at byte 100.
        if (begin != covered)
            throw tensorError(file, view->name,
                              "does not start where the tensor before it ends (" + std::string(begin > covered ? "a gap" : "an overlap")
                                  + " at byte " + std::to_string(std::min(begin, covered)) + " of the data area)");
        covered = begin + view->byteSize;
    }
    // A header with no tensors passes only with an empty data area.
    if (covered != dataSize)
        throw Error(file + ": " + std::to_string(dataSize - covered) + " bytes after the last tensor belong to no tensor");
}

// The file's bytes, held as asked. A Resident file is first mapped, which reads only the
// pages the header check touches, so that no byte outside the tensors is ever read.
MappedFile openChecked(const std::filesystem::path& path, Residency residency)
{
    // The temporary Mapped file is unmapped at the end of this statement, before the Resident copy
    // is read.
    if (residency == Residency::Resident)
        parseSafetensors(MappedFile(path, Residency::Mapped).bytes(), path.string());
    return MappedFile(path, residency);
}

// A shard named by the index must be a plain file beside it, never a path elsewhere.
bool isPlainFileName(const std::string& name)
{
    // These checks reject names that would stand for the folder itself, step out of it, or cut the
    // path short when handed to the system.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos
        && name.find('\0') == std::string::npos;
}

} // namespace

void TensorView::expect(DType expectedType, std::span<const std::size_t> expectedShape) const
{
    // Both dtype and shape must match, and the message shows what was found beside what was
    // expected.
    if (dtype != expectedType || !std::ranges::equal(shape, expectedShape))
        throw tensorError(file, name, "is " + std::string(dtypeName(dtype)) + " " + shapeText(shape) + ", expected "
                                          + std::string(dtypeName(expectedType)) + " " + shapeText(expectedShape));
}

void TensorView::expectShape(std::span<const std::size_t> expectedShape) const
{
    if (!std::ranges::equal(shape, expectedShape))
        throw tensorError(file, name, "has shape " + shapeText(shape) + ", expected " + shapeText(expectedShape));
}

SafetensorsTable parseSafetensors(std::span<const std::byte> bytes, const std::string& fileName)
{
    constexpr std::size_t kLengthBytes = 8;
    if (bytes.size() < kLengthBytes)
        throw Error(fileName + ": too short for a safetensors file (" + std::to_string(bytes.size()) + " bytes)");

    // The length is the first 8 bytes read as little-endian. It is assembled byte by byte, so the
    // host's byte order does not matter.
    std::uint64_t headerLength = 0;
    for (std::size_t i = 0; i < kLengthBytes; ++i)
        headerLength |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
    // Comparing against what remains after the length field keeps the subtractions below from
    // underflowing.
    if (headerLength > bytes.size() - kLengthBytes)
        throw Error(fileName + ": header length " + std::to_string(headerLength) + " runs past the end of the file");
    if (headerLength > kMaxSafetensorsHeaderBytes)
        throw Error(fileName + ": header length " + std::to_string(headerLength) + " is larger than allowed");

    const auto* headerBegin = reinterpret_cast<const char*>(bytes.data() + kLengthBytes);
    checkModelJson(std::string_view(headerBegin, headerLength), fileName + ": the header", kMaxSafetensorsHeaderBytes);
    const Json header = Json::parse(headerBegin, headerBegin + headerLength, nullptr, false);
    if (header.is_discarded())
        throw Error(fileName + ": header is not valid JSON");
    if (!header.is_object())
        throw Error(fileName + ": header is not a JSON object");

    // The data area is everything after the header, and every data_offsets pair counts from here.
    const std::byte* dataArea = bytes.data() + kLengthBytes + headerLength;
    const std::size_t dataSize = bytes.size() - kLengthBytes - headerLength;

    SafetensorsTable table;
    for (const auto& [name, entry] : header.items()) {
        // The "__metadata__" key holds string pairs, not a tensor, and goes into its own map.
        if (name == "__metadata__") {
            if (!entry.is_object())
                throw Error(fileName + ": __metadata__ is not an object");
            for (const auto& [key, value] : entry.items()) {
                if (!value.is_string())
                    throw Error(fileName + ": __metadata__ entry '" + key + "' is not a string");
                table.metadata.emplace(key, value.get<std::string>());
            }
            continue;
        }
        table.tensors.emplace(name, parseTensor(fileName, name, entry, dataArea, dataSize));
    }
    // Coverage is checked only once every entry is parsed, because it needs every tensor's range.
    checkCoverage(table.tensors, dataArea, dataSize, fileName);
    return table;
}

// The table is parsed from m_file's own bytes, so its views stay valid as long as this object
// holds the file.
SafetensorsFile::SafetensorsFile(const std::filesystem::path& path, Residency residency)
    : m_file(openChecked(path, residency))
    , m_table(parseSafetensors(m_file.bytes(), path.string()))
{
}

const TensorView* SafetensorsFile::find(std::string_view name) const
{
    const auto found = m_table.tensors.find(name);
    return found == m_table.tensors.end() ? nullptr : &found->second;
}

const TensorView& SafetensorsFile::tensor(std::string_view name) const
{
    // Unlike find(), a missing name throws, naming both the tensor and the file.
    if (const TensorView* view = find(name))
        return *view;
    throw Error("missing tensor " + std::string(name) + " in " + path().string());
}

const TensorView& SafetensorsFile::tensor(std::string_view name, DType dtype,
                                          std::initializer_list<std::size_t> shape) const
{
    // The initializer list converts to a span for expect(), which throws on any mismatch of dtype
    // or shape.
    const TensorView& view = tensor(name);
    view.expect(dtype, shape);
    return view;
}

SafetensorsModel::SafetensorsModel(const std::filesystem::path& folder, Residency residency)
    : m_folder(folder)
{
    const std::filesystem::path indexPath = folder / "model.safetensors.index.json";
    std::error_code error;
    // An error while checking for the index counts as no index, and the constructor falls through
    // to scanning the folder.
    if (std::filesystem::exists(indexPath, error)) {
        const Json index = readIndex(indexPath);
        const auto weightMap = index.find("weight_map");
        if (weightMap == index.end() || !weightMap->is_object())
            throw Error(indexPath.string() + ": missing weight_map");

        // Shards opened so far, keyed by file name; the pointers refer to objects owned by
        // m_files.
        std::map<std::string, SafetensorsFile*, std::less<>> shards;
        for (const auto& [name, shardEntry] : weightMap->items()) {
            if (!shardEntry.is_string() || !isPlainFileName(shardEntry.get<std::string>()))
                throw Error(indexPath.string() + ": tensor '" + name + "' names no valid file");
            const std::string& shardName = shardEntry.get_ref<const std::string&>();
            auto shard = shards.find(shardName);
            if (shard == shards.end()) {
                // A shard is opened and fully checked the first time a tensor names it. Shards the
                // index never names are never opened.
                m_files.push_back(std::make_unique<SafetensorsFile>(folder / shardName, residency));
                shard = shards.emplace(shardName, m_files.back().get()).first;
            }
            // tensor() throws when the shard lacks a tensor the index assigns to it. A shard's
            // tensors that the index does not list are left out.
            m_tensors.emplace(name, &shard->second->tensor(name));
        }
        return;
    }

    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.path().extension() == ".safetensors")
            paths.push_back(entry.path());
    }
    // A folder that cannot be opened gives an empty loop and sets `error`, which is tested here.
    if (error)
        throw Error("cannot read the folder " + folder.string() + ": " + error.message());
    if (paths.empty())
        throw Error("no .safetensors file in " + folder.string());
    // Sorting makes the order of opening the same on every run, and with it the file a duplicate
    // is reported in.
    std::ranges::sort(paths);
    for (const std::filesystem::path& path : paths) {
        m_files.push_back(std::make_unique<SafetensorsFile>(path, residency));
        for (const auto& [name, view] : m_files.back()->tensors()) {
            // The stored pointers stay valid as m_files grows, because the vector moves only the
            // unique_ptrs and never the files they own.
            if (!m_tensors.emplace(name, &view).second)
                throw tensorError(path.string(), name, "appears in more than one file of " + folder.string());
        }
    }
}

const TensorView* SafetensorsModel::find(std::string_view name) const
{
    const auto found = m_tensors.find(name);
    return found == m_tensors.end() ? nullptr : found->second;
}

const TensorView& SafetensorsModel::tensor(std::string_view name) const
{
    if (const TensorView* view = find(name))
        return *view;
    throw Error("missing tensor " + std::string(name) + " in " + m_folder.string());
}

const TensorView& SafetensorsModel::tensor(std::string_view name, DType dtype,
                                           std::initializer_list<std::size_t> shape) const
{
    const TensorView& view = tensor(name);
    view.expect(dtype, shape);
    return view;
}

} // namespace engine
