// The data-type table: every record carries a data type number naming the
// kind of data it holds; catalogs and inquiries show its three-letter code.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

struct KrdDataType {
    int32_t number;
    std::string_view code;         // 3 characters, blank-padded
    std::string_view description;  // at most 50 characters
};

// The 41 known types, in table order.
extern const std::array<KrdDataType, 41> KRDTYP;
// Code and description of a number not in the table.
constexpr std::string_view kKrdTypeUndefinedCode = "UND";
constexpr std::string_view kKrdTypeUndefined = "Undefined data type";

// The code of a data type number: the first table row with that number, else "UND".
std::string_view krd_type_code(int32_t number);
