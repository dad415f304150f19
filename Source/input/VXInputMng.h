#ifndef VXINPUTMNG_H
#define VXINPUTMNG_H

#include "Singleton.h"

// The transmitter's video input manager.
class CVXInputMng : public CVXSingleton<CVXInputMng> {
public:
    // board: the three-character hardware id, only logged. Always 1.
    int Init(const char* board);
    int CleanUp();

private:
    friend class CVXSingleton<CVXInputMng>;
    CVXInputMng() = default;
    ~CVXInputMng() = default;
};

#endif
