// What addr2line says of an address that a run-time error report printed: the function and
// source line of each level of its in-line chain (the report's addresses are relative to the
// executable's load address, as addr2line expects).
#pragma once

#include <array>
#include <cstdio>
#include <memory>
#include <string>

inline std::string InlineChainAt(const std::string& program, const std::string& hex_address) {
    const std::string command = "addr2line -f -i -C -e " + program + " 0x" + hex_address;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string text;
    std::array<char, 256> chunk;
    while (pipe && fgets(chunk.data(), chunk.size(), pipe.get())) text += chunk.data();
    return text;
}
