#ifndef VX_CALLBACKINFO_H
#define VX_CALLBACKINFO_H

// One registered callback and the user pointer handed back to it; both null until set.
template <typename F>
class CCallbackInfo {
public:
    CCallbackInfo() = default;
    virtual ~CCallbackInfo() = default;

    F m_pCallback = nullptr;
    void* m_pUser = nullptr;
};

#endif
