#include "DType.h"

#include <array>

namespace engine {

namespace {

struct DTypeInfo {
    DType type;
    std::string_view name;
    std::size_t size;
};

constexpr std::array<DTypeInfo, 13> kTypes{{
    {DType::F64, "F64", 8},
    {DType::F32, "F32", 4},
    {DType::F16, "F16", 2},
    {DType::BF16, "BF16", 2},
    {DType::I64, "I64", 8},
    {DType::I32, "I32", 4},
    {DType::I16, "I16", 2},
    {DType::I8, "I8", 1},
    {DType::U64, "U64", 8},
    {DType::U32, "U32", 4},
    {DType::U16, "U16", 2},
    {DType::U8, "U8", 1},
    {DType::BOOL, "BOOL", 1},
}};

const DTypeInfo& info(DType type)
{
    return kTypes[static_cast<std::size_t>(type)];
}

} // namespace

std::size_t dtypeSize(DType type)
{
    return info(type).size;
}

std::string_view dtypeName(DType type)
{
    return info(type).name;
}

std::optional<DType> dtypeFromName(std::string_view name)
{
    for (const DTypeInfo& entry : kTypes) {
        if (entry.name == name)
            return entry.type;
    }
    return std::nullopt;
}

} // namespace engine
