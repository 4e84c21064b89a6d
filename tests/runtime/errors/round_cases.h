// The rounding checks' cases, shared by the tests of the x87's arithmetic and of its software
// model, which must agree on each: ties to even, the ranges' edges (201) and values beyond
// any integer the checks take (207).
#pragma once

struct RoundingCase {
    long double x;
    int value;      // the result when it passes
    int stops = 0;  // otherwise the run-time error number
};

inline constexpr RoundingCase kRoundToWordCases[] = {
    {-0.5L, 0},      {-0.6L, 0, 201},  {65534.5L, 65534}, {65535.5L, 0, 201}, {65535.4L, 65535},
    {1e19L, 0, 207}, {-1e19L, 0, 207}, {2.5L, 2},         {3.5L, 4}};

inline constexpr RoundingCase kRoundToSmallintCases[] = {
    {32766.5L, 32766}, {32767.5L, 0, 201}, {-32768.5L, -32768}, {-32769.5L, 0, 201},
    {1e19L, 0, 207},   {-1e19L, 0, 207},   {-2.5L, -2},         {2.5L + 0x1p-62L, 3}};
