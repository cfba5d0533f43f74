// The recognisers that FITEST_CALL reaches.
//
// Each has a number, which the call instruction carries as two big-endian bytes and which is
// also one of the file IDs it may return.
#include <algorithm>
#include <iterator>

#include "fi_int.h"

namespace {

struct Entry {
    uint16_t number;
    FIRecogniser fn;
};

// Sorted by number for the binary search.
constexpr Entry kRecognisers[] = {
    {1003, FIWordstar4},      {1007, FIMultiMateText},      {1010, FISmart},
    {1018, FIWordMarc},       {1019, FIDif},                {1020, FIVolkswriter},
    {1021, FIDx},             {1023, FIWordPerfect42},      {1025, FIIwp},
    {1034, FIXyWrite_Fft_Sprint}, {1041, FIMultiMateNote},  {1057, FIAmiPro},
    {1077, FIDx31},           {1101, FIHtml},               {1132, FITextMail},
    {1141, FIvCard},          {1201, FIDBase},              {1206, FIParadox3},
    {1210, FIRBase},          {1212, FIRBaseFile1},         {1213, FIRBaseFile3},
    {1416, FIGenericWKS},     {1504, FIEpsTiff},            {1505, FIFax},
    {1515, FIWindowsIconOrCursor}, {1518, FIMacPaint},      {1528, FICGM},
    {1538, FINoClassID},      {1544, FIDxfa},               {1569, FIIGES},
    {1570, FIIBMPIF},         {1571, FIXBitmap},            {1572, FIXPixmap},
    {1575, FIXDump},          {1580, FIPostScript},         {1705, FIQuicktime},
    {1803, FIZipExe},         {1807, FIUnixTAR},            {1814, FILzhSfx},
};

static_assert(std::size(kRecognisers) == 39);

}  // namespace

extern "C" {

const size_t FIRecogniserCount = std::size(kRecognisers);

FIRecogniser FIFindRecogniser(uint16_t number)
{
    auto it = std::lower_bound(std::begin(kRecognisers), std::end(kRecognisers), number,
                               [](const Entry &e, uint16_t n) { return e.number < n; });
    return it != std::end(kRecognisers) && it->number == number ? it->fn : nullptr;
}

}  // extern "C"
