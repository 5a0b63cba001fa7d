// Feeds arbitrary bytes to the safetensors reader. A rejected file must end in
// engine::Error; an accepted one must only hold tensors inside the input, which the
// loop reads through so that the address sanitizer sees every byte.
#include "common/Error.h"
#include "common/Safetensors.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto* begin = reinterpret_cast<const std::byte*>(data);
    try {
        const engine::SafetensorsTable table = engine::parseSafetensors({begin, size}, "fuzz input");
        unsigned checksum = 0;
        for (const auto& [name, tensor] : table.tensors) {
            if (tensor.data < begin || tensor.byteSize > size || tensor.data + tensor.byteSize > begin + size)
                std::abort();
            if (tensor.byteSize != tensor.elementCount() * engine::dtypeSize(tensor.dtype))
                std::abort();
            for (std::size_t i = 0; i < tensor.byteSize; ++i)
                checksum += static_cast<unsigned>(tensor.data[i]);
        }
        volatile unsigned sink = checksum;
        (void)sink;
    } catch (const engine::Error&) {
    }
    return 0;
}
