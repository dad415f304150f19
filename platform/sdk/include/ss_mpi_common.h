#ifndef SS_MPI_COMMON_H
#define SS_MPI_COMMON_H

// Types shared by every unit of the SoC media SDK (the simulated SDK of this repository).
//
// Every operation of the SDK exists under two names, ss_mpi_<unit>_<operation> and
// ot_mpi_<unit>_<operation>; both reach one implementation. SS_MPI_API declares the pair, so
// that each operation is declared and documented once.
//
// Results are 0 on success or an error code made by SS_ERR (negative as a signed value).

#include <stdint.h>

#ifdef __cplusplus
#define SS_MPI_BEGIN_DECLS extern "C" {
#define SS_MPI_END_DECLS }
#else
#define SS_MPI_BEGIN_DECLS
#define SS_MPI_END_DECLS
#endif

#define SS_MPI_API(ret, name, params) \
    ret ss_mpi_##name params;         \
    ret ot_mpi_##name params

// Units of the SDK, as they appear in bindings and in error codes.
typedef enum {
    SS_ID_VB = 1,
    SS_ID_SYS = 2,
    SS_ID_RGN = 3,
    SS_ID_VDEC = 5,
    SS_ID_VPSS = 7,
    SS_ID_VENC = 8,
    SS_ID_VO = 15,
    SS_ID_VI = 16,
    SS_ID_HDMI = 18,
    SS_ID_AI = 21,
    SS_ID_AO = 22,
    SS_ID_AENC = 23,
    SS_ID_ADEC = 24,
} ss_mod_id;

// Reasons of a failure (the low 16 bits of an error code).
typedef enum {
    SS_ERR_INVALID_DEV = 1,    // device number out of range
    SS_ERR_INVALID_CHN = 2,    // channel or group number out of range
    SS_ERR_ILLEGAL_PARAM = 3,  // an attribute out of range
    SS_ERR_EXIST = 4,          // already created, enabled or bound
    SS_ERR_UNEXIST = 5,        // not created, enabled or bound
    SS_ERR_NULL_PTR = 6,
    SS_ERR_NOT_CONFIG = 7,  // used before its attributes were set
    SS_ERR_NOT_SUPPORT = 8,
    SS_ERR_NOT_PERM = 9,  // not allowed in the unit's current state
    SS_ERR_NO_MEM = 12,
    SS_ERR_NO_BUF = 13,     // no free buffer block
    SS_ERR_BUF_EMPTY = 14,  // no frame to take (time-out)
    SS_ERR_BUF_FULL = 15,   // no room for what is handed in (time-out)
    SS_ERR_NOT_READY = 16,  // the media system or the pools are not up
    SS_ERR_BUSY = 18,       // resources still in use
} ss_err_reason;

#define SS_ERR(mod, reason) ((int32_t)(0xA0000000u | ((uint32_t)(mod) << 16) | (uint32_t)(reason)))

// Payload types of encoded streams, one list for every unit.
typedef enum {
    SS_PT_JPEG = 26,
    SS_PT_AAC = 37,
    SS_PT_H264 = 96,
    SS_PT_H265 = 265,
    SS_PT_MJPEG = 1002,
} ss_payload_type;

// One end of a binding: a unit, its device (or group) and its channel.
typedef struct {
    int32_t mod_id;
    int32_t dev_id;
    int32_t chn_id;
} ss_mpp_chn;

typedef struct {
    uint32_t width;
    uint32_t height;
} ss_size;

typedef struct {
    int32_t x;
    int32_t y;
    uint32_t width;
    uint32_t height;
} ss_rect;

// Frame-rate control: pass dst_frame_rate of every src_frame_rate pictures; -1 and -1 for none.
typedef struct {
    int32_t src_frame_rate;
    int32_t dst_frame_rate;
} ss_frame_rate_ctrl;

// Pixel formats. Semi-planar: a luma plane, then one plane of interleaved chroma pairs.
typedef enum {
    SS_PIXEL_FORMAT_YUV_SP_422 = 27,  // 4:2:2, chroma pairs U V; two bytes per pixel
    SS_PIXEL_FORMAT_YUV_SP_420 = 28,  // 4:2:0, chroma pairs U V; one and a half bytes per pixel
    SS_PIXEL_FORMAT_YVU_SP_422 = 30,  // 4:2:2, chroma pairs V U
    SS_PIXEL_FORMAT_YVU_SP_420 = 31,  // 4:2:0, chroma pairs V U
} ss_pixel_format;

typedef enum {
    SS_VIDEO_FIELD_FRAME = 0,       // a progressive picture
    SS_VIDEO_FIELD_INTERLACED = 1,  // two woven fields of an interlaced input
} ss_video_field;

// A block of a buffer pool.
typedef uint32_t ss_vb_blk;
#define SS_VB_INVALID_HANDLE 0xFFFFFFFFu
#define SS_VB_INVALID_POOL_ID 0xFFFFFFFFu

// A picture in a pool block. Plane 0 is luma, plane 1 chroma.
typedef struct {
    uint32_t width;
    uint32_t height;
    int32_t field;         // ss_video_field
    int32_t pixel_format;  // ss_pixel_format
    uint64_t phys_addr[2];
    uint8_t* virt_addr[2];
    uint32_t stride[2];
    uint32_t time_ref;  // the capture's frame number
    uint64_t pts;       // microseconds of the SDK's PTS clock at capture
} ss_video_frame;

typedef struct {
    ss_video_frame frame;
    uint32_t pool_id;
    ss_vb_blk blk;
    int32_t mod_id;  // the unit that made the picture
} ss_video_frame_info;

#endif
