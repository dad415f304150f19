#include "VXCodecMng.h"

#include "vx_log.h"
#include "vx_soc.h"

namespace {
const char* const kLogger = "sys.codecmng";
}

int CVXCodecMng::change(unsigned char& flag, unsigned char value, const char* text,
                        const char* skipText)
{
    if (flag == value) {
        VX_LOG(kLogger, VX_LOG_DEBUG, "%s", skipText);
        return 1;
    }
    flag = value;
    VX_LOG(kLogger, VX_LOG_DEBUG, "%s OK", text);
    return 1;
}

int CVXCodecMng::Init(int)
{
    return change(m_u8Inited, 1, "CVXCodecMng Init", "already inited");
}

int CVXCodecMng::Start(int)
{
    return change(m_u8Started, 1, "CVXCodecMng Start", "already started");
}

int CVXCodecMng::Stop(int)
{
    return change(m_u8Started, 0, "CVXCodecMng Stop", "already stopped");
}

int CVXCodecMng::CleanUp(int)
{
    return change(m_u8Inited, 0, "CVXCodecMng CleanUp", "not inited");
}

int CVXCodecMng::SetRgnData(_VX_RGN_INFO_S* pstRgnInfo)
{
    return vx_interface_codec_renew_rgn(pstRgnInfo);
}

int CVXCodecMng::SetStreamType(uint8_t)
{
    return 0;
}

int CVXCodecMng::BufReset()
{
    return 0;
}
