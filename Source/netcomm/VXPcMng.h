#ifndef VXPCMNG_H
#define VXPCMNG_H

#include "Singleton.h"

// The PC-tool link manager of both programs.
class CVXPcMng : public CVXSingleton<CVXPcMng> {
public:
    // The result of starting the manager's thread: 1 started or already running.
    int Init();
    int CleanUp();

private:
    friend class CVXSingleton<CVXPcMng>;
    CVXPcMng() = default;
    ~CVXPcMng() = default;
};

#endif
