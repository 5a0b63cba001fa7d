// Feeds arbitrary bytes to the Whisper tokenizer as a downloaded "tokenizer.json". A
// rejected file must end in whisper::Error; an accepted one must decode any ids,
// including ones outside its vocabulary, without reading out of bounds.
#include "whisper/Error.h"
#include "whisper/Tokenizer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace {

// A scratch folder for the input file, removed when the fuzzer exits.
struct ScratchFolder {
    std::filesystem::path path;
    ScratchFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "fuzz-tokenizer-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        path = pattern;
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const ScratchFolder scratch;
    const std::filesystem::path& folder = scratch.path;
    std::ofstream(folder / "tokenizer.json", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    try {
        const whisper::Tokenizer tokenizer = whisper::Tokenizer::load(folder);
        const whisper::SpecialTokens& special = tokenizer.special();
        const int ids[] = {-1, 0, 1, special.endOfText, special.noSpeech, special.timestampBegin, special.timestampBegin + 1500,
                           tokenizer.size() - 1, tokenizer.size(), 1 << 30};
        volatile std::size_t sink = tokenizer.decode(ids, false).size() + tokenizer.decode(ids, true).size();
        (void)sink;
    } catch (const whisper::Error&) {
    }
    return 0;
}
