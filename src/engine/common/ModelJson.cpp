/*
 * Reads a model's JSON files with their size bounded, and bounds the nesting of a JSON text
 * without parsing it.
 */
#include "ModelJson.h"

#include "Error.h"

#include <fstream>
#include <system_error>

namespace engine {

namespace {

Error tooLarge(std::string_view name, std::uintmax_t size, std::size_t maxBytes)
{
    return Error(std::string(name) + " is too large for a model file: " + std::to_string(size) + " bytes, at most "
                 + std::to_string(maxBytes) + " accepted");
}

} // namespace

std::optional<std::string> readModelFile(const std::filesystem::path& path, std::size_t maxBytes)
{
    std::error_code error;
    // The size comes from the file system before the file is opened, so an oversized file throws
    // without a byte being read.
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error)
        return std::nullopt;
    if (size > maxBytes)
        throw tooLarge(path.string(), size, maxBytes);
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string text(static_cast<std::size_t>(size), '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A file that shrank after its size was taken reads short and gives nothing.
    if (static_cast<std::size_t>(in.gcount()) != text.size())
        return std::nullopt;
    return text;
}

void checkModelJson(std::string_view text, std::string_view name, std::size_t maxBytes)
{
    if (text.size() > maxBytes)
        throw tooLarge(name, text.size(), maxBytes);
    // Brackets inside strings must not count, so the loop tracks whether it is inside one. A
    // closer at depth zero is ignored rather than letting the count underflow.
    std::size_t depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i; // the escaped character cannot end the string
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxJsonDepth)
                throw Error(std::string(name) + " nests its arrays and objects deeper than any model file does (more than "
                            + std::to_string(kMaxJsonDepth) + " levels)");
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
}

} // namespace engine
