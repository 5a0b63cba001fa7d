#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace engine {

// Element types of stored tensors, named as safetensors names them.
enum class DType {
    F64,
    F32,
    F16,
    BF16,
    I64,
    I32,
    I16,
    I8,
    U64,
    U32,
    U16,
    U8,
    BOOL,
};

// Bytes per element.
std::size_t dtypeSize(DType type);
// The safetensors name, e.g. "BF16".
std::string_view dtypeName(DType type);
// The type for a safetensors name; nothing for a name we do not know.
std::optional<DType> dtypeFromName(std::string_view name);

} // namespace engine
