/*
 * Static forwarders that hand each call straight to the manager's mapping of the same name and
 * return its result unchanged, so a test sees the manager's own results and needs no manager
 * object.
 */
#ifndef VX_TEST_INPUTMNGPEER_H
#define VX_TEST_INPUTMNGPEER_H

#include "VXInputMng.h"

// The tests' view of the manager's private mappings.
class CVXInputMngPeer {
public:
    static int ViInfo2ViMode(const vx_inputinfo* pstInfo, uint8_t* pu8ViMode)
    {
        return CVXInputMng::ViInfo2ViMode(pstInfo, pu8ViMode);
    }
    static int SDIInfo2ViMode(const vx_inputinfo* pstInfo, uint8_t* pu8ViMode)
    {
        return CVXInputMng::SDIInfo2ViMode(pstInfo, pu8ViMode);
    }
    // The mode is 32 bits wide here, so a value above 255 reaches the mapping uncut.
    static int ViMode2ViInfo(uint32_t u32ViMode, vx_inputinfo* pstInfo)
    {
        return CVXInputMng::ViMode2ViInfo(u32ViMode, pstInfo);
    }
    static int ViMode2SDIInfo(vx_inputinfo* pstInfo, uint8_t* pu8ViMode)
    {
        return CVXInputMng::ViMode2SDIInfo(pstInfo, pu8ViMode);
    }
    static const char* _getViModeStr(uint8_t u8ViMode)
    {
        return CVXInputMng::_getViModeStr(u8ViMode);
    }
};

#endif
