// The video mode mappings of the input manager: HDMI timing and SDI description to video mode,
// video mode to the encoder's input, to its canonical SDI description and to its name. One
// table holds every mode; each mapping searches it.
#include "VXInputMng.h"

#include "vx_log.h"

namespace {

const char* const kLogger = "sys.inputmng";

// The mode of every input that no row names.
const uint8_t kViModeNone = 70;

// Interlaced flag of an HDMI timing and of the encoder's input.
const uint32_t kProg = 0;
const uint32_t kIntl = 1;

// Scan codes of an SDI description: bit 1 set for a progressive transport, bit 0 for a
// progressive picture.
const uint32_t kScanI = 0;    // interlaced
const uint32_t kScanPsf = 1;  // progressive picture carried as two fields
const uint32_t kScanP = 3;    // progressive

// The descriptions of one input kind that map to a mode: a picture size with one or two rates
// and a scan, or a size at any rate and scan; or none at all.
struct ViTimingSet {
    enum Kind : uint8_t { None, Listed, AnyRate };
    Kind enKind;
    uint32_t u32Width;
    uint32_t u32Height;
    uint32_t au32Rates[2];  // Listed: a second rate of 0 means only the first
    uint32_t u32Scan;       // Listed only

    bool matches(const vx_inputinfo& stInfo) const
    {
        if (enKind == None || stInfo.u32Width != u32Width || stInfo.u32Height != u32Height)
            return false;
        if (enKind == AnyRate)
            return true;
        bool bRate = stInfo.u32Refresh == au32Rates[0] ||
                     (au32Rates[1] != 0 && stInfo.u32Refresh == au32Rates[1]);
        return bRate && stInfo.u32Interlaced == u32Scan;
    }
};

constexpr ViTimingSet kNoTiming = {ViTimingSet::None, 0, 0, {0, 0}, 0};

constexpr ViTimingSet At(uint32_t u32Width, uint32_t u32Height, uint32_t u32Rate, uint32_t u32Scan)
{
    return {ViTimingSet::Listed, u32Width, u32Height, {u32Rate, 0}, u32Scan};
}

constexpr ViTimingSet AtEither(uint32_t u32Width, uint32_t u32Height, uint32_t u32Rate,
                               uint32_t u32OtherRate, uint32_t u32Scan)
{
    return {ViTimingSet::Listed, u32Width, u32Height, {u32Rate, u32OtherRate}, u32Scan};
}

constexpr ViTimingSet AnyRate(uint32_t u32Width, uint32_t u32Height)
{
    return {ViTimingSet::AnyRate, u32Width, u32Height, {0, 0}, 0};
}

// What the encoder is configured with: the whole rate (fractional rates truncated), the field
// rate and the frame height for interlaced input.
struct ViEncoderInput {
    uint32_t u32Width;
    uint32_t u32Height;
    uint32_t u32Rate;
    uint32_t u32Interlaced;
};

struct ViModeRow {
    uint8_t u8Mode;
    const char* pszText;  // null: the mode has no name
    ViEncoderInput stEncoder;
    ViTimingSet stHdmi;  // rates in 1/100 Hz
    ViTimingSet stSdi;   // rate and scan codes
    // The one SDI description the mode is given back as; AnyRate: width and height only.
    ViTimingSet stSdiCanonical;
};

// A computer size: any rate and scan maps to it on either input, encoded at 60 progressive.
constexpr ViModeRow ComputerSize(uint8_t u8Mode, const char* pszText, uint32_t u32Width,
                                 uint32_t u32Height)
{
    return {u8Mode,
            pszText,
            {u32Width, u32Height, 60, kProg},
            AnyRate(u32Width, u32Height),
            AnyRate(u32Width, u32Height),
            AnyRate(u32Width, u32Height)};
}

// SDI picture-rate codes: 2 = 23.98, 3 = 24, 5 = 25, 6 = 29.97, 7 = 30, 9 = 50, 10 = 59.94 and
// 11 = 60 pictures per second. Interlaced SDI input carries its frame rate code and its field
// height; 1080I_60 and 1080I_50 are also taken with their field-rate codes, 1080I_59_94 only
// with its frame-rate code.
constexpr ViModeRow kViModeRows[] = {
    // clang-format off
    // mode, name, encoder input, HDMI timings, SDI descriptions, canonical SDI description
    {13, "1080I_60",    {1920, 1080, 60, kIntl}, At(1920, 1080, 6000, kIntl),             AtEither(1920, 540, 7, 11, kScanI),    At(1920, 540, 11, kScanI)},
    {14, "720P_60",     {1280, 720, 60, kProg},  At(1280, 720, 6000, kProg),              At(1280, 720, 11, kScanP),             At(1280, 720, 11, kScanP)},
    {15, "1080P_60",    {1920, 1080, 60, kProg}, At(1920, 1080, 6000, kProg),             At(1920, 1080, 11, kScanP),            At(1920, 1080, 11, kScanP)},
    {16, "1080P_59_94", {1920, 1080, 59, kProg}, At(1920, 1080, 5994, kProg),             At(1920, 1080, 10, kScanP),            At(1920, 1080, 10, kScanP)},
    {17, "1080P_29_97", {1920, 1080, 29, kProg}, At(1920, 1080, 2997, kProg),             At(1920, 1080, 6, kScanP),             At(1920, 1080, 6, kScanP)},
    {18, "720P_59_94",  {1280, 720, 59, kProg},  At(1280, 720, 5994, kProg),              At(1280, 720, 10, kScanP),             At(1280, 720, 10, kScanP)},
    {19, "1080I_59_94", {1920, 1080, 59, kIntl}, At(1920, 1080, 5994, kIntl),             At(1920, 540, 6, kScanI),              At(1920, 540, 6, kScanI)},
    {20, "1080P_23_98", {1920, 1080, 23, kProg}, At(1920, 1080, 2398, kProg),             At(1920, 1080, 2, kScanP),             At(1920, 1080, 2, kScanP)},
    // 1080-line SDI pictures carried as two fields: encoded as interlaced input.
    {21, nullptr,       {1920, 1080, 48, kIntl}, kNoTiming,                               At(1920, 1080, 3, kScanPsf),           kNoTiming},
    {22, nullptr,       {1920, 1080, 46, kIntl}, kNoTiming,                               At(1920, 1080, 2, kScanPsf),           kNoTiming},
    {23, nullptr,       {1920, 1080, 50, kIntl}, kNoTiming,                               AtEither(1920, 1080, 5, 9, kScanPsf),  kNoTiming},
    {24, nullptr,       {1920, 1080, 59, kIntl}, kNoTiming,                               AtEither(1920, 1080, 6, 10, kScanPsf), kNoTiming},
    {25, nullptr,       {1920, 1080, 60, kIntl}, kNoTiming,                               AtEither(1920, 1080, 7, 11, kScanPsf), kNoTiming},
    ComputerSize(34, "800_600", 800, 600),
    {35, "720_576_P",   {720, 576, 50, kProg},   At(720, 576, 5000, kProg),               At(720, 576, 9, kScanP),               At(720, 576, 9, kScanP)},
    {36, "720_480_P",   {720, 480, 60, kProg},   At(720, 480, 6000, kProg),               At(720, 480, 11, kScanP),              At(720, 480, 11, kScanP)},
    ComputerSize(37, "1024_768", 1024, 768),
    ComputerSize(38, "1280_800", 1280, 800),
    ComputerSize(39, "1280_1024", 1280, 1024),
    ComputerSize(40, "1360_768", 1360, 768),
    ComputerSize(41, "1366_768", 1366, 768),
    ComputerSize(42, "1440_900", 1440, 900),
    ComputerSize(43, "1600_900", 1600, 900),
    ComputerSize(44, "1600_1200", 1600, 1200),
    ComputerSize(45, "1680_1050", 1680, 1050),
    {46, "1080P_50",    {1920, 1080, 50, kProg}, At(1920, 1080, 5000, kProg),             At(1920, 1080, 9, kScanP),             At(1920, 1080, 9, kScanP)},
    {47, "1080P_30",    {1920, 1080, 30, kProg}, At(1920, 1080, 3000, kProg),             At(1920, 1080, 7, kScanP),             At(1920, 1080, 7, kScanP)},
    {48, "1080P_25",    {1920, 1080, 25, kProg}, At(1920, 1080, 2500, kProg),             At(1920, 1080, 5, kScanP),             At(1920, 1080, 5, kScanP)},
    {49, "1080P_24",    {1920, 1080, 24, kProg}, At(1920, 1080, 2400, kProg),             At(1920, 1080, 3, kScanP),             At(1920, 1080, 3, kScanP)},
    {50, "1080I_50",    {1920, 1080, 50, kIntl}, At(1920, 1080, 5000, kIntl),             AtEither(1920, 540, 5, 9, kScanI),     At(1920, 540, 9, kScanI)},
    {51, "720P_50",     {1280, 720, 50, kProg},  At(1280, 720, 5000, kProg),              At(1280, 720, 9, kScanP),              At(1280, 720, 9, kScanP)},
    {52, "720P_30",     {1280, 720, 30, kProg},  At(1280, 720, 3000, kProg),              At(1280, 720, 7, kScanP),              At(1280, 720, 7, kScanP)},
    {53, "720P_25",     {1280, 720, 25, kProg},  At(1280, 720, 2500, kProg),              At(1280, 720, 5, kScanP),              At(1280, 720, 5, kScanP)},
    {54, "720P_24",     {1280, 720, 24, kProg},  At(1280, 720, 2400, kProg),              At(1280, 720, 3, kScanP),              At(1280, 720, 3, kScanP)},
    {55, "720_576_I",   {720, 576, 50, kIntl},   At(720, 576, 5000, kIntl),               At(720, 288, 9, kScanI),               At(720, 288, 9, kScanI)},
    {56, "720_480_I",   {720, 480, 60, kIntl},   At(720, 480, 6000, kIntl),               At(720, 240, 11, kScanI),              At(720, 240, 11, kScanI)},
    ComputerSize(57, "640_480", 640, 480),
    // No SDI input maps to 3840 x 2160; the canonical descriptions name it all the same.
    {58, "4k2398",      {3840, 2160, 23, kProg}, AtEither(3840, 2160, 2300, 2398, kProg), kNoTiming,                             At(3840, 2160, 16, kScanP)},
    {59, "4K24",        {3840, 2160, 24, kProg}, At(3840, 2160, 2400, kProg),             kNoTiming,                             At(3840, 2160, 3, kScanP)},
    {60, "4K25",        {3840, 2160, 25, kProg}, At(3840, 2160, 2500, kProg),             kNoTiming,                             At(3840, 2160, 5, kScanP)},
    {61, "4k2997",      {3840, 2160, 29, kProg}, At(3840, 2160, 2997, kProg),             kNoTiming,                             At(3840, 2160, 6, kScanP)},
    {62, "4K30",        {3840, 2160, 30, kProg}, At(3840, 2160, 3000, kProg),             kNoTiming,                             At(3840, 2160, 7, kScanP)},
    // clang-format on
};

const ViModeRow* RowOfMode(uint32_t u32ViMode)
{
    for (const ViModeRow& stRow : kViModeRows) {
        if (stRow.u8Mode == u32ViMode)
            return &stRow;
    }
    return nullptr;
}

void LogNotSet(const vx_inputinfo& stInfo)
{
    VX_LOG(kLogger, VX_LOG_ERROR, "--- videoWidth:%d, videoHeight:%d,I:%d refq:%d not set",
           int(stInfo.u32Width), int(stInfo.u32Height), int(stInfo.u32Interlaced),
           int(stInfo.u32Refresh));
}

// The mode whose timings of one input kind (HDMI or SDI) name the input.
int MapToViMode(const vx_inputinfo* pstInfo, uint8_t* pu8ViMode, ViTimingSet ViModeRow::*pTimings)
{
    if (pstInfo == nullptr || pu8ViMode == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad parameter!!!");
        return -1;
    }
    for (const ViModeRow& stRow : kViModeRows) {
        if ((stRow.*pTimings).matches(*pstInfo)) {
            *pu8ViMode = stRow.u8Mode;
            return 0;
        }
    }
    LogNotSet(*pstInfo);
    *pu8ViMode = kViModeNone;
    return -1;
}

}  // namespace

int CVXInputMng::ViInfo2ViMode(const vx_inputinfo* pstInfo, uint8_t* pu8ViMode)
{
    return MapToViMode(pstInfo, pu8ViMode, &ViModeRow::stHdmi);
}

int CVXInputMng::SDIInfo2ViMode(const vx_inputinfo* pstInfo, uint8_t* pu8ViMode)
{
    return MapToViMode(pstInfo, pu8ViMode, &ViModeRow::stSdi);
}

int CVXInputMng::ViMode2ViInfo(uint32_t u32ViMode, vx_inputinfo* pstInfo)
{
    if (pstInfo == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad parameter!!!");
        return -1;
    }
    const ViModeRow* pstRow = RowOfMode(u32ViMode);
    if (pstRow == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "--vx_input_vimode2viinfo --vimode[%d]", int(u32ViMode));
        return -1;
    }
    pstInfo->u32Width = pstRow->stEncoder.u32Width;
    pstInfo->u32Height = pstRow->stEncoder.u32Height;
    pstInfo->u32Refresh = pstRow->stEncoder.u32Rate;
    pstInfo->u32Interlaced = pstRow->stEncoder.u32Interlaced;
    return 0;
}

int CVXInputMng::ViMode2SDIInfo(vx_inputinfo* pstInfo, uint8_t* pu8ViMode)
{
    if (pstInfo == nullptr || pu8ViMode == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad parameter!!!");
        return -1;
    }
    const ViModeRow* pstRow = RowOfMode(*pu8ViMode);
    if (pstRow == nullptr || pstRow->stSdiCanonical.enKind == ViTimingSet::None) {
        LogNotSet(*pstInfo);
        *pu8ViMode = kViModeNone;
        return -1;
    }
    const ViTimingSet& stSdi = pstRow->stSdiCanonical;
    pstInfo->u32Width = stSdi.u32Width;
    pstInfo->u32Height = stSdi.u32Height;
    if (stSdi.enKind == ViTimingSet::Listed) {
        pstInfo->u32Refresh = stSdi.au32Rates[0];
        pstInfo->u32Interlaced = stSdi.u32Scan;
    }
    return 0;
}

const char* CVXInputMng::_getViModeStr(uint8_t u8ViMode)
{
    const ViModeRow* pstRow = RowOfMode(u8ViMode);
    return pstRow != nullptr && pstRow->pszText != nullptr ? pstRow->pszText : "Undefined";
}
