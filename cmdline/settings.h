// SPDX-License-Identifier: BSD-2-Clause
// The options of one run, created by main, filled by the command-tail parser and read by the
// check driver and the byte check.
#pragma once

#include <array>
#include <cstdint>

namespace crlfix {

inline constexpr std::size_t fileNameWidth = 50;
inline constexpr std::size_t listCapacityLimit = 10;

struct RunSettings {
    bool haveFileName = false;
    std::array<char, fileNameWidth> fileName = blankName();
    std::int32_t acceptCount = 0;
    std::array<std::uint8_t, listCapacityLimit> acceptList = blankList();
    std::int32_t flagCount = 0;
    std::array<std::uint8_t, listCapacityLimit> flagList = blankList();
    bool flagListUsed = false;
    bool fixEnabled = false;
    bool crPairing = true;

    static constexpr std::array<char, fileNameWidth> blankName() {
        std::array<char, fileNameWidth> name{};
        name.fill(' ');
        return name;
    }
    static constexpr std::array<std::uint8_t, listCapacityLimit> blankList() {
        std::array<std::uint8_t, listCapacityLimit> list{};
        list.fill(32);
        return list;
    }
};

}  // namespace crlfix
